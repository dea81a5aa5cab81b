// SPDX-License-Identifier: MIT
// The packed tarball as a user gets it: installed with npm, offline, into a fresh project, and
// used at once with require, with import and from TypeScript.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdirSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {before, test} from 'node:test';

const tarball = process.env.QUORBEL_TARBALL;
const project = process.env.QUORBEL_SCRATCH;
const npm = process.env.QUORBEL_NPM;
const tsc = process.env.QUORBEL_TSC;
assert.ok(
    tarball && project && npm, 'QUORBEL_TARBALL, QUORBEL_SCRATCH and QUORBEL_NPM must be set');

function run(program, args) { return spawnSync(program, args, {cwd: project, encoding: 'utf8'}); }

function assertRun(result, stdout) {
  assert.deepEqual(
      {status: result.status, stderr: result.stderr, stdout: result.stdout},
      {status: 0, stderr: '', stdout});
}

before(() => {
  rmSync(project, {recursive: true, force: true});
  mkdirSync(project, {recursive: true});
  writeFileSync(
      join(project, 'package.json'),
      `${JSON.stringify({name: 'consumer', version: '1.0.0', private: true}, null, 2)}\n`);
  const install =
      run(npm, ['install', '--offline', '--no-audit', '--no-fund', '--silent', tarball]);
  assert.equal(install.status, 0, install.stderr);
});

test('the package is installed with no dependencies, and only its own files', () => {
  assert.deepEqual(
      readdirSync(join(project, 'node_modules')).filter((f) => f[0] !== '.'), ['quorbel']);
  assert.deepEqual(readdirSync(join(project, 'node_modules', 'quorbel')).sort(), [
    'LICENSE', 'README.md', 'package.json', 'quorbel.cjs', 'quorbel.d.ts', 'quorbel.mjs',
    'quorbel.node.mjs', 'quorbel.wasm'
  ]);
});

const use = 'console.log(label("Kirsten"), label("Otto", "male,female"), ' +
    'labels(["Alex", null, Buffer.from("Bj\\u00f6rn")]).join(" "), scores("Kirsten").oestrogen)';
const output = 'w male n  m 6\n';

test('require("quorbel")', () => {
  writeFileSync(
      join(project, 'use.cjs'), `const { label, labels, scores } = require('quorbel');\n${use};\n`);
  assertRun(run(process.execPath, ['use.cjs']), output);
});

test('import from "quorbel"', () => {
  writeFileSync(
      join(project, 'use.mjs'), `import { label, labels, scores } from 'quorbel';\n${use};\n`);
  assertRun(run(process.execPath, ['use.mjs']), output);
});

test(
    'the declarations type a TypeScript program, as a module and as CommonJS',
    {skip: !tsc && 'tsc was not found (install node-typescript)'}, () => {
      const program = [
        'import { label, labels, scores, version, type Scores, type LabelList, type Options } from \'quorbel\';',
        'const list: LabelList = [\'male\', \'female\'];',
        'const one: string = label(new Uint8Array([0x41]), list);',
        'const maybe: string | null = label(Math.random() < 2 ? \'Otto\' : null);',
        'const many: (string | null)[] = labels(new Set([\'Anna\', null]), \'a,b,c\');',
        'const both: Scores | null = scores(\'Kirsten\');',
        'const options: Options = { fold: false };',
        'const folded: string = label(\'Otto\', undefined, options);',
        'export const all = [one, maybe, many, both, folded, version.length];',
        '',
      ].join('\n');
      writeFileSync(join(project, 'use.mts'), program);
      writeFileSync(join(project, 'use.cts'), program);
      writeFileSync(
          join(project, 'wrong.mts'),
          'import { label, scores } from \'quorbel\';\nexport const n: number = label(\'Otto\');\n' +
              'export const s = scores(42);\nexport const f = label(\'Otto\', \'a,b\', { fold: \'yes\' });\n');
      const options = [
        '--noEmit', '--strict', '--target', 'es2020', '--module', 'node16', '--moduleResolution',
        'node16'
      ];
      assertRun(run(tsc, [...options, 'use.mts', 'use.cts']), '');
      const wrong = run(tsc, [...options, 'wrong.mts']);
      assert.equal(wrong.status, 2, wrong.stdout);
      assert.match(
          wrong.stdout,
          /wrong\.mts\(2,14\): error TS2322: Type 'string' is not assignable to type 'number'/);
      assert.match(wrong.stdout, /wrong\.mts\(3,25\): error TS2769: No overload matches this call/);
      assert.match(wrong.stdout, /wrong\.mts\(4,41\): error TS2769: No overload matches this call/);
    });
