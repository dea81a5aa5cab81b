// SPDX-License-Identifier: MIT
// Workbooks that LibreOffice wrote, through the offline page and back into LibreOffice, in
// Debian's headless Chromium or Firefox ESR. The fixtures are made here, in the scratch folder:
// spreadsheet.csv (non-ASCII names, a name with a line end, empty cells, numbers, dates, a
// formula column) as .xlsx and .ods by soffice --convert-to, and a workbook of two sheets
// (spreadsheet.csv as "Kunden", then guests.csv as "Gäste", whose formulas refer to Kunden) in
// both formats through python3-uno. The page opens each, is given a sheet, a column and the
// options, and labels it; what it writes back, read by soffice --convert-to csv, must be what
// the built quorbel-batch writes with the same options for LibreOffice's CSV export of the same
// sheet of the original (less an empty field that the converter may add). A second reading,
// with the formulas, checks that every other sheet is there, named and in order, as it was,
// and that the chosen sheet still holds its cells and formulas beside the added ones.
//
// Run directly (node, not node --test), so that a missing soffice or python3-uno is a skip:
// exit 77 and one line. Environment (tests/web/CMakeLists.txt sets it): QUORBEL_WEB_PAGE,
// QUORBEL_BATCH, QUORBEL_WEB_NODE_MODULES, QUORBEL_SOFFICE and the browser as browser.mjs reads
// it (QUORBEL_WEB_BROWSER, QUORBEL_CHROMIUM or QUORBEL_FIREFOX, QUORBEL_WEB_SCRATCH).
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {basename, dirname, extname, join} from 'node:path';
import {after, before, describe, it} from 'node:test';
import {fileURLToPath} from 'node:url';

import {browserName, launchBrowser, run, scratchFolder, serveFolder, startTrap} from './browser.mjs';
import {officeMissing, parseCsv, startOffice, withoutAddedField} from './soffice.mjs';

const missing = officeMissing();
if (missing !== null) {
  console.log(`web.workbook.${browserName()}: skipped: ${missing}`);
  process.exit(77);
}

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.QUORBEL_WEB_PAGE;
const batch = process.env.QUORBEL_BATCH;
const work = mkdtempSync(join(scratchFolder(), 'quorbel-workbook-test-'));
let server;
let trap;
let browser;
let office;
// The fixtures, by name: their path, and each sheet's CSV export (sheet name -> file, in the
// workbook's order) as shown and with the formulas.
const fixtures = {};

// The first bytes that say what a file is: a zip (both formats are), and for OpenDocument its
// uncompressed mimetype entry first, as the format requires.
const signatures = {
  xlsx: (bytes) => bytes.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')),
  ods: (bytes) => bytes.subarray(30, 84).toString('latin1') ===
      'mimetypeapplication/vnd.oasis.opendocument.spreadsheet',
};

// Every sheet of a workbook as LibreOffice reads it: name -> records, in order.
async function sheetsOf(workbook, folder, formulas) {
  const files = await office.toCsvSheets(workbook, folder, {formulas});
  return new Map([...files].map(([sheet, path]) => [sheet, parseCsv(readFileSync(path, 'utf8'))]));
}

// Records that LibreOffice wrote, each as `expected`'s, less an empty field added at the end.
const trimmed = (records, expected) =>
    records.map((record, index) => withoutAddedField(record, expected[index] ?? []));

before(async () => {
  office = startOffice();
  const spreadsheet = join(here, 'spreadsheet.csv');
  const one = join(work, 'fixtures', 'one');
  const two = await office.toWorkbooks(
      [['Kunden', spreadsheet], ['Gäste', join(here, 'guests.csv')]], join(work, 'fixtures', 'two'),
      'zwei');
  for (const format of ['xlsx', 'ods']) {
    fixtures[`spreadsheet.${format}`] = await office.toWorkbook(spreadsheet, format, one);
    fixtures[`zwei.${format}`] = two[format];
  }
  for (const [name, path] of Object.entries(fixtures)) {
    const folder = join(work, 'exports', name);
    fixtures[name] = {
      path,
      shown: await office.toCsvSheets(path, join(folder, 'shown')),
      formulas: await sheetsOf(path, join(folder, 'formulas'), true),
    };
  }
  server = await serveFolder(pageDir);
  trap = await startTrap();
  browser = await launchBrowser({trap});
});

after(async () => {
  await browser?.close();
  await server?.close();
  await trap?.close();
  office?.close();
  rmSync(work, {recursive: true, force: true});
});

async function openPage() {
  const page = await browser.newPage();
  page.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') console.log(`# the page's console: ${message.text()}`);
  });
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-ready="true"]', {timeout: 20000});
  return page;
}

// The index of the option of a <select> whose text is `text`, or ends in ": text", once offered.
async function optionIndex(page, selector, text) {
  const handle = await page.waitForFunction((selector, text) => {
    const select = document.querySelector(selector);
    const index = [...(select?.options ?? [])].findIndex(
        (option) => option.textContent === text || option.textContent.endsWith(`: ${text}`));
    return index >= 0 && !select.disabled ? String(index) : undefined;
  }, {timeout: 30000}, selector, text);
  return Number(await handle.jsonValue());
}

// The page's workbook: opened, the sheet chosen (and its header read), the column and options
// set, labelled; the sheets offered, and the download's name and bytes.
async function labelWorkbook(page, {path, sheet, column, labels, fold, scores}) {
  await (await page.$('#file')).uploadFile(path);
  const sheetAt = await optionIndex(page, '#sheet', sheet);
  const sheets = await page.$$eval('#sheet option', (options) => options.map((o) => o.textContent));
  if (await page.$eval('#sheet', (select) => select.selectedIndex) !== sheetAt)
    await page.select(
        '#sheet', await page.$eval('#sheet', (select, at) => select.options[at].value, sheetAt));
  // The status names the sheet once its header is read.
  await page.waitForFunction(
      (start) => document.getElementById('status').textContent.startsWith(start) &&
          !document.getElementById('csv-settings').disabled,
      {timeout: 30000}, `${basename(path)}, sheet “${sheet}”: `);
  const columnAt = await optionIndex(page, '#column', column);
  await page.select(
      '#column', await page.$eval('#column', (select, at) => select.options[at].value, columnAt));
  await page.$eval('#labels', (input, value) => {
    input.value = value;
  }, labels);
  for (const [id, wanted, option] of [['fold', fold, '-f'], ['scores', scores, '-s']]) {
    const box = await page.$(`#${id}`);
    if (box === null) {
      assert.ok(!wanted, `the page has a #${id} checkbox, for ${option}`);
      continue;
    }
    if (await box.evaluate((element) => element.checked) !== Boolean(wanted)) await box.click();
  }
  const download = browser.nextDownload();
  await page.click('#label-file');
  try {
    await page.waitForFunction(
        () => !document.getElementById('answers').hidden ||
            !document.getElementById('problem').hidden,
        {timeout: 120000});
  } catch (error) {
    // Where it stopped.
    const shown = await page.evaluate(
        () => `status “${document.getElementById('status').textContent}”, progress ` +
            `${document.getElementById('progress').value}`);
    throw new Error(`${error.message}; the page shows ${shown}`);
  }
  const problem =
      await page.$eval('#problem', (element) => (element.hidden ? '' : element.textContent));
  assert.equal(problem, '', 'the page labels the workbook');
  // The result line names the sheet it labelled.
  const status = await page.$eval('#status', (element) => element.textContent);
  assert.ok(status.includes(` of sheet “${sheet}” in ${basename(path)} `), status);
  await page.click('#download');
  return {sheets, ...(await download)};
}

// Each case: a fixture, the sheet and column chosen, the labels and the options, as the page
// offers them and as quorbel-batch takes them.
const cases = [
  {fixture: 'spreadsheet.xlsx', sheet: 'spreadsheet', column: 'Vorname', labels: 'm,w,n'},
  // Labels are the user's text, written into the workbook's XML: escaped there.
  {fixture: 'spreadsheet.ods', sheet: 'spreadsheet', column: 'Vorname', labels: '<m>,w&w,n\'n'},
  {fixture: 'zwei.xlsx', sheet: 'Kunden', column: 'Vorname', labels: 'm,w,n'},
  {fixture: 'zwei.xlsx', sheet: 'Gäste', column: 'Gast', labels: 'm,w,n', fold: true},
  {fixture: 'zwei.ods', sheet: 'Gäste', column: 'Gast', labels: 'm,w,n', fold: true},
  // Three columns added, the names folded.
  {fixture: 'zwei.xlsx', sheet: 'Gäste', column: 'Gast', labels: 'm,w,n', fold: true, scores: true},
  {fixture: 'zwei.ods', sheet: 'Kunden', column: 'Vorname', labels: 'male,female,?', scores: true},
  // Names that are the results of formulas referring to the other sheet.
  {fixture: 'zwei.xlsx', sheet: 'Gäste', column: 'Kunde', labels: 'm,w,n'},
  {fixture: 'zwei.ods', sheet: 'Gäste', column: 'Kunde', labels: 'm,w,n'},
];

describe(`workbooks through the page in ${browserName()} and back into LibreOffice`, () => {
  for (const [index, test] of cases.entries()) {
    const options = [...(test.fold ? ['-f'] : []), ...(test.scores ? ['-s'] : [])];
    const args = ['-c', test.column, '-g', test.labels, ...options];
    it(`${test.fixture}, sheet ${test.sheet}: as quorbel-batch ${args.join(' ')} labels its CSV`,
       async () => {
         const fixture = fixtures[test.fixture];
         const format = extname(test.fixture).slice(1);
         const page = await openPage();
         const {sheets, name, bytes} = await labelWorkbook(page, {path: fixture.path, ...test});
         await page.close();
         assert.deepEqual(
             sheets, [...fixture.formulas.keys()], 'the page offers every sheet, in order');
         assert.equal(name, `${basename(test.fixture, `.${format}`)}-labelled.${format}`);
         assert.ok(signatures[format](bytes), `the download is an .${format} file`);
         const folder = join(work, 'cases', String(index));
         mkdirSync(folder, {recursive: true});
         const written = join(folder, name);
         writeFileSync(written, bytes);

         // quorbel-batch on LibreOffice's CSV export of the original sheet.
         const result = run(batch, [...args, fixture.shown.get(test.sheet)]);
         assert.equal(result.status, 0, `quorbel-batch: ${result.stderr}`);
         const expected = parseCsv(result.stdout.toString());

         // What the page wrote, as LibreOffice shows it: the same sheets, and the chosen one as
         // quorbel-batch labelled it.
         const shown = await sheetsOf(written, join(folder, 'shown'), false);
         assert.deepEqual(
             [...shown.keys()], [...fixture.formulas.keys()],
             'every sheet is written back, named and in order');
         assert.deepEqual(trimmed(shown.get(test.sheet), expected), expected);
         for (const [sheet, path] of fixture.shown) {
           if (sheet === test.sheet) continue;
           const records = parseCsv(readFileSync(path, 'utf8'));
           assert.deepEqual(
               trimmed(shown.get(sheet), records), records, `the sheet ${sheet}, shown`);
         }

         // With the formulas: every other sheet as it was, and the chosen one its cells and
         // formulas, then the added fields.
         const formulas = await sheetsOf(written, join(folder, 'formulas'), true);
         for (const [sheet, records] of fixture.formulas) {
           const wanted = sheet !== test.sheet ?
               records :
               records.map((record, at) => [...record, ...expected[at].slice(record.length)]);
           assert.deepEqual(trimmed(formulas.get(sheet), wanted), wanted, `the sheet ${sheet}`);
         }
       });
  }
});
