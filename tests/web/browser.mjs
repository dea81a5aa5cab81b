// SPDX-License-Identifier: MIT
// What the browser test and the page benchmark share: Debian's Chromium, headless, driven by
// puppeteer-core from the build folder (npm ci of this folder's lockfile); a static server for
// the page on 127.0.0.1; and a trap that every request for another origin ends in.
//
// Environment: QUORBEL_WEB_NODE_MODULES, the node_modules folder with puppeteer-core;
// QUORBEL_CHROMIUM, the browser (default: chromium on PATH).
import {spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {extname, join, normalize, sep} from 'node:path';

export function chromiumPath() {
  if (process.env.QUORBEL_CHROMIUM) return process.env.QUORBEL_CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(folder || '.', name);
      try {
        if (statSync(candidate).isFile()) return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  return null;
}

export function puppeteer() {
  const modules = process.env.QUORBEL_WEB_NODE_MODULES;
  if (!modules) throw new Error('QUORBEL_WEB_NODE_MODULES is not set');
  return createRequire(join(modules, 'index.js'))('puppeteer-core');
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.csv': 'text/csv',
};

// Serves the files of one folder, and nothing else, on 127.0.0.1; `requests` lists every
// path asked for.
export async function serveFolder(root) {
  const requests = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    requests.push(path);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    let body;
    try {
      if (!file.startsWith(root + sep)) throw new Error('outside the folder');
      body = readFileSync(file);
    } catch {
      response.writeHead(404, {'content-type': 'text/plain'}).end('not found\n');
      return;
    }
    response
        .writeHead(200, {
          'content-type': types[extname(file)] ?? 'application/octet-stream',
          'cache-control': 'no-store',
        })
        .end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A proxy on 127.0.0.1 that answers every request with 403 and lists it: the browser sends it
// all requests but those for 127.0.0.1 itself, so that nothing reaches any network.
export async function startTrap() {
  const caught = [];
  const server = createServer((request, response) => {
    caught.push(request.url);
    response.writeHead(403).end();
  });
  server.on('connect', (request, socket) => {
    caught.push(`CONNECT ${request.url}`);
    // The browser may reset the tunnel it was refused; unheard, that error would end the test.
    socket.on('error', () => {});
    socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${server.address().port}`,
    caught,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Headless Chromium with a profile and a home of its own, so that it leaves nothing behind.
export async function launchBrowser({trap, extraArguments = []}) {
  const executablePath = chromiumPath();
  if (executablePath === null) throw new Error('chromium was not found');
  const home = mkdtempSync(join(tmpdir(), 'quorbel-web-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${join(home, 'profile')}`,
    `--proxy-server=http://${trap.address}`,
    ...extraArguments,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer().launch({
    executablePath,
    headless: true,
    args,
    // puppeteer's own defaults would add flags of its choosing (and a profile of its own).
    ignoreDefaultArgs: true,
    pipe: true,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache')
    },
  });
  return {
    browser,
    home,
    close: async () => {
      await browser.close();
      rmSync(home, {recursive: true, force: true});
    },
  };
}

// Runs a built program on its arguments: its standard output as bytes.
export function run(program, args, options = {}) {
  const result = spawnSync(program, args, {maxBuffer: 1 << 30, ...options});
  if (result.error) throw result.error;
  return result;
}
