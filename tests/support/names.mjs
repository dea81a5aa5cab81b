// SPDX-License-Identifier: MIT
// The shared name list for the JavaScript tests and benchmarks: every line of
// tests/data/names.txt as the bytes it stands for ("\xNN" is the byte NN).
import {readFileSync} from 'node:fs';

export function loadNameBytes(path) {
  return readFileSync(path, 'latin1')
      .split('\n')
      .filter((line) => line !== '')
      .map(
          (line) => Buffer.from(
              line.replace(
                  /\\x([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16))),
              'latin1'));
}
