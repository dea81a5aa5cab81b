// SPDX-License-Identifier: MIT
// The offline page in headless Chromium beside its floor, in one run: a CSV of 1,000,000 names
// drawn from tests/data/names.txt (fixed seed) is labelled by the page's worker (UTF-8 chosen; and
// with the page's defaults, -e auto --bom, on its well-formed names only) and, through the
// same reads, split into lines by a worker of the benchmark's own (bench/web_floor_worker.js; the
// floor: every line end found, and so where each line starts, in JavaScript), alternately, best of
// several runs; the goal is at most 3 times the floor. Shown beside them: the line ends found with
// the readers' own SIMD search in WebAssembly (bench/web_floor.cpp), which is below what quorbel-batch's reader costs in WebAssembly even when it
// scores nothing. The labelled output is checked
// against quorbel-batch's. Then a file of about 200 MB: the browser's memory while the page
// labels it, beside the file's size, and the longest pause of the page's main thread. Last, an
// .xlsx of 10^6 rows x 5 columns as LibreOffice writes it (bench/web_workbook.mjs): opened,
// labelled and written back, in no more time than `soffice --headless --convert-to csv` takes
// on it (timed here first), with the browser's memory beside its sheet's XML (goal: at most 3
// times) and the main thread's longest pause (goal: at most 100 ms); the workbook written back,
// read by soffice, is checked against quorbel-batch on soffice's CSV of the original.
// Usage (bench/web_bench.sh sets the environment): node bench/web_bench.mjs
//   QUORBEL_WEB_PAGE, QUORBEL_WEB_FLOOR (web-floor.wasm), QUORBEL_BATCH, QUORBEL_WEB_NODE_MODULES,
//   [QUORBEL_CHROMIUM], [QUORBEL_WEB_BENCH_WORKBOOKS: where the workbook is kept between runs]
import {isUtf8} from 'node:buffer';
import {createHash} from 'node:crypto';
import {closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, writeSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {loadNameBytes} from '../tests/support/names.mjs';
import {launchBrowser, longestPause, run, serveFolder, startPauseTimer, startTrap} from '../tests/web/browser.mjs';
import {startOffice} from '../tests/web/soffice.mjs';

import {benchWorkbook, sofficeCsvSeconds, workbookColumn, zipEntries} from './web_workbook.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const floorSource = readFileSync(join(here, 'web_floor_worker.js'), 'utf8');
const floorWasm = [...readFileSync(process.env.QUORBEL_WEB_FLOOR)];
const rows = Number(process.env.QUORBEL_WEB_BENCH_ROWS ?? 1_000_000);
const largeSize = Number(process.env.QUORBEL_WEB_BENCH_LARGE ?? 200e6);
const workbookRows = Number(process.env.QUORBEL_WEB_BENCH_WORKBOOK_ROWS ?? 1_000_000);
const repetitions = 7;
const goal = 3;

// The fixture's names as bytes ("\xNN" is the byte NN), without any that hold a line end.
function fixtureNames() {
  return loadNameBytes(join(here, '../tests/data/names.txt'))
      .filter((name) => !name.includes(0x0a));
}

// A one-column CSV of names drawn with a fixed seed, quoted where RFC 4180 needs it.
function writeCsv(path, names, minimumRows, minimumSize) {
  let seed = 20261222;
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let value = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    value = (value + Math.imul(value ^ (value >>> 7), 61 | value)) ^ value;
    return ((value ^ (value >>> 14)) >>> 0) / 4294967296;
  };
  const fields = names.map(
      (name) =>
          (/[",\r\n]/.test(name.toString('latin1')) ? Buffer.concat([
            Buffer.from('"'), Buffer.from(name.toString('latin1').replaceAll('"', '""'), 'latin1'),
            Buffer.from('"\n')
          ]) :
                                                      Buffer.concat([name, Buffer.from('\n')])));
  const fd = openSync(path, 'w');
  const block = [Buffer.from('name\n')];
  let written = 0;
  let blockSize = 5;
  let count = 0;
  for (; count < minimumRows || written + blockSize < minimumSize; ++count) {
    const field = fields[Math.floor(random() * fields.length)];
    block.push(field);
    blockSize += field.length;
    if (blockSize >= 1 << 20) {
      writeSync(fd, Buffer.concat(block));
      written += blockSize;
      block.length = 0;
      blockSize = 0;
    }
  }
  writeSync(fd, Buffer.concat(block));
  closeSync(fd);
  return count;
}

// The resident memory of the browser's processes (proportional share, so that pages shared
// between them count once), in bytes.
function browserMemory(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process has ended
    }
  }
  let total = 0;
  for (const pending = [rootPid]; pending.length > 0;) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
    } catch {
      // the process has ended
    }
  }
  return total;
}

const work = mkdtempSync(join(tmpdir(), 'quorbel-web-bench-'));
const server = await serveFolder(process.env.QUORBEL_WEB_PAGE);
const trap = await startTrap();
let chromium = await launchBrowser({trap});
let status = 0;
try {
  const names = fixtureNames();
  const csv = join(work, 'names.csv');
  writeCsv(csv, names, rows, 0);
  console.log(`input: ${rows} names, ${statSync(csv).size} bytes`);

  // Each run: the floors and the page's labelling of one file, alternately, best of several;
  // the output checked against quorbel-batch's with the same options.
  const measure = async (path, settings, args) => {
    const measured = await chromium.browser.newPage();
    await measured.goto(`${server.origin}/`);
    await measured.waitForSelector('body[data-ready="true"]');
    await (await measured.$('#file')).uploadFile(path);
    const times = await measured.evaluate(async (settings, repetitions, floorSource, floorWasm) => {
      const file = document.getElementById('file').files[0];
      const call = globalThis.quorbelPage.call;
      // The floors' worker, started as the page starts its own.
      const floorWorker = new Worker(URL.createObjectURL(new Blob(
          [`${floorSource}\nquorbelFloorWorker(self);`], {type: 'text/javascript'})));
      const floorCall = (message) => new Promise((resolve, reject) => {
        floorWorker.onmessage = (event) => event.data.type === 'error' ?
            reject(new Error(event.data.message)) :
            resolve(event.data);
        floorWorker.postMessage(message);
      });
      await floorCall({type: 'load', wasm: new Uint8Array(floorWasm)});
      const best = {lines: Infinity, bytes: Infinity, label: Infinity};
      const found = {};
      let digest = '';
      for (let repetition = 0; repetition < repetitions; ++repetition) {
        for (const method of ['lines', 'bytes']) {
          const floor = await floorCall({type: 'floor', source: file, method});
          best[method] = Math.min(best[method], floor.seconds);
          found[method] = floor.lines;
        }
        const labelled =
            await call({type: 'label', source: file, name: file.name, csv: true, settings});
        best.label = Math.min(best.label, labelled.seconds);
        if (repetition === 0) {
          const hash = await crypto.subtle.digest('SHA-256', await labelled.blob.arrayBuffer());
          digest =
              [...new Uint8Array(hash)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
        }
      }
      floorWorker.terminate();
      return {...best, found, digest};
    }, settings, repetitions, floorSource, floorWasm);
    await measured.close();
    const expected = createHash('sha256')
                         .update(run(process.env.QUORBEL_BATCH, [...args, path]).stdout)
                         .digest('hex');
    for (const [method, lines] of Object.entries(times.found)) {
      if (lines !== rows + 1) throw new Error(`the ${method} floor found ${lines} lines`);
    }
    if (times.digest !== expected)
      throw new Error(`the page's output differs from quorbel-batch ${args.join(' ')}'s`);
    return times;
  };
  const row = (...cells) =>
      cells.map((cell, index) => (index === 0 ? cell.padEnd(40) : cell.padStart(8))).join(' ');
  const report = (title, times) => {
    console.log(row(title, 'seconds', 'ns/name', 'x floor'));
    const runs = [
      ['floor: split into lines (JS)', times.lines],
      ['line ends found (WebAssembly)', times.bytes],
      ['label', times.label],
    ];
    for (const [name, seconds] of runs) {
      console.log(
          row(`  ${name}`, seconds.toFixed(3), (seconds / rows * 1e9).toFixed(1),
              (seconds / times.lines).toFixed(2)));
    }
    const ratio = times.label / times.lines;
    const met = ratio <= goal;
    console.log(
        `  label / floor: ${ratio.toFixed(2)} (goal: at most ${goal})${met ? '' : '  MISSED'}; ` +
        `label / line ends found in WebAssembly: ${(times.label / times.bytes).toFixed(2)}`);
    if (!met) status = 1;
  };
  // UTF-8 named, the fixture as it is (some names are not well-formed UTF-8: checked, noted).
  report('the fixture, UTF-8 chosen (-c name)',
         await measure(csv, {labels: 'm,w,n', column: 'name', delimiter: ',', encoding: 'UTF-8'},
                       ['-c', 'name']));
  // The page's defaults, on the fixture's well-formed names only (the others would make it
  // Windows-1252, where some stand for no character and stop the file): read as UTF-8, the
  // whole file checked as it is labelled, with a byte order mark.
  const utf8Csv = join(work, 'names-utf8.csv');
  writeCsv(utf8Csv, names.filter((name) => isUtf8(name)), rows, 0);
  report('well-formed UTF-8, the defaults (-e auto --bom)',
         await measure(utf8Csv,
                       {labels: 'm,w,n', column: 'name', delimiter: ',', encoding: 'auto', bom: true},
                       ['-e', 'auto', '--bom', '-c', 'name']));
  rmSync(utf8Csv);
  let page;
  rmSync(csv);

  // Memory: the browser's processes while the page labels a file of about 200 MB through its
  // own controls, and how long its main thread was ever busy at a stretch.
  const large = join(work, 'large.csv');
  // Its well-formed names, so that the page's defaults read all of it.
  const largeRows = writeCsv(large, names.filter((name) => isUtf8(name)), 0, largeSize);
  const size = statSync(large).size;
  // A browser of its own, so that nothing of the runs above is counted.
  await chromium.close();
  chromium = await launchBrowser({trap});
  page = await chromium.browser.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-ready="true"]');
  await (await page.$('#file')).uploadFile(large);
  await page.waitForFunction(() => !document.getElementById('csv-settings').disabled);
  const pid = chromium.browser.process().pid;
  const baseline = browserMemory(pid);
  await startPauseTimer(page);
  let peak = baseline;
  const sampler = setInterval(() => {
    peak = Math.max(peak, browserMemory(pid));
  }, 50);
  await page.click('#label-file');
  await page.waitForSelector('#answers:not([hidden])', {timeout: 600000});
  clearInterval(sampler);
  peak = Math.max(peak, browserMemory(pid));
  const pause = await longestPause(page);
  const output = await page.$eval('#download-hint', (hint) => hint.textContent);
  const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
  console.log(`large file: ${largeRows} names, ${mb(size)}; output ${output}`);
  console.log(
      `browser memory: ${mb(baseline)} before, ${mb(peak)} at most while labelling: ` +
      `${((peak - baseline) / size).toFixed(2)} times the file's size more`);
  console.log(`longest pause of the page's main thread while labelling: ${pause.toFixed(0)} ms`);
  rmSync(large);
  await page.close();

  // A workbook: an .xlsx of 10^6 rows of five columns as LibreOffice writes it
  // (bench/web_workbook.mjs), first read by LibreOffice into CSV, the page's goal; then opened,
  // its sheet labelled by its Vorname column and written back, through the page's controls, in a
  // browser of its own: the time, the browser's memory beside the sheet's XML, and the main
  // thread's longest pause.
  const bookFolder =
      process.env.QUORBEL_WEB_BENCH_WORKBOOKS ?? join(tmpdir(), 'quorbel-web-bench-workbook');
  const book = await benchWorkbook(bookFolder, workbookRows);
  const sheetXml = zipEntries(book).get('xl/worksheets/sheet1.xml').size;
  const office = sofficeCsvSeconds(book, work);
  await chromium.close();
  chromium = await launchBrowser({trap});
  // In the context that saves downloads, for the check below.
  page = await chromium.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-ready="true"]');
  const bookPid = chromium.browser.process().pid;
  const bookBaseline = browserMemory(bookPid);
  await startPauseTimer(page);
  let bookPeak = bookBaseline;
  const bookSampler = setInterval(() => {
    bookPeak = Math.max(bookPeak, browserMemory(bookPid));
  }, 50);
  const opened = Date.now();
  await (await page.$('#file')).uploadFile(book);
  await page.waitForFunction(
      (column) => document.getElementById('column').selectedOptions[0]?.textContent === column,
      {timeout: 600000}, `2: ${workbookColumn}`);
  const openSeconds = (Date.now() - opened) / 1000;
  const clicked = Date.now();
  await page.click('#label-file');
  await page.waitForFunction(
      () => !document.getElementById('answers').hidden || !document.getElementById('problem').hidden,
      {timeout: 600000});
  const labelSeconds = (Date.now() - clicked) / 1000;
  clearInterval(bookSampler);
  bookPeak = Math.max(bookPeak, browserMemory(bookPid));
  const bookPause = await longestPause(page);
  const problem = await page.$eval('#problem', (element) => (element.hidden ? '' : element.textContent));
  if (problem !== '') throw new Error(`the page refused the workbook: ${problem}`);
  const bookStatus = await page.$eval('#status', (element) => element.textContent);
  const bookOutput = await page.$eval('#download-hint', (hint) => hint.textContent);
  const rise = (bookPeak - bookBaseline) / sheetXml;
  console.log(`workbook: ${workbookRows} rows x 5 columns, ${mb(statSync(book).size)} .xlsx, ` +
              `its sheet's XML ${mb(sheetXml)}; output ${bookOutput}`);
  console.log(`  ${bookStatus}`);
  // Labelling takes the scan that opening it made, and reads the sheet once more.
  console.log(`  opened (sheets, the sheet's scan) in ${openSeconds.toFixed(2)} s; labelled and ` +
              `written back in ${labelSeconds.toFixed(2)} s; ` +
              `${(openSeconds + labelSeconds).toFixed(2)} s in all`);
  console.log(`  browser memory: ${mb(bookBaseline)} before, ${mb(bookPeak)} at most: ` +
              `${rise.toFixed(2)} times the sheet's XML more (goal: at most 3)${rise <= 3 ? '' : '  MISSED'}`);
  console.log(`  longest pause of the main thread: ${bookPause.toFixed(0)} ms (goal: at most 100)` +
              `${bookPause <= 100 ? '' : '  MISSED'}`);
  // Opening it reads the sheet (its scan, which labelling takes on): both count.
  const againstOffice = (openSeconds + labelSeconds) / office.seconds;
  console.log(`  soffice --headless --convert-to csv on it: ${office.seconds.toFixed(2)} s (best of 3); ` +
              `the page's opening, labelling and writing back: ${againstOffice.toFixed(2)} times that ` +
              `(goal: at most 1)${againstOffice <= 1 ? '' : '  MISSED'}`);
  if (rise > 3 || bookPause > 100 || againstOffice > 1) status = 1;
  // What the page wrote, read by LibreOffice, is what quorbel-batch writes for LibreOffice's CSV
  // of the original.
  const bookDownload = chromium.nextDownload();
  await page.click('#download');
  const labelledBook = join(work, 'labelled.xlsx');
  writeFileSync(labelledBook, (await bookDownload).bytes);
  await page.close();
  const reader = startOffice({timeout: 900000});
  try {
    const readBack = readFileSync(await reader.toCsv(labelledBook, join(work, 'read-back')));
    const expected = run(process.env.QUORBEL_BATCH, ['-c', workbookColumn, office.csv]).stdout;
    if (!readBack.equals(expected)) {
      const lines = [readBack, expected].map((bytes) => bytes.toString().split('\n'));
      const at = lines[0].findIndex((line, index) => line !== lines[1][index]);
      throw new Error(`the workbook written back differs from quorbel-batch's output at line ` +
                      `${at + 1}: ${JSON.stringify(lines[0][at])}, not ${JSON.stringify(lines[1][at])}`);
    }
  } finally {
    reader.close();
  }
  console.log(`  the workbook written back, read by soffice, equals quorbel-batch -c ${workbookColumn} ` +
              'on its CSV');
} finally {
  await chromium.close();
  await server.close();
  await trap.close();
  rmSync(work, {recursive: true, force: true});
}
process.exit(status);
