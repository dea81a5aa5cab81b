#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Times the npm package beside its floor, in one run: labels(names) and label(s) in a loop,
// against names.map((s) => s.length), over a million names that are each a string object of
// their own (decoded one by one, as when read from a file). Each figure is the fastest of the
// repetitions, which alternate in a new random order every round so that a slow spell of the
// machine hits all of them alike. Also labels(names) with fold: true, which has no goal. Exits with
// 1 when a goal is missed.
//
//   node bench/javascript_bench.mjs [--count N] [--repeat N] [PACKAGE_DIR]
//
// PACKAGE_DIR is the built package folder (build/bench/javascript/package by default).

import {dirname, join, resolve} from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {parseArgs} from 'node:util';
import v8 from 'node:v8';
import vm from 'node:vm';

import {loadNameBytes} from '../tests/support/names.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const {values: options, positionals} = parseArgs({
  allowPositionals: true,
  options: {
    count: {type: 'string', default: '1000000'},
    repeat: {type: 'string', default: '15'},
    names: {type: 'string', default: join(root, 'tests', 'data', 'names.txt')},
  },
});
const packageDir = resolve(positionals[0] ?? join(root, 'build', 'bench', 'javascript', 'package'));
const count = Number(options.count);
const repeat = Number(options.repeat);

const quorbel = await import(pathToFileURL(join(packageDir, 'quorbel.node.mjs')).href);
v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

// The name list as bytes; "\xNN" stands for the byte NN. Only the well-formed names, since a
// string cannot hold the others.
const listed = loadNameBytes(options.names)
                   .filter((bytes) => Buffer.from(bytes.toString('utf8'), 'utf8').equals(bytes));

let state = 1;
const random = () => {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  return state / 2 ** 32;
};
// A fixed random order, and a new string object for every name: TextDecoder makes one each time.
const decoder = new TextDecoder();
const names =
    Array.from({length: count}, () => decoder.decode(listed[Math.floor(random() * listed.length)]));
const loop = names.slice();  // the same strings, for the loops
const list = 'male,female,unknown';

const runs = {
  'floor: names.map((s) => s.length)': () => names.map((s) => s.length),
  'labels(names)': () => quorbel.labels(names),
  [`labels(names, '${list}')`]: () => quorbel.labels(names, list),
  'names.map((s) => label(s))': () => loop.map((s) => quorbel.label(s)),
  [`names.map((s) => label(s, '${list}'))`]: () => loop.map((s) => quorbel.label(s, list)),
};
const fold = {
  fold: true
};
runs['labels(names, undefined, { fold: true })'] = () => quorbel.labels(names, undefined, fold);
const floor = Object.keys(runs)[0];
const times = Object.fromEntries(Object.keys(runs).map((label) => [label, []]));
let sink = 0;
for (let round = 0; round < repeat; round++) {
  const order = Object.keys(runs).sort(() => random() - 0.5);
  for (const label of order) {
    gc();
    const start = process.hrtime.bigint();
    sink += runs[label]().length;
    times[label].push(Number(process.hrtime.bigint() - start) / 1e6);
  }
}

const best = Object.fromEntries(Object.entries(times).map(([label, t]) => [label, Math.min(...t)]));
console.log(
    `${count.toLocaleString('en')} names (${listed.length} distinct, each a string ` +
    `object of its own) from ${options.names}`);
console.log(
    `node ${process.version}, quorbel ${quorbel.version}, fastest of ${repeat} ` +
    `(checksum ${sink})\n`);
console.log('| run | fastest | per name | / floor |');
console.log('|---|---|---|---|');
for (const [label, ms] of Object.entries(best)) {
  console.log(
      `| \`${label}\` | ${ms.toFixed(1)} ms | ${(ms / count * 1e6).toFixed(1)} ns | ` +
      `${(ms / best[floor]).toFixed(2)} |`);
}
const goals = [['labels(names)', 3], ['names.map((s) => label(s))', 4]];
let missed = false;
console.log();
for (const [label, goal] of goals) {
  const ratio = best[label] / best[floor];
  console.log(`${label} / floor: ${ratio.toFixed(2)} (goal: at most ${goal})`);
  missed ||= ratio > goal;
}
process.exitCode = missed ? 1 : 0;
