// SPDX-License-Identifier: MIT
// The browser module in headless Chromium: a page served from a local server imports
// package/quorbel.mjs, labels the fixture names as strings and as bytes, and writes what it got
// into itself, which Chromium prints (--dump-dom). Chromium's profile, and the home folder it
// writes into, are a temporary folder of the test's own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import { fixtureNames, labelsByPosition, libraryAnswers, utf8String } from './support.mjs';

const packageDir = process.env.QUORBEL_PACKAGE_DIR;
const chromium = process.env.QUORBEL_CHROMIUM;

const page = `<!doctype html>
<meta charset="utf-8">
<title>quorbel</title>
<pre id="answers">not run</pre>
<script type="module">
  const out = document.getElementById('answers');
  try {
    const { label, labels, scores, version } = await import('./package/quorbel.mjs');
    const names = await (await fetch('./names.json')).json();
    const bytes = names.bytes.map((hex) => new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16))));
    out.textContent = JSON.stringify({
      version,
      strings: labels(names.strings),
      bytes: bytes.map((name) => label(name)),
      scores: names.strings.map((name) => Object.values(scores(name)).join(' ')),
      lists: [label('Otto', 'male,female'), label('Kirsten', ['M', 'F'])],
    });
  } catch (error) {
    out.textContent = 'failed: ' + error;
  }
</script>
`;

const names = fixtureNames();
const strings = names.map(utf8String).filter((s) => s !== null);
const types = { '.html': 'text/html', '.json': 'application/json', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm' };
const requests = [];
let server;
let home;

before(async () => {
  if (!chromium) return;
  home = mkdtempSync(join(tmpdir(), 'quorbel-chromium-'));
  const files = {
    '/page.html': page,
    '/names.json': JSON.stringify({
      strings, bytes: names.map((bytes) => Buffer.from(bytes).toString('hex')),
    }),
  };
  server = http.createServer((request, response) => {
    requests.push(request.url);
    let body = files[request.url];
    if (body === undefined && request.url.startsWith('/package/')) {
      try {
        body = readFileSync(join(packageDir, normalize(request.url.slice('/package/'.length))));
      } catch {
        body = undefined;
      }
    }
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    const type = types[request.url.slice(request.url.lastIndexOf('.'))] ?? 'text/plain';
    response.writeHead(200, { 'content-type': type }).end(body);
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
});

after(() => {
  server?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

function dumpDom(url) {
  return new Promise((resolve, reject) => {
    const browser = spawn(chromium, ['--headless', '--no-sandbox', '--disable-gpu',
      '--no-first-run', '--disable-extensions', `--user-data-dir=${join(home, 'profile')}`,
      '--virtual-time-budget=20000', '--dump-dom', url], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache') },
      stdio: ['ignore', 'pipe', 'pipe'], timeout: 120000,
    });
    let stdout = '';
    let stderr = '';
    browser.stdout.on('data', (data) => { stdout += data; });
    browser.stderr.on('data', (data) => { stderr += data; });
    browser.on('error', reject);
    browser.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

test('the browser module gives the library\'s answers in Chromium',
  { skip: !chromium && 'chromium was not found (install chromium)' }, async () => {
    const { port } = server.address();
    const run = await dumpDom(`http://127.0.0.1:${port}/page.html`);
    assert.equal(run.status, 0, run.stderr);
    const shown = /<pre id="answers">([^<]*)<\/pre>/.exec(run.stdout);
    assert.ok(shown, run.stdout);
    const text = shown[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
    assert.ok(text.startsWith('{'), text);
    const answers = JSON.parse(text);

    const forStrings = libraryAnswers(strings.map((s) => new TextEncoder().encode(s)));
    const forBytes = libraryAnswers(names);
    assert.equal(answers.version, JSON.parse(readFileSync(join(packageDir, 'package.json'))).version);
    assert.deepEqual(answers.strings, forStrings.map(({ position }) => labelsByPosition[position]));
    assert.deepEqual(answers.bytes, forBytes.map(({ position }) => labelsByPosition[position]));
    assert.deepEqual(answers.scores, forStrings.map((a) => `${a.oestrogen} ${a.testosteron}`));
    assert.deepEqual(answers.lists, ['male', 'F']);
    // The module asks for nothing but quorbel.wasm beside it (the icon is the browser's own).
    assert.deepEqual(requests.filter((url) => url !== '/favicon.ico'),
      ['/page.html', '/package/quorbel.mjs', '/package/quorbel.wasm', '/names.json']);
  });
