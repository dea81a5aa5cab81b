// SPDX-License-Identifier: MIT
// LibreOffice, headless, for the workbook tests: CSV fixtures converted to .xlsx and .ods as
// LibreOffice writes them, and workbooks read back into CSV as LibreOffice reads them. Each
// office has a profile of its own (-env:UserInstallation) in the scratch folder, so that runs
// side by side never share one, and every conversion has a time limit.
//
// A workbook of several sheets, which --convert-to cannot make, is written through LibreOffice's
// own UNO bridge by soffice_workbook.py, with Debian's python3 and python3-uno.
//
// Environment: QUORBEL_SOFFICE, the program (default: soffice on PATH); QUORBEL_WEB_SCRATCH, as
// for browser.mjs.
import {spawn, spawnSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, rmSync, statSync} from 'node:fs';
import {basename, dirname, extname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {scratchFolder} from './browser.mjs';

export const sofficePackage = 'libreoffice-calc-nogui';
export const unoPackage = 'python3-uno';
const python = '/usr/bin/python3';
const workbookScript = join(dirname(fileURLToPath(import.meta.url)), 'soffice_workbook.py');

// Whether Debian's python3 has LibreOffice's UNO bridge, which workbooks of several sheets need.
export function unoInstalled() {
  return spawnSync(python, ['-c', 'import uno'], {stdio: 'ignore'}).status === 0;
}

// What a workbook test lacks, as one line of what to install, or null.
export function officeMissing() {
  if (sofficePath() === null) return `soffice was not found (install ${sofficePackage})`;
  if (!unoInstalled()) return `python3 cannot import uno (install ${unoPackage})`;
  return null;
}

// The program (QUORBEL_SOFFICE, or soffice on PATH), or null where it is not installed.
export function sofficePath() {
  const candidates = process.env.QUORBEL_SOFFICE ?
      [process.env.QUORBEL_SOFFICE] :
      (process.env.PATH ?? '').split(':').map((folder) => join(folder || '.', 'soffice'));
  for (const candidate of candidates) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // not there
    }
  }
  return null;
}

// The CSV filter's options, by position: separator ',' (44), quote '"' (34), UTF-8 (76), from
// line 1, standard column types, en-US (1033) so that '.' is the decimal point and ISO dates
// are dates whatever the machine's locale; quoted fields are not forced to text, dates and
// numbers are recognised, and a cell such as =B2*2 becomes a formula.
const csvImport = 'CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true';
// Written back as shown (a formula's value), or with the formulas themselves; `sheet`, the
// sheet's number from 1, makes LibreOffice name the file NAME-SHEET.csv, as it says.
export function csvExport({formulas, sheet}) {
  const options = `44,34,76,1,,1033,false,true,true,${formulas},false`;
  return `csv:Text - txt - csv (StarCalc):${options}${sheet === undefined ? '' : `,${sheet}`}`;
}

// Runs soffice in a process group of its own, which a time limit ends whole (soffice.bin runs
// under a launcher).
function runOffice(program, args, timeout) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
      // The decimal point and the messages do not follow the machine's locale.
      env: {...process.env, LC_ALL: 'C.UTF-8'},
    });
    let output = '';
    child.stdout.on('data', (data) => (output += data));
    child.stderr.on('data', (data) => (output += data));
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
      reject(new Error(`soffice ${args.join(' ')}: no result within ${timeout / 1000} s`));
    }, timeout);
    child.on('error', reject);
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({status, output});
    });
  });
}

// An office with a profile of its own; its conversions run one at a time.
export function startOffice({timeout = 120000} = {}) {
  const program = sofficePath();
  if (program === null) throw new Error(`soffice was not found (install ${sofficePackage})`);
  const home = mkdtempSync(join(scratchFolder(), 'quorbel-soffice-'));
  const profile = `-env:UserInstallation=file://${join(home, 'profile')}`;
  let queue = Promise.resolve();
  // One run at a time, since they share the profile.
  const queued = (work) => {
    const result = queue.then(work);
    queue = result.catch(() => {});
    return result;
  };
  // soffice may exit 0 without writing anything: the file itself says.
  const mustExist = (written, status, output) => {
    try {
      statSync(written);
    } catch {
      throw new Error(`soffice wrote no ${written} (status ${status}): ${output.trim()}`);
    }
  };
  // Converts `file` into `folder` with the filter `to`: the files written, by sheet name where
  // LibreOffice writes a file per sheet (and says so), else NAME.EXT under ''.
  const convertSheets = (file, to, folder, extension, extra = []) => queued(async () => {
    mkdirSync(folder, {recursive: true});
    const args = [
      '--headless', '--norestore', '--nolockcheck', profile, ...extra, '--convert-to', to,
      '--outdir', folder, file
    ];
    const {status, output} = await runOffice(program, args, timeout);
    const written = new Map([...output.matchAll(/^Writing sheet (.*) -> (.*)$/gm)].map(
        ([, sheet, path]) => [sheet, path]));
    if (written.size === 0)
      written.set('', join(folder, `${basename(file, extname(file))}.${extension}`));
    for (const path of written.values()) mustExist(path, status, output);
    return written;
  });
  // The same, for one file: the last one written.
  const convert = async (...args) => [...(await convertSheets(...args)).values()].at(-1);
  return {
    // A UTF-8 CSV file as a workbook: `format` is xlsx or ods.
    toWorkbook: (csv, format, folder) =>
        convert(csv, format, folder, format, [`--infilter=${csvImport}`]),
    // A workbook's sheet as UTF-8 CSV: its values as shown, or its formulas with `formulas`.
    toCsv: (workbook, folder, {formulas = false, sheet} = {}) =>
        convert(workbook, csvExport({formulas, sheet}), folder, 'csv'),
    // Every sheet of a workbook as UTF-8 CSV, in the workbook's order: sheet name -> file.
    toCsvSheets: (workbook, folder, {formulas = false} = {}) =>
        convertSheets(workbook, csvExport({formulas, sheet: -1}), folder, 'csv'),
    // A workbook of several sheets, `sheets` as [name, UTF-8 CSV file] in order, each imported
    // as toWorkbook imports one and its formulas entered once all sheets are there (so they may
    // refer to any sheet), written as `name`.xlsx and `name`.ods in `folder`: their paths.
    toWorkbooks: (sheets, folder, name) => queued(async () => {
      mkdirSync(folder, {recursive: true});
      const written = {xlsx: join(folder, `${name}.xlsx`), ods: join(folder, `${name}.ods`)};
      const {status, output} = await runOffice(
          python,
          [
            workbookScript, program, `file://${join(home, 'profile')}`, written.xlsx, written.ods,
            '--', ...sheets.map(([sheet, csv]) => `${sheet}=${csv}`)
          ],
          timeout);
      for (const path of Object.values(written)) mustExist(path, status, output);
      return written;
    }),
    close: () => rmSync(home, {recursive: true, force: true}),
  };
}

// The records of a CSV text (RFC 4180: quoted fields, doubled quotes, line ends inside quotes,
// CRLF or LF), as arrays of fields. A final line end ends the last record, not a new one.
export function parseCsv(text, delimiter = ',') {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  let at = 0;
  const endField = () => {
    record.push(field);
    field = '';
  };
  for (; at < text.length; ++at) {
    const char = text[at];
    if (quoted) {
      if (char !== '"') {
        field += char;
      } else if (text[at + 1] === '"') {
        field += '"';
        ++at;
      } else {
        quoted = false;
      }
    } else if (char === '"') {
      quoted = true;
    } else if (char === delimiter) {
      endField();
    } else if (char === '\n' || (char === '\r' && text[at + 1] === '\n')) {
      if (char === '\r') ++at;
      endField();
      records.push(record);
      record = [];
    } else {
      field += char;
    }
  }
  if (field !== '' || record.length > 0) {
    endField();
    records.push(record);
  }
  return records;
}

// A converter's record without the one empty field it may add at the end of a record that is
// otherwise `expected`.
export function withoutAddedField(record, expected) {
  return record.length === expected.length + 1 && record.at(-1) === '' ? record.slice(0, -1) :
                                                                         record;
}
