// SPDX-License-Identifier: MIT
// The offline page in Debian's headless Chromium or Firefox ESR, as a user works it: pasted names with the
// keyboard alone, CSV files chosen and dropped, from a static server on 127.0.0.1 and from
// file://. Every download is compared byte for byte with the built quorbel-batch on the same
// input, every failure with its message; the preview and the chart with quorbel -n's answers;
// and no request may leave the page's own origin.
//
// Environment (tests/web/CMakeLists.txt sets it): QUORBEL_WEB_PAGE, the assembled page;
// QUORBEL_BATCH and QUORBEL_CLI, the built programs; QUORBEL_WEB_NODE_MODULES; and the browser,
// as browser.mjs reads it (QUORBEL_WEB_BROWSER, QUORBEL_CHROMIUM or QUORBEL_FIREFOX,
// QUORBEL_WEB_SCRATCH).
import assert from 'node:assert/strict';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {after, before, describe, it} from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {launchBrowser, longestPause, run, scratchFolder, serveFolder, startPauseTimer, startTrap} from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.QUORBEL_WEB_PAGE;
const batch = process.env.QUORBEL_BATCH;
const cli = process.env.QUORBEL_CLI;

const work = mkdtempSync(join(scratchFolder(), 'quorbel-web-test-'));
let server;
let trap;
let browser;
const requests = [];       // every request any page or worker made
const consoleErrors = [];  // a refused request (the page's own policy) or a missing file shows here

// What quorbel -n says for a name (its first line).
function answerOf(name, labels) {
  const result = run(cli, ['-n', name, '-g', labels]);
  assert.equal(result.status, 0, `quorbel -n ${name}`);
  return result.stdout.toString().split('\n')[0];
}

// The count each label should get in the chart: every non-empty name, by its answer.
function expectedCounts(names, labels) {
  const counts = new Map();
  for (const name of names.filter((name) => name !== '')) {
    const label = answerOf(name, labels);
    counts.set(label, (counts.get(label) ?? 0) + 1);
  }
  return counts;
}

async function openPage(url) {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(`${url}: ${message.text()}`);
  });
  page.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', {timeout: 20000});
  return page;
}

// Resolves with the name and bytes of the next download.
function nextDownload() {
  return browser.nextDownload();
}

async function waitForResult(page) {
  await page.waitForFunction(
      () =>
          !document.getElementById('answers').hidden || !document.getElementById('problem').hidden,
      {timeout: 60000});
  return page.evaluate(
      () => ({
        problem: document.getElementById('problem').hidden ?
            '' :
            document.getElementById('problem').textContent,
        chart: [...document.querySelectorAll('#chart li')].map(
            (item) => [item.dataset.label, Number(item.dataset.count)]),
        heads: [...document.querySelectorAll('#preview th')].map((cell) => cell.textContent),
        names: [...document.querySelectorAll('#preview tbody td.name-column')].map(
            (cell) => cell.textContent),
        answers: [...document.querySelectorAll('#preview tbody td.answer')].map(
            (cell) => cell.textContent),
        note: document.getElementById('note').hidden ? '' :
                                                       document.getElementById('note').textContent,
      }));
}

function assertChart(chart, names, labels) {
  const expected = expectedCounts(names, labels);
  const shown = new Map(chart);
  for (const [label, count] of expected)
    assert.equal(shown.get(label), count, `names labelled ${label}`);
  for (const [label, count] of shown)
    if (!expected.has(label)) assert.equal(count, 0, `names labelled ${label}`);
}

async function setLabels(page, labels) {
  await page.$eval('#labels', (input, value) => {
    input.value = value;
  }, labels);
}

// A CSV file as bytes, with the fields quoted where RFC 4180 needs it.
function csvBytes(rows, delimiter, ending) {
  const field = (value) =>
      (/["\r\n]/.test(value) || value.includes(delimiter) ? `"${value.replaceAll('"', '""')}"` :
                                                            value);
  return Buffer.from(rows.map((row) => row.map(field).join(delimiter)).join(ending) + ending);
}

before(async () => {
  server = await serveFolder(pageDir);
  trap = await startTrap();
  browser = await launchBrowser({trap});
});

after(async () => {
  await browser?.close();
  await server?.close();
  await trap?.close();
  rmSync(work, {recursive: true, force: true});
});

describe('pasted names', () => {
  it('are labelled with the keyboard alone, as quorbel-batch labels lines', async () => {
    const page = await openPage(`${server.origin}/`);
    const names =
        ['Kirsten', 'Otto', 'Sören', 'Zoë', 'Alex', '', 'Łukasz', 'Anna-Lena', 'Joy', 'Kim'];
    const tabTo = async (id) => {
      for (let presses = 0; presses < 20; ++presses) {
        await page.keyboard.press('Tab');
        if (await page.evaluate(() => document.activeElement?.id) === id) return;
      }
      assert.fail(`Tab never reached #${id}`);
    };
    await tabTo('names');
    await page.keyboard.type(names.join('\n'));
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'label-names');
    await page.keyboard.press('Enter');
    const result = await waitForResult(page);
    assert.equal(result.problem, '');
    assert.deepEqual(result.heads, ['name', 'label']);
    assert.deepEqual(result.names, names);
    assert.deepEqual(
        result.answers, names.map((name) => (name === '' ? '' : answerOf(name, 'm,w,n'))));
    assertChart(result.chart, names, 'm,w,n');

    await tabTo('download');
    const download = nextDownload();
    await page.keyboard.press('Enter');
    const {name, bytes} = await download;
    assert.equal(name, 'labels.txt');
    const text = names.join('\n');
    assert.deepEqual(bytes, run(batch, [], {input: text}).stdout);
    await page.close();
  });

  it('work from file:// too', async () => {
    const page = await openPage(pathToFileURL(join(pageDir, 'index.html')).href);
    await page.type('#names', 'Kirsten\nOtto\nSören');
    await page.click('#label-names');
    const result = await waitForResult(page);
    assert.equal(result.problem, '');
    assert.deepEqual(
        result.answers, ['Kirsten', 'Otto', 'Sören'].map((name) => answerOf(name, 'm,w,n')));
    await page.close();
  });
});

describe('CSV files', () => {
  const contacts = join(here, 'contacts.csv');
  // The fixture's first names, as its Vorname column holds them.
  const contactNames = [
    'Kirsten', 'Sören', 'Zoë', 'José', '', 'Anna-Lena', 'Björn', 'Łukasz', 'Jean "JJ" Luc',
    'Ann\r\nMarie', 'Otto'
  ];
  const semicolonNames = ['Grete', 'Ülkü', 'Håkon', 'Maëlle', 'Kai'];
  const semicolon = join(work, 'semicolon.csv');
  writeFileSync(
      semicolon,
      csvBytes(
          [['Nr', 'Vorname'], ...semicolonNames.map((name, index) => [String(index + 1), name])],
          ';', '\n'));
  const sepLine = join(work, 'sep-line.csv');
  writeFileSync(sepLine, Buffer.concat([
    Buffer.from('sep=;\r\n'), csvBytes([['Vorname', 'Ort'], ['Ida', 'Köln']], ';', '\r\n')
  ]));
  const openQuote = join(work, 'open-quote.csv');
  writeFileSync(openQuote, 'name\nAnna\n"Bert\nCarl\n');
  // More than one read and more than one part of the output, with quoted records across reads.
  const largeNames = [];
  for (let index = 0; largeNames.length < 400000; ++index) {
    largeNames.push([
      'Kirsten', 'Otto', 'Sören', 'Mary "May"', 'Anne,Marie', 'Zoë'
    ][index % 6] + (index % 7 === 0 ? 'a' : ''));
  }
  const large = join(work, 'large.csv');
  writeFileSync(
      large,
      csvBytes(
          [
            ['id', 'name', 'city'],
            ...largeNames.map((name, index) => [String(index), name, 'Wien'])
          ],
          ',', '\r\n'));

  // Each file is chosen (or dropped), read as the page detects it, and labelled.
  const cases = [
    {
      title: 'a fixture with a BOM, quoted fields, CRLF and non-ASCII names',
      path: contacts,
      column: 'Vorname',
      labels: 'm,w,n',
      delimiter: ',',
      hint: /comma/,
      names: contactNames,
      heads: ['id', 'Vorname', 'Nachname', 'Notiz', 'gender']
    },
    {
      title: 'a dropped semicolon file, with labels of its own',
      path: semicolon,
      drop: true,
      column: 'Vorname',
      labels: 'männlich,weiblich',
      delimiter: ';',
      hint: /semicolon/,
      names: semicolonNames,
      heads: ['Nr', 'Vorname', 'gender']
    },
    {
      title: 'the same file, its download without a byte order mark',
      path: semicolon,
      bom: false,
      column: 'Vorname',
      labels: 'm,w,n',
      delimiter: ';',
      hint: /semicolon/,
      names: semicolonNames,
      heads: ['Nr', 'Vorname', 'gender']
    },
    {
      title: 'a file whose sep= line gives the delimiter',
      path: sepLine,
      column: 'Vorname',
      labels: 'm,w,n',
      delimiter: ';',
      hint: /sep= line/,
      names: ['Ida']
    },
    {
      title: 'a file with a quoted field left open',
      path: openQuote,
      column: 'name',
      labels: 'm,w,n',
      delimiter: ',',
      hint: /comma/,
      names: []
    },
    {
      title: 'a file of several megabytes',
      path: large,
      column: 'name',
      labels: 'm,w,n',
      delimiter: ',',
      hint: /comma/,
      names: largeNames
    },
  ];

  for (const test of cases) {
    it(`label ${test.title} as quorbel-batch -c does`, async () => {
      const page = await openPage(`${server.origin}/`);
      const fileName = test.path.split('/').pop();
      if (test.drop) {
        const bytes = [...readFileSync(test.path)];
        await page.evaluate((name, content) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([new Uint8Array(content)], name, {type: 'text/csv'}));
          document.getElementById('drop-zone')
              .dispatchEvent(
                  new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
        }, fileName, bytes);
      } else {
        await (await page.$('#file')).uploadFile(test.path);
      }
      await page.waitForFunction(
          () => !document.getElementById('csv-settings').disabled, {timeout: 20000});
      const read =
          await page.evaluate(() => ({
                                delimiter: document.getElementById('delimiter').value,
                                hint: document.getElementById('delimiter-hint').textContent,
                                columns: [...document.getElementById('column').options].map(
                                    (option) => option.textContent),
                              }));
      assert.equal(read.delimiter, test.delimiter);
      assert.match(read.hint, test.hint);
      const index = read.columns.findIndex((text) => text.endsWith(`: ${test.column}`));
      assert.ok(index >= 0, `the column ${test.column} is offered: ${read.columns}`);
      await page.select('#column', String(index));
      await setLabels(page, test.labels);
      if (test.bom === false) await page.click('#bom');
      const download = nextDownload();
      await page.click('#label-file');
      const result = await waitForResult(page);

      // The page's defaults: the encoding detected, and a byte order mark in the download.
      const expected = run(
          batch,
          [
            '-e', 'auto', ...(test.bom === false ? [] : ['--bom']), '-c', test.column, '-d',
            test.delimiter, '-g', test.labels, fileName
          ],
          {cwd: dirname(test.path)});
      if (expected.status !== 0) {
        assert.equal(
            result.problem, expected.stderr.toString().replace(/^quorbel-batch: /, '').trimEnd());
        return page.close();
      }
      assert.equal(result.problem, '');
      if (test.heads) assert.deepEqual(result.heads, test.heads);
      const previewNames = test.names.slice(0, 20);
      assert.deepEqual(result.names, previewNames);
      assert.deepEqual(
          result.answers,
          previewNames.map((name) => (name === '' ? '' : answerOf(name, test.labels))));
      if (test.names.length < 1000) {
        assertChart(result.chart, test.names, test.labels);
      } else {
        // One answer per distinct name is enough to know the counts.
        const distinct =
            new Map([...new Set(test.names)].map((name) => [name, answerOf(name, test.labels)]));
        const counts = new Map();
        for (const name of test.names)
          counts.set(distinct.get(name), (counts.get(distinct.get(name)) ?? 0) + 1);
        assert.deepEqual(new Map(result.chart.filter(([, count]) => count > 0)), counts);
      }
      await page.click('#download');
      const {name, bytes} = await download;
      assert.equal(name, fileName.replace(/\.csv$/, '-labelled.csv'));
      // UTF-8's mark, by default (the file's own, or one added), and none when unchecked.
      assert.equal(
          bytes.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), test.bom !== false,
          'the download begins with a byte order mark');
      const sizes = `${bytes.length} and ${expected.stdout.length} bytes`;
      assert.ok(
          bytes.equals(expected.stdout), `the download equals quorbel-batch's output (${sizes})`);
      await page.close();
    });
  }
});

describe('spreadsheet options', () => {
  // A file's text in another encoding, as iconv writes it.
  const encoded = (text, encoding) => {
    const result = run('iconv', ['-f', 'UTF-8', '-t', encoding], {input: text});
    assert.equal(result.status, 0, `iconv -t ${encoding}`);
    return result.stdout;
  };
  // What the chart should show: quorbel-batch's own answers for the names, with its naming
  // options, counted for every name that got one.
  const batchCounts = (names, options) => {
    const result = run(batch, options, {input: names.join('\n') + '\n'});
    const counts = new Map();
    for (const label of result.stdout.toString().split('\n').slice(0, names.length))
      if (label !== '') counts.set(label, (counts.get(label) ?? 0) + 1);
    return counts;
  };
  const shouting = ['BJÖRN', 'Sören  ', 'MARIA', ' Jürgen', 'INES ', 'Zoë', 'KIRSTEN'];
  const fullNames = ['Anna Schmidt', 'Otto von Bismarck', '  Kirsten Boie', 'Zoë', 'Jean Paul'];
  const cases = [
    {
      title: 'Windows-1252 with ; and capitals and stray spaces, folded',
      bytes: encoded(
          `Nr;Vorname;Größe\r\n${shouting.map((name, at) => `${at};${name};1`).join('\r\n')}\r\n`,
          'WINDOWS-1252'),
      encoding: 'WINDOWS-1252',
      column: '2: Vorname',
      checks: ['fold'],
      args: ['-e', 'WINDOWS-1252', '-f', '-c', 'Vorname', '-d', ';'],
      names: shouting,
      naming: ['-f'],
      offered: '3: Größe',
    },
    {
      // 0x80 to 0x9F are C1 controls there, not Windows-1252's letters.
      title: 'ISO-8859-1, which is not Windows-1252',
      bytes: Buffer.from([
        ...Buffer.from('name,x\n'), 0x52, 0xe9, 0x6d, 0x79, 0x80, 0x0a, 0x41, 0x6e, 0x6e, 0x9e,
        0x2c, 0x31, 0x0a
      ]),
      encoding: 'ISO-8859-1',
      column: '1: name',
      args: ['-e', 'ISO-8859-1', '-c', 'name'],
    },
    {
      title: 'ISO-8859-15',
      bytes: encoded('name\nJosé\nŽaneta\nBjörn\n', 'ISO-8859-15'),
      encoding: 'ISO-8859-15',
      column: '1: name',
      args: ['-e', 'ISO-8859-15', '-c', 'name'],
    },
    {
      title: 'a UTF-16 export, read by its byte order mark',
      bytes: Buffer.concat([
        Buffer.from([0xff, 0xfe]),
        encoded('Vorname\tOrt\r\nSören\tKöln\r\nZoë\tWien\r\n', 'UTF-16LE')
      ]),
      column: '1: Vorname',
      args: ['-c', 'Vorname', '-d', '\t'],
    },
    {
      title: 'UTF-16BE named',
      bytes: encoded('name\nÅsa\nOtto\n', 'UTF-16BE'),
      encoding: 'UTF-16BE',
      column: '1: name',
      args: ['-e', 'UTF-16BE', '-c', 'name'],
    },
    {
      // Lines of ten bytes: the first read ends between the two halves of a surrogate pair.
      title: 'a UTF-16LE file of several reads, cut inside characters',
      bytes: encoded(`name\n${'Zo\u{1F600}\n'.repeat(300000)}Kirsten\n`, 'UTF-16LE'),
      encoding: 'UTF-16LE',
      column: '1: name',
      args: ['-e', 'UTF-16LE', '-c', 'name'],
    },
    {
      title: 'a file without a header row, by column number',
      bytes: Buffer.from('1,Kirsten,x\n2,Otto\n3,Zoë,y,z\n'),
      column: '2: Kirsten',
      checks: ['no-header'],
      args: ['--no-header', '-c', '2'],
      names: ['Kirsten', 'Otto', 'Zoë'],
      naming: [],
    },
    {
      title: 'whole names, by their first word',
      bytes: Buffer.from(`Name\n${fullNames.map((name) => `"${name}"`).join('\n')}\n`),
      column: '1: Name',
      checks: ['first-word'],
      args: ['-w', '-c', 'Name'],
      names: fullNames,
      naming: ['-w'],
    },
    {
      // Three answer fields, a short record filled first, an empty name answered with none.
      title: 'the scores too',
      bytes: Buffer.from('Nr,Vorname,Ort\n1,Björn,Kiel\n2,Kirsten\n3,,Ulm\n4,Zoë,Bonn\n'),
      column: '2: Vorname',
      checks: ['scores'],
      args: ['-s', '-c', 'Vorname'],
      names: ['Björn', 'Kirsten', '', 'Zoë'],
      naming: [],
    },
    {
      title: 'a byte that Windows-1252 lacks, after records that are answered',
      bytes: Buffer.from([...Buffer.from('name\nAnna\nOtto\n'), 0x81, ...Buffer.from('x\nKai\n')]),
      encoding: 'WINDOWS-1252',
      column: '1: name',
      args: ['-e', 'WINDOWS-1252', '-c', 'name'],
    },
    {
      // The reader is left unfinished there, its open record and all.
      title: 'such a byte inside a quoted field that spans lines',
      bytes: Buffer.from([...Buffer.from('name\nAnna\n"Bert\nCarl'), 0x8d, 0x0a]),
      encoding: 'WINDOWS-1252',
      column: '1: name',
      args: ['-e', 'WINDOWS-1252', '-c', 'name'],
    },
  ];

  for (const test of cases) {
    it(`label ${test.title} as quorbel-batch ${test.args.join(' ')} does`, async () => {
      const fileName = 'export.csv';
      const path = join(work, fileName);
      writeFileSync(path, test.bytes);
      const page = await openPage(`${server.origin}/`);
      await (await page.$('#file')).uploadFile(path);
      await page.waitForFunction(
          () => !document.getElementById('csv-settings').disabled, {timeout: 20000});
      if (test.encoding) await page.select('#encoding', test.encoding);
      // The header is read again in the encoding.
      const offered = test.offered ?? test.column;
      await page.waitForFunction(
          (text) => [...document.getElementById('column').options].some(
              (option) => option.textContent === text),
          {timeout: 20000}, offered);
      const index = await page.$$eval(
          '#column option',
          (options, text) => options.findIndex((option) => option.textContent === text),
          test.column);
      await page.select('#column', String(index));
      for (const id of test.checks ?? []) {
        // With the keyboard, as a user without a mouse would.
        await page.focus(`#${id}`);
        await page.keyboard.press(' ');  // the space bar, by the name both protocols know
        assert.equal(await page.$eval(`#${id}`, (box) => box.checked), true);
      }
      const download = nextDownload();
      await page.click('#label-file');
      const result = await waitForResult(page);
      // Without an encoding chosen, the page detects it; the download has a byte order mark.
      const expected = run(
          batch, [...(test.encoding ? [] : ['-e', 'auto']), '--bom', ...test.args, fileName],
          {cwd: work});
      // A failure's message is quorbel-batch's, and so is a note on a run that succeeds.
      const said = expected.stderr.toString().replace(/^quorbel-batch: /, '').trimEnd();
      assert.equal(result.problem, expected.status === 0 ? '' : said);
      assert.equal(result.note, expected.status === 0 ? said : '');
      if (test.names) {
        assert.deepEqual(
            new Map(result.chart.filter(([, count]) => count > 0)),
            batchCounts(test.names, test.naming));
      }
      await page.click('#download');
      const {bytes} = await download;
      const sizes = `${bytes.length} and ${expected.stdout.length} bytes`;
      assert.ok(
          bytes.equals(expected.stdout), `the download equals quorbel-batch's output (${sizes})`);
      await page.close();
    });
  }

  it('fold and take the first word of pasted names, as quorbel-batch -f -w does', async () => {
    const page = await openPage(`${server.origin}/`);
    const names = ['MARIA', 'Anna Schmidt  ', '  OTTO', 'Zoë', '', '   ', 'KIRSTEN BOIE'];
    await page.$eval('#names', (area, text) => {
      area.value = text;
    }, names.join('\n'));
    await page.click('#fold');
    await page.click('#first-word');
    const download = nextDownload();
    await page.click('#label-names');
    const result = await waitForResult(page);
    assert.equal(result.problem, '');
    assert.deepEqual(
        new Map(result.chart.filter(([, count]) => count > 0)), batchCounts(names, ['-f', '-w']));
    await page.click('#download');
    const {bytes} = await download;
    assert.deepEqual(bytes, run(batch, ['-f', '-w'], {input: names.join('\n')}).stdout);
    await page.close();
  });
});

describe('the encoding, detected by default', () => {
  // A German spreadsheet's CSV export: Windows-1252, semicolons, CRLF.
  const exportText = (names) =>
      Buffer.from(`Vorname;Ort\r\n${names.map((name) => `${name};Köln`).join('\r\n')}\r\n`,
                  'latin1');
  const names = ['Björn', 'Sören', 'Jürgen', 'Anna'];
  // The first byte that is not UTF-8 after more than the module's output buffer (8 MiB) is
  // written, past a preview's worth, and only at the very end:
  // the page starts as UTF-8 and reads the file again.
  const late = Buffer.concat([
    Buffer.from(`name\n${'Sören\nOtto\n'.repeat(800000)}`), Buffer.from('Bj\xf6rn\n', 'latin1')
  ]);
  const cutAtEnd = Buffer.concat([Buffer.from('name\nAnna\nJos'), Buffer.from([0xc3])]);
  const cases = [
    {what: 'a Windows-1252 export', bytes: exportText(names), column: 'Vorname',
     readAs: /^Read as Windows-1252: the file is not UTF-8 \(line 2\)\.$/, names},
    {what: 'Windows-1252 past 8 MiB of output, read again', bytes: late, column: 'name',
     readAs: /^Read as Windows-1252: the file is not UTF-8 \(line 1,600,002\)\.$/,
     // Read first as UTF-8, then again: no name of that reading may ever be shown.
     neverShown: 'Sören'},
    {what: 'a character cut off at the end, read again', bytes: cutAtEnd, column: 'name',
     readAs: /^Read as Windows-1252: the file is not UTF-8 \(line 3\)\.$/},
    {what: 'UTF-8 without a mark', bytes: Buffer.from('name\nSören\nZoë\n'), column: 'name',
     readAs: /^Read as UTF-8: the whole file is UTF-8\.$/},
    {what: 'UTF-16BE by its mark',
     bytes: Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from('name\nÅsa\n', 'utf16le').swap16()]),
     column: 'name', readAs: /^Read as UTF-16BE: by its byte order mark\.$/},
    // Chosen: quorbel-batch's hint that the file may be in another encoding stays.
    {what: 'a Windows-1252 export read as UTF-8 when chosen', bytes: exportText(names),
     column: 'Vorname', encoding: 'UTF-8', args: [], readAs: /^Read as UTF-8: as chosen\.$/},
  ];
  for (const test of cases) {
    it(`reads ${test.what} as quorbel-batch -e ${test.encoding ?? 'auto'} --bom does`, async () => {
      const fileName = 'kunden.csv';
      const path = join(work, fileName);
      writeFileSync(path, test.bytes);
      const page = await openPage(`${server.origin}/`);
      await (await page.$('#file')).uploadFile(path);
      await page.waitForFunction(
          () => !document.getElementById('csv-settings').disabled, {timeout: 20000});
      assert.equal(await page.$eval('#encoding', (select) => select.value), 'auto');
      if (test.encoding) {
        await page.select('#encoding', test.encoding);
        await page.waitForFunction(() => !document.getElementById('label-file').disabled);
      }
      const index = await page.$$eval(
          '#column option', (options, text) => options.findIndex(
                                (option) => option.textContent.endsWith(`: ${text}`)),
          test.column);
      assert.ok(index >= 0, `the column ${test.column} is offered`);
      await page.select('#column', String(index));
      const delimiter = await page.$eval('#delimiter', (select) => select.value);
      await page.evaluate(() => {
        globalThis.shownNames = new Set();
        new MutationObserver(() => {
          for (const cell of document.querySelectorAll('#preview td.name-column'))
            globalThis.shownNames.add(cell.textContent);
        }).observe(document.getElementById('preview'), {childList: true, subtree: true});
      });
      const download = nextDownload();
      await page.click('#label-file');
      const result = await waitForResult(page);
      if (test.neverShown) {
        const shown = await page.evaluate(() => [...globalThis.shownNames]);
        assert.ok(shown.length > 0 && !shown.includes(test.neverShown), `shown: ${shown}`);
      }
      const expected = run(
          batch,
          [...(test.args ?? ['-e', 'auto']), '--bom', '-c', test.column, '-d', delimiter, fileName],
          {cwd: work});
      assert.equal(expected.status, 0);
      assert.equal(result.problem, '');
      assert.equal(result.note, expected.stderr.toString().replace(/^quorbel-batch: /, '').trimEnd());
      assert.match(await page.$eval('#read-as-text', (text) => text.textContent), test.readAs);
      if (test.names && !test.encoding) {
        assert.deepEqual(result.names, test.names);
        assert.deepEqual(result.answers, test.names.map((name) => answerOf(name, 'm,w,n')));
      }
      // The encoding is one click away.
      await page.click('#change-encoding');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'encoding');
      await page.click('#download');
      const {bytes} = await download;
      const sizes = `${bytes.length} and ${expected.stdout.length} bytes`;
      assert.ok(bytes.equals(expected.stdout), `the download equals quorbel-batch's (${sizes})`);
      await page.close();
    });
  }
});

describe('files that are neither text nor a workbook', () => {
  // A zip archive of another kind, as python's zipfile writes it, and an OLE file that holds no
  // workbook: refused as quorbel-batch refuses them.
  const zipOf = (entries, stored) => {
    const script = 'import sys, zipfile, json\n' +
        'entries, stored = json.loads(sys.argv[2]), sys.argv[3] == "1"\n' +
        'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED) as z:\n' +
        '    for name, text in entries: z.writestr(name, text)\n';
    const path = join(work, 'archive.zip');
    const made = run('/usr/bin/python3', ['-c', script, path, JSON.stringify(entries), stored ? '1' : '0']);
    assert.equal(made.status, 0, made.stderr.toString());
    return readFileSync(path);
  };
  const cases = [
    {name: 'kunden.xls', bytes: () => Buffer.concat([
      Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(504)])},
    {name: 'names.zip', bytes: () => zipOf([['names.csv', 'name\nAnna\n']], false)},
  ];
  for (const test of cases) {
    it(`refuses ${test.name} with quorbel-batch's words, reading nothing`, async () => {
      const path = join(work, test.name);
      writeFileSync(path, test.bytes());
      const expected = run(batch, ['-e', 'auto', '--bom', '-c', 'name', test.name], {cwd: work});
      assert.equal(expected.status, 1);
      assert.equal(expected.stdout.length, 0);
      const said = expected.stderr.toString().replace(/^quorbel-batch: /, '').trimEnd();
      const page = await openPage(`${server.origin}/`);
      await (await page.$('#file')).uploadFile(path);
      await page.waitForFunction(() => !document.getElementById('problem').hidden, {timeout: 20000});
      const shown = await page.evaluate(() => ({
        problem: document.getElementById('problem').textContent,
        status: document.getElementById('status').textContent,
        settings: document.getElementById('csv-settings').disabled,
        answers: document.getElementById('answers').hidden,
      }));
      assert.deepEqual(shown, {problem: said, status: '', settings: true, answers: true});
      // The worker's run refuses it too, and writes nothing.
      const got = await page.evaluate(async (content, name) => {
        const source = new Blob([new Uint8Array(content)]);
        const settings = {labels: 'm,w,n', column: 'name', delimiter: ',', encoding: 'auto',
                          bom: true, fold: false, firstWord: false, noHeader: false};
        const done = await globalThis.quorbelPage.call(
            {type: 'label', source, name, csv: true, settings});
        return {problem: done.problem, message: done.message, size: done.blob.size};
      }, [...readFileSync(path)], test.name);
      assert.deepEqual(got, {problem: 'failed', message: said, size: 0});
      await page.close();
    });
  }
});

describe('what the page says', () => {
  it('shows every pasted answer, a page at a time, and copies the labels', async () => {
    const page = await openPage(`${server.origin}/`);
    const names = Array.from(
        {length: 2500}, (_, index) => ['Kirsten', 'Otto', 'Sören', '', 'Alex'][index % 5] +
            (index % 7 === 0 && index % 5 !== 3 ? 'a' : ''));
    const text = names.join('\n');
    await page.$eval('#names', (area, value) => {
      area.value = value;
    }, text);
    await page.click('#label-names');
    await waitForResult(page);
    const expected = run(batch, [], {input: text}).stdout.toString();
    const labels = expected.split('\n').slice(0, names.length);
    const shown = [];
    for (let pages = 0; pages < 3; ++pages) {
      shown.push(...await page.$$eval('#preview tbody td.answer', (cells) => cells.map((cell) => cell.textContent)));
      if (await page.$eval('#next-rows', (button) => button.disabled)) break;
      await page.click('#next-rows');
    }
    assert.equal(await page.$eval('#pager-text', (pager) => pager.textContent), 'Names 2,001–2,500 of 2,500');
    assert.deepEqual(shown, labels);
    // Copy labels: one a line, in the order of the names, as quorbel-batch writes them.
    await browser.grantClipboard(server.origin);
    await page.click('#copy-labels');
    await page.waitForFunction(
        () => document.getElementById('status').textContent.startsWith('Copied') ||
            !document.getElementById('problem').hidden);
    assert.equal(await page.$eval('#problem', (problem) => problem.textContent), '');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
    await page.close();
  });

  // Files read as the page reads them by default, that say in the result line what was read.
  const cases = [
    {what: 'a file with empty names and a wide row',
     bytes: Buffer.from('Vorname,Ort\nAnna,Bern\n,Wien\nAlex,Rom,IT\nKim\n'),
     status: new RegExp(
         '^Labelled 3 names of kunden\\.csv in [0-9.]+ s: 4 rows read, 1 without a name, ' +
         `${['Anna', 'Alex', 'Kim'].filter((name) => answerOf(name, 'm,w,n') === 'n').length} ` +
         'names? with no answer but “n”, 1 row filled out to the header\'s 2 fields, 1 wider ' +
         '\\(the first on line 4\\)\\.$'),
     download: 'kunden-labelled.csv'},
    {what: 'a file of short and long rows, quoted or not',
     bytes: Buffer.from('Vorname,Ort,Land\nAnna\nOtto,Bern\n"Kim",Wien,AT\nEva,Rom,IT,x\n"Lea"'),
     status: new RegExp(
         '^Labelled 5 names of kunden\\.csv in [0-9.]+ s: 5 rows read, ' +
         `${['Anna', 'Otto', 'Kim', 'Eva', 'Lea'].filter((name) => answerOf(name, 'm,w,n') === 'n').length} ` +
         'names? with no answer but “n”, 3 rows filled out to the header\'s 3 fields, 1 wider ' +
         '\\(the first on line 5\\)\\.$'),
     download: 'kunden-labelled.csv'},
    {what: 'a file whose rows are only wider',
     bytes: Buffer.from('Vorname,Ort\nAnna,Bern,CH\nOtto,Wien\nKim,Rom,IT\n'),
     status: new RegExp(
         '^Labelled 3 names of kunden\\.csv in [0-9.]+ s: 3 rows read, ' +
         `${['Anna', 'Otto', 'Kim'].filter((name) => answerOf(name, 'm,w,n') === 'n').length} ` +
         'names? with no answer but “n”, 2 rows wider than the header\'s 2 fields \\(the first on line 2\\)\\.$'),
     download: 'kunden-labelled.csv'},
    {what: 'a Windows-1252 file that stops at a byte it lacks',
     bytes: Buffer.from('Vorname\nBj\xf6rn\nOtto\n\x81x\nKai\n', 'latin1'),
     status: /^Partial: up to line 3\. Labelled 2 names of kunden\.csv in [0-9.]+ s: 2 rows read, 0 names with no answer but “n”\.$/,
     download: 'kunden-labelled-partial-up-to-line-3.csv'},
    {what: 'a quote left open', bytes: Buffer.from('Vorname\nAnna\nOtto\n"Bert\nCarl\n'),
     status: /^Partial: up to line 3\. Labelled 2 names of kunden\.csv/,
     download: 'kunden-labelled-partial-up-to-line-3.csv'},
  ];
  for (const test of cases) {
    it(`says what it read of ${test.what}, and so does the download's name`, async () => {
      const path = join(work, 'kunden.csv');
      writeFileSync(path, test.bytes);
      const page = await openPage(`${server.origin}/`);
      await (await page.$('#file')).uploadFile(path);
      await page.waitForFunction(
          () => !document.getElementById('csv-settings').disabled, {timeout: 20000});
      const download = nextDownload();
      await page.click('#label-file');
      await page.waitForFunction(() => !document.getElementById('answers').hidden, {timeout: 20000});
      assert.match(await page.$eval('#status', (status) => status.textContent), test.status);
      await page.click('#download');
      const {name, bytes} = await download;
      assert.equal(name, test.download);
      const expected = run(batch, ['-e', 'auto', '--bom', '-c', 'Vorname', 'kunden.csv'], {cwd: work});
      assert.ok(bytes.equals(expected.stdout), 'the download equals quorbel-batch\'s');
      // The chart is a figure whose text says what its bars show.
      const figure = await page.evaluate(() => ({
        caption: document.querySelector('#chart-figure > figcaption')?.textContent,
        items: [...document.querySelectorAll('#chart-figure li')].map((item) => item.textContent),
      }));
      assert.equal(figure.caption, 'How many names got each label');
      assert.equal(figure.items.length, 3);
      for (const item of figure.items) assert.match(item, /^\S+\d[\d,]* \(\d+\.\d %\)$/);
      await page.close();
    });
  }

  it('keeps the help under each control to one short line', async () => {
    const page = await openPage(`${server.origin}/`);
    await page.$eval('#csv-settings', (set) => {
      set.disabled = false;
    });
    const long = await page.$$eval('.field .hint, .drop-zone .hint', (hints) => hints.filter((hint) => {
      const lineHeight = parseFloat(getComputedStyle(hint).lineHeight) || 20;
      return hint.textContent.trim().length > 60 || hint.getBoundingClientRect().height > 1.5 * lineHeight;
    }).map((hint) => hint.textContent.trim()));
    assert.deepEqual(long, []);
    await page.close();
  });
});

describe('a long run', () => {
  it('can be cancelled while it reads, and then run again', async () => {
    // Long enough that reading it takes many progress reports.
    const rows = ['name'];
    const names = ['Kirsten', 'Otto', '"Mary ""May"""', 'Zoë'];
    for (let index = 0; rows.length <= 6_000_000; ++index) rows.push(names[index % names.length]);
    const path = join(work, 'long.csv');
    writeFileSync(path, rows.join('\n') + '\n');
    const page = await openPage(`${server.origin}/`);
    await (await page.$('#file')).uploadFile(path);
    await page.waitForFunction(
        () => !document.getElementById('csv-settings').disabled, {timeout: 20000});
    await page.click('#label-file');
    await page.waitForFunction(
        () => document.getElementById('progress').value > 0, {polling: 'mutation', timeout: 20000});
    await page.click('#cancel');
    await page.waitForFunction(
        () => !document.getElementById('label-file').disabled, {timeout: 60000});
    assert.equal(await page.$eval('#status', (status) => status.textContent), 'Cancelled.');
    assert.equal(await page.$eval('#answers', (answers) => answers.hidden), true);

    await page.click('#label-file');
    const result = await waitForResult(page);
    assert.equal(result.problem, '');
    assert.equal(result.chart.reduce((sum, [, count]) => sum + count, 0), rows.length - 1);
    rmSync(path);
    await page.close();
  });
});

describe('messages', () => {
  // Faulty files through the worker as the page drives it and through quorbel-batch: the same
  // messages, byte for byte, and the same output. A planted difference in either fails here.
  const utf16 = (text, big) => {
    const bytes = Buffer.from(text, 'utf16le');
    if (big) bytes.swap16();
    return bytes;
  };
  const cases = [
    {what: 'a byte that Windows-1252 lacks', encoding: 'WINDOWS-1252',
     bytes: Buffer.concat([Buffer.from('name\nAnna\n'), Buffer.from([0x81]), Buffer.from('\n')])},
    {what: 'a lone low surrogate in UTF-16LE', encoding: 'UTF-16LE',
     bytes: Buffer.concat([utf16('name\nAnna\n', false), Buffer.from([0x00, 0xdc, 0x0a, 0x00])])},
    {what: 'a high surrogate without its low one in UTF-16BE', encoding: 'UTF-16BE',
     bytes: Buffer.concat([utf16('name\nOtto\n', true), Buffer.from([0xd8, 0x3d, 0x00, 0x41])])},
    {what: 'a UTF-16 file cut off, by its byte order mark',
     bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), utf16('name\nAnna\nOtto', false),
                           Buffer.from([0x41])])},
    {what: 'a UTF-16BE file cut inside a pair', encoding: 'UTF-16BE',
     bytes: Buffer.concat([utf16('name\nAnna\n', true), Buffer.from([0xd8, 0x3d])])},
    {what: 'no such column, the header holding semicolons', column: 'name', delimiter: ',',
     bytes: Buffer.from('Vorname;Ort;Land\nAnna;Bern;CH\n')},
    {what: 'no such column in a header of many long fields', column: 'Vorname',
     bytes: Buffer.from(
         `${Array.from({length: 12}, (_, index) => `field ${index} ${'x'.repeat(90)}`).join(',')}` +
         '\nAnna\n')},
    {what: 'a sep= line with a quote', column: 'name', bytes: Buffer.from('sep="\nname\nAnna\n')},
    {what: 'a sep= line with a CR', column: 'name', bytes: Buffer.from('sep=\r\nname\nAnna\n')},
    {what: 'a sep= line with an LF', column: 'name', bytes: Buffer.from('sep=\n\nname\nAnna\n')},
    {what: 'a quoted field still open', bytes: Buffer.from('name\nAnna\n"Otto\nKai\n')},
    {what: 'no header', bytes: Buffer.from('\xEF\xBB\xBF', 'latin1')},
    {what: 'a wide record, noted', bytes: Buffer.from('name\nAnna,1\nOtto\n')},
  ];
  for (const test of cases) {
    it(`as quorbel-batch says them: ${test.what}`, async () => {
      const fileName = 'faulty export.csv';
      writeFileSync(join(work, fileName), test.bytes);
      const page = await openPage(`${server.origin}/`);
      const column = test.column ?? '1';
      // The delimiter as the page finds it (or as chosen), and given to quorbel-batch too.
      const got = await page.evaluate(async (content, name, encoding, theColumn, chosen) => {
        const source = new Blob([new Uint8Array(content)]);
        const {call, ready} = globalThis.quorbelPage;
        await ready;
        const delimiter = chosen ?? (await call({type: 'inspect', source, encoding})).delimiter;
        const settings = {labels: 'm,w,n', column: theColumn, delimiter, encoding,
                          fold: false, firstWord: false, noHeader: false};
        const done = await call({type: 'label', source, name, csv: true, settings});
        return {message: done.message, note: done.note, delimiter,
                output: [...new Uint8Array(await done.blob.arrayBuffer())]};
      }, [...test.bytes], fileName, test.encoding ?? 'UTF-8', column, test.delimiter);
      const args = ['-c', column, '-d', got.delimiter,
                    ...(test.encoding ? ['-e', test.encoding] : []), fileName];
      const expected = run(batch, args, {cwd: work});
      const said = [got.note, got.message].filter((text) => text !== '')
                       .map((line) => `quorbel-batch: ${line}\n`).join('');
      assert.equal(said, expected.stderr.toString());
      assert.ok(Buffer.from(got.output).equals(expected.stdout), 'the same output');
      await page.close();
    });
  }

  it('offers the columns of a header of any length, with the main thread free', async () => {
    // 30,000 fields, more than a megabyte: read by the worker's reader as quorbel-batch reads it,
    // and offered through a filter, the list bounded.
    const fields = Array.from({length: 30000}, (_, index) => `column ${index} ${'y'.repeat(30)}`);
    fields[29999] = 'Vorname';
    const path = join(work, 'wide.csv');
    writeFileSync(path, `${fields.join(';')}\n${'x;'.repeat(12345)}Maria;${'x;'.repeat(17653)}Anna\n`);
    const page = await openPage(`${server.origin}/`);
    await startPauseTimer(page);
    await (await page.$('#file')).uploadFile(path);
    await page.waitForFunction(
        () => !document.getElementById('csv-settings').disabled, {timeout: 60000});
    const read = await page.evaluate(() => ({
      delimiter: document.getElementById('delimiter').value,
      count: document.getElementById('column').options.length,
      chosen: document.getElementById('column').selectedOptions[0].textContent,
      filter: !document.getElementById('column-find').hidden,
    }));
    assert.deepEqual(read, {delimiter: ';', count: 201, chosen: '30000: Vorname', filter: true});
    // Typed into the filter, then chosen from the list with the keyboard.
    await page.focus('#column-filter');
    await page.keyboard.type('column 12345 ');
    const matched = await page.$$eval('#column option', (list) => list.map((o) => o.textContent));
    assert.deepEqual(matched, [`12346: ${fields[12345]}`, '30000: Vorname']);
    await page.focus('#column');
    await page.keyboard.press('Home');
    assert.equal(await page.$eval('#column', (select) => select.selectedOptions[0].textContent),
                 `12346: ${fields[12345]}`);
    await setLabels(page, 'm,w,n');
    const download = nextDownload();
    await page.click('#label-file');
    const result = await waitForResult(page);
    assert.equal(result.problem, '');
    await page.click('#download');
    const {bytes} = await download;
    const expected = run(
        batch, ['-e', 'auto', '--bom', '-c', fields[12345], '-d', ';', '-g', 'm,w,n', 'wide.csv'],
        {cwd: work});
    assert.ok(bytes.equals(expected.stdout), 'the download is labelled by the chosen column');
    const pause = await longestPause(page);
    assert.ok(pause < 200, `the longest main-thread task took ${pause.toFixed(0)} ms`);
    rmSync(path);
    await page.close();
  });
});

describe('workbooks', () => {
  const workbooks = join(here, 'workbooks.py');
  // A workbook made by tests/web/workbooks.py from its sheets, and one read back.
  const makeWorkbook = (name, sheets) => {
    const path = join(work, name);
    const made = run('/usr/bin/python3', [workbooks, 'make', path, JSON.stringify({sheets})]);
    assert.equal(made.status, 0, made.stderr.toString());
    return path;
  };
  const readWorkbook = (path) => {
    const read = run('/usr/bin/python3', [workbooks, 'read', path]);
    assert.equal(read.status, 0, read.stderr.toString());
    return JSON.parse(read.stdout.toString());
  };
  // quorbel-batch's answer for each name, one a line, and none for an empty one.
  const batchAnswers = (names, labels, options = []) => {
    const lines = run(batch, [...options, '-g', labels], {input: names.join('\n') + '\n'})
                      .stdout.toString().split('\n');
    return names.map((name, index) => (name === '' ? '' : lines[index]));
  };
  const cellText = (cell) => (cell === null ? '' : typeof cell === 'object' ? cell.inline : String(cell));

  const kunden = [
    ['Nr', 'Vorname', 'Ort'],
    [1, 'Kirsten', 'Köln'],
    [2, {inline: 'Sören'}, null],
    [3, null, 'Bern'],
    [4, 'Zoë', 'Wien', null],
    [5, 'Łukasz'],
    [6, 'Kim & Joy', 'Rom'],
    [7, 'Otto', 'Graz'],
  ];
  const notizen = [['Name', 'Notiz', 'Zahl', 'Mehr'], ['Anna', 'eins', 1, 'x'], ['Bert', 'zwei', 2]];

  // Chosen by its input, the sheets offered, a sheet chosen, the column offered, labelled; the
  // download read back: every other entry as it was, the chosen sheet with the answers after
  // its last used column (quorbel-batch's for its names), the other sheet as it was.
  const cases = [
    {format: 'xlsx', sheet: 'Kunden', column: '2: Vorname', labels: 'männlich,weiblich,<&"n">'},
    // From file://, where the worker and its deflaters are blob: workers of a page of no origin.
    {format: 'ods', sheet: 'Notizen & mehr', column: '1: Name', labels: 'm,w,n', fromFile: true},
    // No header row (-c by number, every row answered, no "gender"), and -f.
    {format: 'xlsx', sheet: 'Ohne Kopf', column: '1: MARIA ', labels: 'm,w,n', checks: ['no-header', 'fold'],
     options: ['-f']},
  ];
  for (const test of cases) {
    it(`offers the sheets of an .${test.format} and writes the chosen one back labelled`, async () => {
      const sheets = [{name: 'Kunden', rows: kunden}, {name: 'Notizen & mehr', rows: notizen},
                      {name: 'Ohne Kopf', rows: [['MARIA ', 1], [' otto', 2], [null, 3], ['Zoë', 4]]}];
      const path = makeWorkbook(`kunden.${test.format}`, sheets);
      const page = await openPage(
          test.fromFile ? pathToFileURL(join(pageDir, 'index.html')).href : `${server.origin}/`);
      await (await page.$('#file')).uploadFile(path);
      await page.waitForFunction(
          () => !document.getElementById('sheet-field').hidden &&
              document.getElementById('column').options.length > 0,
          {timeout: 20000});
      const shown = async () => page.evaluate(() => ({
        sheets: [...document.getElementById('sheet').options].map((option) => option.textContent),
        sheet: document.getElementById('sheet').selectedOptions[0]?.textContent,
        columns: [...document.getElementById('column').options].map((option) => option.textContent),
        column: document.getElementById('column').selectedOptions[0]?.textContent,
        // A workbook has no delimiter, encoding or byte order mark to choose.
        csvOnly: [...document.querySelectorAll('.csv-only')].map((field) => field.hidden),
        problem: document.getElementById('problem').hidden ? '' : document.getElementById('problem').textContent,
      }));
      assert.deepEqual(await shown(), {
        sheets: ['Kunden', 'Notizen & mehr', 'Ohne Kopf'], sheet: 'Kunden',
        columns: ['1: Nr', '2: Vorname', '3: Ort'], column: '2: Vorname',
        csvOnly: [true, true, true], problem: '',
      });
      // Another sheet, another header (and back).
      const chooseSheet = async (name) => {
        const index = sheets.findIndex((sheet) => sheet.name === name);
        await page.select('#sheet', String(index));
        await page.waitForFunction(
            (first) => document.getElementById('column').options[0]?.textContent === first,
            {timeout: 20000}, `1: ${sheets[index].rows[0][0]}`);
      };
      await chooseSheet('Notizen & mehr');
      assert.deepEqual((await shown()).columns, ['1: Name', '2: Notiz', '3: Zahl', '4: Mehr']);
      await chooseSheet(test.sheet);
      const columnIndex = await page.$$eval(
          '#column option', (options, text) => options.findIndex((option) => option.textContent === text),
          test.column);
      await page.select('#column', String(columnIndex));
      for (const id of test.checks ?? []) await page.click(`#${id}`);
      if (test.checks?.includes('no-header')) {
        // Read again: the columns by number, the first row's fields beside them.
        await page.waitForFunction(() => !document.getElementById('label-file').disabled);
      }
      await setLabels(page, test.labels);
      const download = nextDownload();
      await page.click('#label-file');
      const result = await waitForResult(page);
      assert.equal(result.problem, '');

      const header = test.checks?.includes('no-header') ? 0 : 1;
      const rows = sheets.find((sheet) => sheet.name === test.sheet).rows;
      const nameColumn = Number(test.column.split(':')[0]) - 1;
      const names = rows.slice(header).map((row) => cellText(row[nameColumn] ?? null));
      const answers = batchAnswers(names, test.labels, test.options);
      const empty = names.filter((name) => name === '').length;
      const third = answers.filter((answer, index) => names[index] !== '' &&
                                                      answer === test.labels.split(',')[2]).length;
      const status = await page.$eval('#status', (element) => element.textContent);
      const count = (number, one, many) => `${number} ${number === 1 ? one : many}`;
      const [head, tail] = [
        `Labelled ${count(names.length - empty, 'name', 'names')} of sheet “${test.sheet}” in ` +
            `kunden.${test.format} in `,
        ` s: ${names.length} rows read, ${empty > 0 ? `${empty} without a name, ` : ''}` +
            `${count(third, 'name', 'names')} with no answer but “${test.labels.split(',')[2]}”.`,
      ];
      assert.ok(status.startsWith(head) && status.endsWith(tail) &&
                    /^[0-9.]+$/.test(status.slice(head.length, -tail.length)),
                `the result line: ${status}`);
      if (!test.options) assertChart(result.chart.filter(([, number]) => number > 0), names, test.labels);

      await page.click('#download');
      const {name, bytes} = await download;
      assert.equal(name, `kunden-labelled.${test.format}`);
      // The page labels with the scan its inspection kept; a run that reads the workbook
      // afresh writes the same bytes.
      const afresh = await page.evaluate(async (settings) => {
        const source = document.getElementById('file').files[0];
        const done = await globalThis.quorbelPage.call(
            {type: 'label', source, name: source.name, csv: true, settings});
        return [...new Uint8Array(await done.blob.arrayBuffer())];
      }, {labels: test.labels, column: test.checks?.includes('no-header') ? '1' : test.column.split(': ')[1],
          fold: test.checks?.includes('fold') ?? false, firstWord: false,
          noHeader: test.checks?.includes('no-header') ?? false,
          sheet: sheets.findIndex((sheet) => sheet.name === test.sheet)});
      assert.ok(Buffer.from(afresh).equals(bytes), 'read afresh, the same workbook');
      const written = join(work, name);
      writeFileSync(written, bytes);
      const original = readWorkbook(path);
      const labelledBook = readWorkbook(written);
      // The same entries in the same order, each as it was but the sheet's own.
      const sheetPart = original.sheets.find((sheet) => sheet.name === test.sheet).part;
      assert.deepEqual(labelledBook.entries.map((entry) => entry.name), original.entries.map((entry) => entry.name));
      for (const [index, entry] of original.entries.entries()) {
        if (entry.name !== sheetPart) assert.deepEqual(labelledBook.entries[index], entry, `${entry.name} is kept`);
      }
      if (test.format === 'ods') {
        assert.deepEqual(labelledBook.entries[0], {...original.entries[0], method: 0}, 'mimetype first and stored');
        assert.equal(bytes.subarray(30, 38).toString(), 'mimetype');
      }
      // The answers after the sheet's last used column, under "gender"; none for an empty name.
      const originalRows = original.sheets.find((sheet) => sheet.name === test.sheet).rows;
      const width = Math.max(...originalRows.map((row) => row.length));
      const expected = originalRows.map((row, index) => {
        const answer = index < header ? 'gender' : answers[index - header];
        return answer === '' ? row : [...row, ...Array(width - row.length).fill(''), answer];
      });
      const labelled = labelledBook.sheets.find((sheet) => sheet.name === test.sheet);
      assert.deepEqual(labelled.rows, expected);
      for (const sheet of original.sheets.filter((sheet) => sheet.name !== test.sheet))
        assert.deepEqual(labelledBook.sheets.find((other) => other.name === sheet.name), sheet, `${sheet.name} is kept`);
      await page.close();
    });
  }

  // Refused with the module's words, shown, and no download offered: by the page as it reads
  // the file, and by the worker's run.
  const zipWith = (name, entries) => {
    const path = join(work, name);
    const script = 'import sys, zipfile, json\n' +
        'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:\n' +
        '    for name, text in json.loads(sys.argv[2]): z.writestr(name, text)\n';
    const made = run('/usr/bin/python3', ['-c', script, path, JSON.stringify(entries)]);
    assert.equal(made.status, 0, made.stderr.toString());
    return path;
  };
  const xlsxParts = (sheet) => {
    const path = makeWorkbook('parts.xlsx', [{name: 'Kunden', rows: [['Vorname'], ['Anna']]}]);
    const read = run('/usr/bin/python3', ['-c',
      'import sys, zipfile, json\nz = zipfile.ZipFile(sys.argv[1])\n' +
      'print(json.dumps([[n, z.read(n).decode()] for n in z.namelist()]))', path]);
    return JSON.parse(read.stdout.toString()).map(([name, text]) =>
        [name, name === 'xl/worksheets/sheet1.xml' ? sheet ?? text : text]);
  };
  const refusals = [
    {what: 'a password-protected workbook', name: 'geheim.xlsx', problem: /password|encrypt/i,
     make: (path) => run('/usr/bin/python3', [workbooks, 'ole', path, 'EncryptionInfo', 'EncryptedPackage'])},
    {what: 'an old .xls workbook', name: 'alt.xls', problem: /xls/i,
     make: (path) => run('/usr/bin/python3', [workbooks, 'ole', path, 'Workbook'])},
    // No column to choose, as for a CSV file without a header; labelling it is refused.
    {what: 'a sheet without a header row', name: 'leer.xlsx', problem: /no header/,
     status: 'leer.xlsx, sheet “Leer” has no header.',
     make: () => makeWorkbook('leer.xlsx', [{name: 'Leer', rows: []}])},
    {what: 'an .xlsx that lacks its sheets\' relations', name: 'teile.xlsx', problem: /workbook\.xml\.rels/,
     make: () => zipWith('teile.xlsx', xlsxParts().filter(([name]) => !name.endsWith('.rels') || name.startsWith('_rels')))},
    {what: 'an .xlsx whose sheet is not well-formed XML', name: 'kaputt.xlsx', problem: /sheet1\.xml|XML|well-formed/i,
     make: () => zipWith('kaputt.xlsx', xlsxParts('<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Vorname</t></is></c></row>'))},
    {what: 'an .xlsx cut short', name: 'halb.xlsx', problem: /'halb\.xlsx' cannot be unpacked/,
     make: (path) => {
       const whole = readFileSync(makeWorkbook('halb.xlsx', [{name: 'Kunden', rows: kunden}]));
       writeFileSync(path, whole.subarray(0, whole.length >> 1));
     }},
    {what: 'an .ods whose content does not inflate', name: 'defekt.ods', problem: /content\.xml|inflate/i,
     make: (path) => {
       makeWorkbook('defekt.ods', [{name: 'Kunden', rows: [['Vorname'], ...Array(200).fill(['Anna'])]}]);
       const bytes = readFileSync(path);
       const at = bytes.indexOf('content.xml') + 'content.xml'.length + 20;
       bytes.fill(0xff, at, at + 16);  // inside its deflated bytes
       writeFileSync(path, bytes);
     }},
  ];
  for (const test of refusals) {
    it(`refuses ${test.what} with the module's words, offering no download`, async () => {
      const path = join(work, test.name);
      test.make(path);
      const page = await openPage(`${server.origin}/`);
      await (await page.$('#file')).uploadFile(path);
      await page.waitForFunction(
          (status) => !document.getElementById('problem').hidden ||
              (status !== undefined && document.getElementById('status').textContent === status),
          {timeout: 20000}, test.status);
      const shown = await page.evaluate(() => ({
        problem: document.getElementById('problem').hidden ? '' : document.getElementById('problem').textContent,
        canLabel: !document.getElementById('csv-settings').disabled &&
            !document.getElementById('label-file').disabled,
        answers: document.getElementById('answers').hidden,
      }));
      if (test.status === undefined) {
        assert.match(shown.problem, test.problem);
        assert.ok(shown.problem.includes(test.name), `the problem names the file: ${shown.problem}`);
      } else {
        assert.equal(shown.problem, '');
      }
      assert.deepEqual({canLabel: shown.canLabel, answers: shown.answers}, {canLabel: false, answers: true});
      // The worker's run refuses it with the same words, and writes nothing.
      const got = await page.evaluate(async (content, name) => {
        const source = new File([new Uint8Array(content)], name);
        const settings = {labels: 'm,w,n', column: 'Vorname', fold: false, firstWord: false,
                          noHeader: false, sheet: 0};
        const done = await globalThis.quorbelPage.call({type: 'label', source, name, csv: true, settings});
        return {problem: done.problem, message: done.message, size: done.blob.size};
      }, [...readFileSync(path)], test.name);
      if (test.status === undefined) {
        assert.deepEqual(got, {problem: 'failed', message: shown.problem, size: 0});
      } else {
        assert.deepEqual({...got, message: ''}, {problem: 'failed', message: '', size: 0});
        assert.match(got.message, test.problem);
        assert.ok(got.message.startsWith(`${test.name}: `), got.message);
      }
      await page.close();
    });
  }
});

describe('the page', () => {
  it('labels every control it has', async () => {
    const page = await openPage(`${server.origin}/`);
    const unlabelled = await page.evaluate(
        () => [...document.querySelectorAll('input, select, textarea, button, a[href]')]
                  .filter((control) => {
                    const text = control.labels?.length ?
                        [...control.labels].map((label) => label.textContent).join('') :
                        control.textContent;
                    return (text.trim() === '' && !control.getAttribute('aria-label'));
                  })
                  .map((control) => control.outerHTML));
    assert.deepEqual(unlabelled, []);
    await page.close();
  });

  it('asks for nothing but its own files', () => {
    const own = new URL(server.origin);
    assert.ok(requests.length > 0);
    const page = pathToFileURL(pageDir).href;
    // The page's worker and downloads are blob: URLs of its own origin (null from file://).
    const foreign = requests.filter(
        (url) =>
            !(url.startsWith(`${own.origin}/`) || url.startsWith(`blob:${own.origin}/`) ||
              url.startsWith(`${page}/`) || url.startsWith('blob:null/')));
    assert.deepEqual(foreign, []);
    const files = new Set([
      '/', '/index.html', '/page.css', '/page.js', '/quorbel-zip.js', '/worker.js', '/icon.svg',
      '/quorbel-web.wasm'
    ]);
    assert.deepEqual(server.requests.filter((path) => !files.has(path)), []);
    assert.deepEqual(consoleErrors, []);
  });
});
