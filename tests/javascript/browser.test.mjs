// SPDX-License-Identifier: MIT
// The browser module in headless Chromium: a page served from a local server imports
// package/quorbel.mjs, labels the fixture names as strings and as bytes, and posts what it got
// back to the server. Chromium's profile, and the home folder it writes into, are a temporary
// folder of the test's own.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import http from 'node:http';
import {tmpdir} from 'node:os';
import {join, normalize} from 'node:path';
import {after, before, test} from 'node:test';

import {fixtureNames, labelsByPosition, libraryAnswers, utf8String} from './support.mjs';

const packageDir = process.env.QUORBEL_PACKAGE_DIR;
const chromium = process.env.QUORBEL_CHROMIUM;

const page = `<!doctype html>
<meta charset="utf-8">
<title>quorbel</title>
<script type="module">
  let answers;
  try {
    const { label, labels, scores, version } = await import('./package/quorbel.mjs');
    const names = await (await fetch('./names.json')).json();
    const bytes = names.bytes.map((hex) => new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16))));
    answers = JSON.stringify({
      version,
      strings: labels(names.strings),
      bytes: bytes.map((name) => label(name)),
      scores: names.strings.map((name) => Object.values(scores(name)).join(' ')),
      lists: [label('Otto', 'male,female'), label('Kirsten', ['M', 'F'])],
    });
  } catch (error) {
    answers = 'failed: ' + error;
  }
  await fetch('./answers', { method: 'POST', body: answers });
</script>
`;

const names = fixtureNames();
const strings = names.map(utf8String).filter((s) => s !== null);
const types = {
  '.html': 'text/html',
  '.json': 'application/json',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm'
};
const requests = [];
let server;
let home;
let answered;
const posted = new Promise((resolve) => {
  answered = resolve;
});

before(async () => {
  if (!chromium) return;
  home = mkdtempSync(join(tmpdir(), 'quorbel-chromium-'));
  const files = {
    '/page.html': page,
    '/names.json': JSON.stringify({
      strings,
      bytes: names.map((bytes) => Buffer.from(bytes).toString('hex')),
    }),
  };
  server = http.createServer((request, response) => {
    requests.push(request.url);
    if (request.method === 'POST' && request.url === '/answers') {
      let body = '';
      request.setEncoding('utf8');
      request.on('data', (data) => {
        body += data;
      });
      request.on('end', () => {
        response.writeHead(204).end();
        answered(body);
      });
      return;
    }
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
    response.writeHead(200, {'content-type': type}).end(body);
  });
  await new Promise((resolve) => {
    server.listen(0, '127.0.0.1', resolve);
  });
});

after(() => {
  server?.close();
  if (home) rmSync(home, {recursive: true, force: true});
});

// Chromium showing the page, until the page has posted its answers or a minute has passed.
async function answersFromChromium(url) {
  const browser = spawn(
      chromium,
      [
        '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions',
        `--user-data-dir=${join(home, 'profile')}`, url
      ],
      {
        env: {
          ...process.env,
          HOME: home,
          XDG_CONFIG_HOME: join(home, 'config'),
          XDG_CACHE_HOME: join(home, 'cache')
        },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
  let stderr = '';
  browser.stderr.on('data', (data) => {
    stderr += data;
  });
  const exited = new Promise((resolve) => {
    browser.on('close', resolve);
  });
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, 60000, null);
  });
  const answers = await Promise.race(
      [posted, late, exited.then(() => Promise.reject(new Error(`chromium ended: ${stderr}`)))]);
  clearTimeout(timer);
  browser.kill();
  await exited;
  assert.notEqual(answers, null, `no answers from the page within a minute: ${stderr}`);
  return answers;
}

test(
    'the browser module gives the library\'s answers in Chromium',
    {skip: !chromium && 'chromium was not found (install chromium)'}, async () => {
      const {port} = server.address();
      const text = await answersFromChromium(`http://127.0.0.1:${port}/page.html`);
      assert.ok(text.startsWith('{'), text);
      const answers = JSON.parse(text);

      const forStrings = libraryAnswers(strings.map((s) => new TextEncoder().encode(s)));
      const forBytes = libraryAnswers(names);
      assert.equal(
          answers.version, JSON.parse(readFileSync(join(packageDir, 'package.json'))).version);
      assert.deepEqual(answers.strings, forStrings.map(({position}) => labelsByPosition[position]));
      assert.deepEqual(answers.bytes, forBytes.map(({position}) => labelsByPosition[position]));
      assert.deepEqual(answers.scores, forStrings.map((a) => `${a.oestrogen} ${a.testosteron}`));
      assert.deepEqual(answers.lists, ['male', 'F']);
      // The module asks for nothing but quorbel.wasm beside it (the icon is the browser's own).
      assert.deepEqual(requests.filter((url) => url !== '/favicon.ico'), [
        '/page.html', '/package/quorbel.mjs', '/package/quorbel.wasm', '/names.json', '/answers'
      ]);
    });
