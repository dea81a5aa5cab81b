// SPDX-License-Identifier: MIT
// What the browser test and the page benchmark share: Debian's Chromium or Firefox ESR, headless,
// driven by puppeteer-core from the build folder (npm ci of this folder's lockfile), Chromium
// over its own protocol and Firefox over WebDriver BiDi; downloads into a folder, read the same
// way in both; a static server for the page on 127.0.0.1; and a trap that every request for
// another origin ends in.
//
// Environment: QUORBEL_WEB_NODE_MODULES, the node_modules folder with puppeteer-core;
// QUORBEL_WEB_BROWSER, chromium (the default) or firefox; QUORBEL_CHROMIUM or QUORBEL_FIREFOX,
// that browser's program (default: chromium, or firefox-esr, on PATH); QUORBEL_WEB_SCRATCH, the
// folder that the browser's profile, home and downloads go in (default: the system's temporary
// folder).
import {spawnSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {extname, join, normalize, sep} from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';

// Each browser the test runs in: the variable that names its program, the programs looked for
// on PATH, and the Debian package to install.
export const browsers = {
  chromium: {
    variable: 'QUORBEL_CHROMIUM',
    programs: ['chromium', 'chromium-browser'],
    package: 'chromium'
  },
  firefox:
      {variable: 'QUORBEL_FIREFOX', programs: ['firefox-esr', 'firefox'], package: 'firefox-esr'},
};

// The browser the run asked for.
export function browserName() {
  const name = process.env.QUORBEL_WEB_BROWSER || 'chromium';
  if (!Object.hasOwn(browsers, name))
    throw new Error(`QUORBEL_WEB_BROWSER is ${name}: it should be chromium or firefox`);
  return name;
}

// The program of a browser, or null where it is not installed.
export function browserPath(name = browserName()) {
  const {variable, programs} = browsers[name];
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH ?? '').split(':')) {
    for (const program of programs) {
      const candidate = join(folder || '.', program);
      try {
        if (statSync(candidate).isFile()) return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  return null;
}

// Where a run's files go: the build folder's, when the test gives one.
export function scratchFolder() {
  const folder = process.env.QUORBEL_WEB_SCRATCH || tmpdir();
  mkdirSync(folder, {recursive: true});
  return folder;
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

function chromiumOptions(home, trap, extraArguments) {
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
  return {
    args,
    // puppeteer's own defaults would add flags of its choosing (and a profile of its own).
    ignoreDefaultArgs: true,
    pipe: true,
  };
}

function firefoxOptions(home, trap, extraArguments) {
  const [host, port] = trap.address.split(':');
  return {
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    // A fresh profile, which puppeteer fills with its preferences for automation (no updates,
    // no reporting, no first-run pages) and these.
    userDataDir: join(home, 'profile'),
    args: extraArguments,
    extraPrefsFirefox: {
      // Every request but those for 127.0.0.1 itself goes to the trap.
      'network.proxy.type': 1,
      'network.proxy.http': host,
      'network.proxy.http_port': Number(port),
      'network.proxy.ssl': host,
      'network.proxy.ssl_port': Number(port),
      'network.proxy.no_proxies_on': '',
      'network.proxy.allow_hijacking_localhost': false,
      // No DNS over HTTPS, and none of the checks that Firefox makes of its own.
      'network.trr.mode': 5,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'network.dns.disablePrefetch': true,
      'network.prefetch-next': false,
      'dom.push.connection.enabled': false,
      'browser.region.network.url': '',
      'toolkit.telemetry.enabled': false,
      // The page's Copy labels is read back with navigator.clipboard.readText(), which Firefox
      // otherwise answers only after a paste prompt; Chromium's is a permission (grantClipboard).
      'dom.events.testing.asyncClipboard': true,
      // A download is saved without asking, into the folder that the context names.
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.alwaysOpenPanel': false,
    },
  };
}

// A headless browser (QUORBEL_WEB_BROWSER's, or `name`) with a profile and a home of its own in
// the scratch folder, so that it leaves nothing behind. Its pages (newPage) save downloads into
// a folder of its own, which nextDownload reads.
export async function launchBrowser({trap, extraArguments = [], name = browserName()}) {
  const executablePath = browserPath(name);
  if (executablePath === null) throw new Error(`${name} was not found`);
  const home = mkdtempSync(join(scratchFolder(), `quorbel-web-${name}-`));
  const downloadPath = join(home, 'downloads');
  mkdirSync(downloadPath);
  const options = name === 'firefox' ? firefoxOptions(home, trap, extraArguments) :
                                       chromiumOptions(home, trap, extraArguments);
  const browser = await puppeteer().launch({
    executablePath,
    headless: true,
    ...options,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
    },
  });
  // Both protocols set a context's download folder (Browser.setDownloadBehavior,
  // browser.setDownloadBehavior); the default context has no such option.
  const context =
      await browser.createBrowserContext({downloadBehavior: {policy: 'allow', downloadPath}});
  return {
    name,
    browser,
    home,
    newPage: () => context.newPage(),
    nextDownload: () => nextDownload(downloadPath),
    // Lets the page at `origin` read the clipboard back, as each browser allows it.
    grantClipboard: (origin) => name === 'firefox' ?
        Promise.resolve() :
        context.overridePermissions(
            origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']),
    close: async () => {
      await browser.close();
      rmSync(home, {recursive: true, force: true});
    },
  };
}

// The name and bytes of the next file saved into `folder`, once awaited: the file is then removed,
// so that the next download of the same name keeps it. Only an awaited one looks, so that one
// left unawaited (a case that ends before its download) takes no later case's file. A file is
// done when no partial file is left (Chromium's .crdownload; Firefox's .part, which it keeps
// beside an empty file of the final name) and its size holds between two looks.
function nextDownload(folder, timeout = 60000) {
  const before = new Set(readdirSync(folder));
  const partial = (entry) => /\.(crdownload|part)$/.test(entry);
  const look = async () => {
    let last = null;
    for (const deadline = Date.now() + timeout; Date.now() < deadline;) {
      await sleep(25);
      const entries = readdirSync(folder);
      const done = entries.filter((entry) => !before.has(entry) && !partial(entry));
      if (entries.some(partial) || done.length === 0) {
        last = null;
        continue;
      }
      if (done.length > 1) throw new Error(`several downloads at once: ${done.join(', ')}`);
      const path = join(folder, done[0]);
      const size = statSync(path).size;
      if (last !== size) {
        last = size;
        continue;
      }
      const bytes = readFileSync(path);
      rmSync(path);
      return {name: done[0], bytes};
    }
    throw new Error(`no download reached ${folder} within ${timeout / 1000} s`);
  };
  return {then: (resolve, reject) => look().then(resolve, reject)};
}

// Runs a built program on its arguments: its standard output as bytes.
// The longest main-thread task of a page, as the longest gap between the ticks of a timer of its
// own: started, then read (and stopped).
export function startPauseTimer(page) {
  return page.evaluate(() => {
    globalThis.longestPause = 0;
    let last = performance.now();
    globalThis.pauseTimer = setInterval(() => {
      const now = performance.now();
      globalThis.longestPause = Math.max(globalThis.longestPause, now - last);
      last = now;
    }, 10);
  });
}
export function longestPause(page) {
  return page.evaluate(() => {
    clearInterval(globalThis.pauseTimer);
    return globalThis.longestPause;
  });
}

export function run(program, args, options = {}) {
  const result = spawnSync(program, args, {maxBuffer: 1 << 30, ...options});
  if (result.error) throw result.error;
  return result;
}
