// SPDX-License-Identifier: MIT
// The offline page in Debian's headless Chromium, as a user works it: pasted names with the
// keyboard alone, CSV files chosen and dropped, from a static server on 127.0.0.1 and from
// file://. Every download is compared byte for byte with the built quorbel-batch on the same
// input, every failure with its message; the preview and the chart with quorbel -n's answers;
// and no request may leave the page's own origin.
//
// Environment (tests/web/CMakeLists.txt sets it): QUORBEL_WEB_PAGE, the assembled page;
// QUORBEL_BATCH and QUORBEL_CLI, the built programs; QUORBEL_WEB_NODE_MODULES, QUORBEL_CHROMIUM.
import assert from 'node:assert/strict';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {after, before, describe, it} from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {launchBrowser, run, serveFolder, startTrap} from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.QUORBEL_WEB_PAGE;
const batch = process.env.QUORBEL_BATCH;
const cli = process.env.QUORBEL_CLI;

const work = mkdtempSync(join(tmpdir(), 'quorbel-web-test-'));
let server;
let trap;
let chromium;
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
  const page = await chromium.browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(`${url}: ${message.text()}`);
  });
  page.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', {timeout: 20000});
  return page;
}

// Downloads go to a folder of the test's; resolves with the bytes of the next one.
let downloads;
async function allowDownloads() {
  downloads = await chromium.browser.target().createCDPSession();
  await downloads.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName',
    downloadPath: join(work, 'downloads'),
    eventsEnabled: true,
  });
}
function nextDownload() {
  return new Promise((resolve, reject) => {
    let name;
    const begin = (event) => {
      name = event.suggestedFilename;
    };
    const progress = (event) => {
      if (event.state === 'inProgress') return;
      downloads.off('Browser.downloadWillBegin', begin);
      downloads.off('Browser.downloadProgress', progress);
      if (event.state !== 'completed') {
        reject(new Error(`download ${event.state}`));
      } else {
        resolve({name, bytes: readFileSync(join(work, 'downloads', event.guid))});
      }
    };
    downloads.on('Browser.downloadWillBegin', begin);
    downloads.on('Browser.downloadProgress', progress);
  });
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
  chromium = await launchBrowser({trap});
  await allowDownloads();
});

after(async () => {
  await chromium?.close();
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
      const download = nextDownload();
      await page.click('#label-file');
      const result = await waitForResult(page);

      const expected =
          run(batch, ['-c', test.column, '-d', test.delimiter, '-g', test.labels, fileName],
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
      const sizes = `${bytes.length} and ${expected.stdout.length} bytes`;
      assert.ok(
          bytes.equals(expected.stdout), `the download equals quorbel-batch's output (${sizes})`);
      await page.close();
    });
  }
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
      '/', '/index.html', '/page.css', '/page.js', '/worker.js', '/icon.svg', '/quorbel-web.wasm'
    ]);
    assert.deepEqual(server.requests.filter((path) => !files.has(path)), []);
    assert.deepEqual(consoleErrors, []);
  });
});
