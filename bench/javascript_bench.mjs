#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Times the npm package beside its floor, in one run: labels(names) and label(s) in a loop,
// against names.map((s) => s.length), over a million names that are each a string object of
// their own (decoded one by one, as when read from a file), drawn from two lists: the fixture's
// real names, whose endings all fit the package's cache, and a large list of distinct names
// made of the first half of one real name and the second half of another, whose last six
// characters vary as a customer list's do. Each run is repeated; the repetitions alternate in a
// new random order every round, so that a slow spell of the machine hits all of them alike, and
// the fastest and the median are reported. Also labels(names) with fold: true, which has no goal.
// Given more than one package folder (an earlier build's, say), each is run beside the others.
// Exits with 1 when a goal is missed (by the first package, on either list).
//
//   node bench/javascript_bench.mjs [--count N] [--repeat N] [--distinct N] [PACKAGE_DIR...]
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
    distinct: {type: 'string', default: '60000'},
    names: {type: 'string', default: join(root, 'tests', 'data', 'names.txt')},
  },
});
const packageDirs = (positionals.length > 0 ? positionals :
                                              [join(root, 'build', 'bench', 'javascript', 'package')])
                        .map((dir) => resolve(dir));
const count = Number(options.count);
const repeat = Number(options.repeat);
const distinct = Number(options.distinct);

const packages = [];
for (const dir of packageDirs) {
  packages.push(await import(pathToFileURL(join(dir, 'quorbel.node.mjs')).href));
}
v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

// The name list as text; "\xNN" stands for the byte NN. Only the well-formed names, since a
// string cannot hold the others.
const decoder = new TextDecoder();
const realSet = new Set(
    loadNameBytes(options.names)
        .filter((bytes) => Buffer.from(bytes.toString('utf8'), 'utf8').equals(bytes))
        .map((bytes) => decoder.decode(bytes)));
const real = [...realSet];

let state = 1;
const random = () => {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  return state / 2 ** 32;
};
const pick = (list) => list[Math.floor(random() * list.length)];

// Distinct names, none of them a real one: the first half of a real name (in characters), then
// the second half of another.
const characters = real.map((name) => Array.from(name));
const made = new Set();
while (made.size < distinct) {
  const first = pick(characters);
  const second = pick(characters);
  const name = first.slice(0, Math.ceil(first.length / 2)).join('') +
      second.slice(Math.floor(second.length / 2)).join('');
  if (!realSet.has(name)) made.add(name);
}
const lists = {small: real, large: [...made]};

// A fixed random order, and a new string object for every name: TextDecoder makes one each time.
const encoder = new TextEncoder();
const drawn = Object.fromEntries(Object.entries(lists).map(([kind, list]) => {
  const bytes = list.map((name) => encoder.encode(name));
  const names = Array.from({length: count}, () => decoder.decode(pick(bytes)));
  return [kind, {names, loop: names.slice()}];  // the same strings, for the loops
}));
const list = 'male,female,unknown';
const fold = {
  fold: true
};

const floor = 'floor: names.map((s) => s.length)';
const runs = {};
for (const [kind, {names, loop}] of Object.entries(drawn)) {
  runs[`${kind}: ${floor}`] = () => names.map((s) => s.length);
  packages.forEach((quorbel, p) => {
    const of = packages.length > 1 ? ` [${p + 1}]` : '';
    Object.assign(runs, {
      [`${kind}: labels(names)${of}`]: () => quorbel.labels(names),
      [`${kind}: labels(names, '${list}')${of}`]: () => quorbel.labels(names, list),
      [`${kind}: names.map((s) => label(s))${of}`]: () => loop.map((s) => quorbel.label(s)),
      [`${kind}: names.map((s) => label(s, '${list}'))${of}`]: () =>
          loop.map((s) => quorbel.label(s, list)),
      [`${kind}: labels(names, undefined, { fold: true })${of}`]: () =>
          quorbel.labels(names, undefined, fold),
    });
  });
}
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

const fastest = (t) => Math.min(...t);
const median = (t) => {
  const sorted = t.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const endings = (names) => new Set(names.map((s) => s.slice(-6))).size;
console.log(`${count.toLocaleString('en')} names, each a string object of its own, drawn from:`);
for (const [kind, names] of Object.entries(lists)) {
  console.log(
      `- ${kind}: ${names.length.toLocaleString('en')} distinct names, ` +
      `${endings(names).toLocaleString('en')} distinct last six characters`);
}
console.log(`  (${options.names}; large: halves of two of its names)`);
console.log(
    `node ${process.version}, ${packages.map((q, p) => `[${p + 1}] ${packageDirs[p]}`).join(', ')}`);
console.log(`fastest and median of ${repeat} (checksum ${sink})\n`);
console.log('| run | fastest | median | per name (fastest) | / floor (fastest) | / floor (median) |');
console.log('|---|---|---|---|---|---|');
for (const [label, t] of Object.entries(times)) {
  const kind = label.slice(0, label.indexOf(':'));
  const base = times[`${kind}: ${floor}`];
  console.log(
      `| \`${label}\` | ${fastest(t).toFixed(1)} ms | ${median(t).toFixed(1)} ms | ` +
      `${(fastest(t) / count * 1e6).toFixed(1)} ns | ${(fastest(t) / fastest(base)).toFixed(2)} | ` +
      `${(median(t) / median(base)).toFixed(2)} |`);
}
const of = packages.length > 1 ? ' [1]' : '';
const goals = [['labels(names)', 3], ['names.map((s) => label(s))', 4]];
let missed = false;
console.log();
for (const kind of Object.keys(lists)) {
  for (const [label, goal] of goals) {
    const ratio = fastest(times[`${kind}: ${label}${of}`]) / fastest(times[`${kind}: ${floor}`]);
    console.log(`${kind}: ${label} / floor: ${ratio.toFixed(2)} (goal: at most ${goal})`);
    missed ||= ratio > goal;
  }
}
process.exitCode = missed ? 1 : 0;
