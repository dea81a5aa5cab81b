// SPDX-License-Identifier: MIT
// soffice.mjs against the real LibreOffice: spreadsheet.csv (non-ASCII names, a name with a line
// end, empty cells, numbers, dates and a formula column) converted to .xlsx and .ods and read
// back into CSV gives the same values, the formulas as formulas and, as shown, their results; and
// a workbook of two sheets (spreadsheet.csv, then guests.csv, whose formulas refer to the first
// sheet) comes back with both sheets, named, in order, its formulas referring across them.
// Run directly (node, not node --test), so that a missing soffice is a skip: exit 77 and one
// line. Environment: QUORBEL_SOFFICE, QUORBEL_WEB_SCRATCH.
import assert from 'node:assert/strict';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {after, before, describe, it} from 'node:test';
import {fileURLToPath} from 'node:url';

import {scratchFolder} from './browser.mjs';
import {officeMissing, parseCsv, startOffice, withoutAddedField} from './soffice.mjs';

const missing = officeMissing();
if (missing !== null) {
  console.log(`web.libreoffice_round_trip: skipped: ${missing}`);
  process.exit(77);
}

const here = dirname(fileURLToPath(import.meta.url));
const fixture = join(here, 'spreadsheet.csv');
const source = parseCsv(readFileSync(fixture, 'utf8'));
const guestsFixture = join(here, 'guests.csv');
const guests = parseCsv(readFileSync(guestsFixture, 'utf8'));
const work = mkdtempSync(join(scratchFolder(), 'quorbel-libreoffice-test-'));
let office;

before(() => {
  office = startOffice();
});
after(() => {
  office?.close();
  rmSync(work, {recursive: true, force: true});
});

// A CSV file that LibreOffice wrote, each record as the source's, less an added empty field.
function readBack(path, records = source) {
  return parseCsv(readFileSync(path, 'utf8'))
      .map((record, index) => withoutAddedField(record, records[index] ?? []));
}

// The first bytes that say what a file is: a zip (both formats are), and for OpenDocument its
// uncompressed mimetype entry first.
const signatures = {
  xlsx: (bytes) => bytes.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')),
  ods: (bytes) => bytes.subarray(30, 84).toString('latin1') ===
      'mimetypeapplication/vnd.oasis.opendocument.spreadsheet',
};

describe('a CSV fixture through LibreOffice', () => {
  assert.ok(
      source.length === 8 && source.every((record) => record.length === 7),
      'the fixture is read as 8 records of 7 fields');
  for (const format of ['xlsx', 'ods']) {
    it(`comes back from .${format} with the same values and live formulas`, async () => {
      const folder = join(work, format);
      const workbook = await office.toWorkbook(fixture, format, folder);
      assert.ok(signatures[format](readFileSync(workbook)), `${workbook} is an .${format} file`);

      // With its formulas: every cell as the source holds it.
      const formulas = await office.toCsv(workbook, join(folder, 'formulas'), {formulas: true});
      assert.deepEqual(readBack(formulas), source);

      // As shown: the same, but for the formula column, which holds the results (an empty
      // count is 0), so the cells were formulas and not text.
      // The sheet named, as the workbook tests will name it.
      const shown = await office.toCsv(workbook, join(folder, 'shown'), {sheet: 1});
      const results = source.map(
          (record, index) =>
              index === 0 ? record : [...record.slice(0, 6), String(2 * Number(record[3]))]);
      assert.deepEqual(readBack(shown), results);
    });
  }
});

describe('a workbook of two sheets through LibreOffice', () => {
  assert.ok(
      guests.length === 8 && guests.every((record) => record.length === 4),
      'the second sheet\'s fixture is read as 8 records of 4 fields');
  let workbooks;
  before(async () => {
    workbooks = await office.toWorkbooks(
        [['Kunden', fixture], ['Gäste', guestsFixture]], join(work, 'two'), 'zwei');
  });
  for (const format of ['xlsx', 'ods']) {
    it(`keeps both sheets in .${format}, their formulas referring across them`, async () => {
      const workbook = workbooks[format];
      assert.ok(signatures[format](readFileSync(workbook)), `${workbook} is an .${format} file`);
      const folder = join(work, `two-${format}`);
      const formulas =
          await office.toCsvSheets(workbook, join(folder, 'formulas'), {formulas: true});
      assert.deepEqual([...formulas.keys()], ['Kunden', 'Gäste']);
      assert.deepEqual(readBack(formulas.get('Kunden')), source);
      assert.deepEqual(readBack(formulas.get('Gäste'), guests), guests);

      // As shown: the first sheet's name and three times its count, row by row (an empty
      // cell's reference shows 0).
      const shown = await office.toCsvSheets(workbook, join(folder, 'shown'));
      const results = guests.map((record, index) => index === 0 ? record : [
        ...record.slice(0, 2), source[index][0] || '0', String(3 * Number(source[index][3]))
      ]);
      assert.deepEqual(readBack(shown.get('Gäste'), guests), results);
    });
  }
});

describe('the helper', () => {
  it('says what failed when LibreOffice cannot read a file', async () => {
    await assert.rejects(
        office.toCsv(join(work, 'no such file.xlsx'), join(work, 'none')),
        /soffice wrote no .*no such file\.csv/);
  });

  it('reads CSV as RFC 4180 has it', () => {
    assert.deepEqual(parseCsv('a,"b ""c""",\r\n"d\ne",f\n'), [['a', 'b "c"', ''], ['d\ne', 'f']]);
    assert.deepEqual(parseCsv('a,b'), [['a', 'b']]);
    assert.deepEqual(withoutAddedField(['a', 'b', ''], ['a', 'b']), ['a', 'b']);
    assert.deepEqual(withoutAddedField(['a', ''], ['a', '']), ['a', '']);
  });
});
