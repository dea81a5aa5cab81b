// SPDX-License-Identifier: MIT
// The page's workbook benchmark, LibreOffice's side: a workbook of 1,000,000 rows x 5 columns
// (Nr, Vorname, Ort, Betrag, Geboren; the names drawn from tests/data/names.txt with a fixed seed)
// as LibreOffice itself writes it (soffice --convert-to xlsx from a CSV file of the same rows: its
// sheet XML, shared strings, styles, and the empty styled rows it adds below the data), and what
// the page is judged against: the time of `soffice --headless --convert-to csv` on it, best of a
// few runs. web_bench.mjs prints it beside the page's own time for reading, labelling and writing
// back the same workbook; alone, this prints LibreOffice's figures:
//   node bench/web_workbook.mjs [FOLDER]   (QUORBEL_WEB_BENCH_WORKBOOK_ROWS, default 10^6)
// The workbook is kept in FOLDER (default: the system's temporary folder) under a name that
// holds the row count and the generator's version, and made again only when it is missing.
import {isUtf8} from 'node:buffer';
import {spawnSync} from 'node:child_process';
import {closeSync, existsSync, mkdirSync, openSync, readSync, renameSync, rmSync, statSync, writeSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, dirname, extname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {loadNameBytes} from '../tests/support/names.mjs';
import {csvExport, sofficePath, startOffice} from '../tests/web/soffice.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// Made again when the rows it writes change.
const generatorVersion = 2;
// The names' column, which the page chooses by itself.
export const workbookColumn = 'Vorname';

// The fixture's names that a sheet can hold as they are: well-formed UTF-8 without control
// characters (XML has none of most of them) or line ends.
function sheetNames() {
  return loadNameBytes(join(here, '../tests/data/names.txt'))
      .filter((name) => isUtf8(name))
      .map((name) => name.toString('utf8'))
      .filter((name) => !/[\u0000-\u001f\u007f]/.test(name));
}

// A CSV file of `rows` rows of five columns, quoted where RFC 4180 needs it.
function writeCsv(path, rows) {
  let seed = 20270102;
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let value = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    value = (value + Math.imul(value ^ (value >>> 7), 61 | value)) ^ value;
    return ((value ^ (value >>> 14)) >>> 0) / 4294967296;
  };
  const names =
      sheetNames().map((name) => (/[",]/.test(name) ? `"${name.replaceAll('"', '""')}"` : name));
  const cities = ['Köln', 'Wien', 'Bern', 'Łódź', 'Málaga', 'Saint-Denis', 'Zürich'];
  const fd = openSync(path, 'w');
  let block = 'Nr,Vorname,Ort,Betrag,Geboren\n';
  for (let row = 1; row <= rows; ++row) {
    const name = names[Math.floor(random() * names.length)];
    const city = cities[Math.floor(random() * cities.length)];
    const amount = (Math.floor(random() * 1000000) / 100).toFixed(2);
    const day = new Date(Date.UTC(1950, 0, 1) + Math.floor(random() * 27000) * 86400000);
    block += `${row},${name},${city},${amount},${day.toISOString().slice(0, 10)}\n`;
    if (block.length >= 1 << 20) {
      writeSync(fd, block);
      block = '';
    }
  }
  writeSync(fd, block);
  closeSync(fd);
}

// The workbook of `rows` rows in `folder`, made by LibreOffice from the CSV file unless it is
// there already: its path.
export async function benchWorkbook(folder, rows) {
  mkdirSync(folder, {recursive: true});
  const path = join(folder, `workbook-${rows}-v${generatorVersion}.xlsx`);
  if (existsSync(path)) return path;
  const work = join(folder, `workbook-${process.pid}`);
  mkdirSync(work, {recursive: true});
  const office = startOffice({timeout: 900000});
  try {
    const csv = join(work, 'workbook.csv');
    writeCsv(csv, rows);
    renameSync(await office.toWorkbook(csv, 'xlsx', work), path);
  } finally {
    office.close();
    rmSync(work, {recursive: true, force: true});
  }
  return path;
}

// The entries of a zip file from its central directory: name -> {compressed, size}.
export function zipEntries(path) {
  const fd = openSync(path, 'r');
  try {
    const fileSize = statSync(path).size;
    const tailSize = Math.min(fileSize, 65557);
    const tail = Buffer.alloc(tailSize);
    readSync(fd, tail, 0, tailSize, fileSize - tailSize);
    const end = tail.lastIndexOf(Buffer.from('PK\x05\x06', 'latin1'));
    if (end < 0) throw new Error(`${path} is not a zip file`);
    const count = tail.readUInt16LE(end + 10);
    const directory = Buffer.alloc(tail.readUInt32LE(end + 12));
    readSync(fd, directory, 0, directory.length, tail.readUInt32LE(end + 16));
    const entries = new Map();
    for (let at = 0, index = 0; index < count; ++index) {
      const nameLength = directory.readUInt16LE(at + 28);
      const name = directory.toString('utf8', at + 46, at + 46 + nameLength);
      entries.set(name, {
        compressed: directory.readUInt32LE(at + 20),
        size: directory.readUInt32LE(at + 24),
      });
      at += 46 + nameLength + directory.readUInt16LE(at + 30) + directory.readUInt16LE(at + 32);
    }
    return entries;
  } finally {
    closeSync(fd);
  }
}

// What LibreOffice takes to read the workbook and write its sheet as CSV, a whole run of
// `soffice --headless --convert-to csv` as a user would start it, best of `repetitions` (a
// profile of its own, made before the first timed run), with the filter options that make it
// write UTF-8 (left alone it writes ISO-8859-1) as the tests' toCsv does: the seconds, and the
// CSV file it wrote in `folder`, for checking the page's output against.
export function sofficeCsvSeconds(workbook, folder, repetitions = 3) {
  const program = sofficePath();
  if (program === null) throw new Error('soffice was not found (install libreoffice-calc-nogui)');
  const home = join(folder, `soffice-${process.pid}`);
  const profile = `-env:UserInstallation=file://${join(home, 'profile')}`;
  const csv = join(folder, `${basename(workbook, extname(workbook))}.csv`);
  const convert = () => {
    rmSync(csv, {force: true});
    const started = process.hrtime.bigint();
    const result = spawnSync(
        program,
        [
          '--headless', '--norestore', '--nolockcheck', profile, '--convert-to',
          csvExport({formulas: false}), '--outdir', folder, workbook
        ],
        {env: {...process.env, LC_ALL: 'C.UTF-8'}, stdio: ['ignore', 'pipe', 'pipe']});
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (result.status !== 0 || !existsSync(csv))
      throw new Error(`soffice --convert-to csv failed: ${result.stdout}${result.stderr}`);
    return seconds;
  };
  try {
    // The first run of a new profile also writes the profile.
    spawnSync(
        program, ['--headless', '--norestore', profile, '--terminate_after_init'],
        {stdio: 'ignore'});
    let best = Infinity;
    for (let run = 0; run < repetitions; ++run) best = Math.min(best, convert());
    return {seconds: best, csv};
  } finally {
    rmSync(home, {recursive: true, force: true});
  }
}

// Alone: LibreOffice's figures.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const rows = Number(process.env.QUORBEL_WEB_BENCH_WORKBOOK_ROWS ?? 1_000_000);
  const folder = process.argv[2] ?? join(tmpdir(), 'quorbel-web-bench-workbook');
  const started = Date.now();
  const workbook = await benchWorkbook(folder, rows);
  const made = (Date.now() - started) / 1000;
  const sheet = zipEntries(workbook).get('xl/worksheets/sheet1.xml');
  console.log(
      `workbook: ${rows} rows x 5 columns, ${(statSync(workbook).size / 1e6).toFixed(1)} MB ` +
      `(its sheet's XML ${(sheet.size / 1e6).toFixed(1)} MB), ready in ${made.toFixed(1)} s`);
  const {seconds, csv} = sofficeCsvSeconds(workbook, folder);
  rmSync(csv);
  console.log(`soffice --headless --convert-to csv: ${seconds.toFixed(2)} s (best of 3)`);
}
