// SPDX-License-Identifier: MIT
// What the suites share: the library's answers through quorbel_js_answers, and the fixture names.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';

import {loadNameBytes} from '../support/names.mjs';

export const labelsByPosition = ['m', 'w', 'n'];

// The library's answers for names given as bytes, folded with { fold: true }:
// [{oestrogen, testosteron, position}].
export function libraryAnswers(names, {fold = false} = {}) {
  const input = names.map((bytes) => Buffer.from(bytes).toString('hex')).join('\n');
  const run = spawnSync(process.env.QUORBEL_ANSWERS, fold ? ['--fold'] : [], {
    input: `${input}\n`,
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.trimEnd().split('\n');
  assert.equal(lines.length, names.length);
  return lines.map((line) => {
    const [oestrogen, testosteron, position] = line.split(' ').map(Number);
    return {oestrogen, testosteron, position};
  });
}

// The names of tests/data/names.txt as bytes; "\xNN" there stands for the byte NN.
export function fixtureNames() {
  return loadNameBytes(process.env.QUORBEL_NAMES).map((bytes) => new Uint8Array(bytes));
}

// The text that well-formed UTF-8 stands for, or null.
export function utf8String(bytes) {
  try {
    return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  } catch {
    return null;
  }
}
