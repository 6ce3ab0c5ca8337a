// The window test harness: the real desktop program under Xvfb, driven
// through WebKitWebDriver with selenium-webdriver. It starts every peer it
// needs (the X server, the test provider, WebKitWebDriver, the program with
// its own data root, XDG directories, temporary directory and the headless
// Chromium wrapper) and ends each by its own process id.
//
// Paths come from the environment that ctest sets: QUORVELLE_APP (the
// program), QUORVELLE_APP_DEVELOPMENT, QUORVELLE_CMD (the headless driver),
// QUORVELLE_SOURCE_DIR and QUORVELLE_WINDOW_OUTPUT (screenshots go there).

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as os from 'node:os';
import * as path from 'node:path';
import * as readline from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';

import { after, before } from 'node:test';

import { WebDriver, Capabilities, By, Key, until } from 'selenium-webdriver';

export { By, Key, until };
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const source = process.env.QUORVELLE_SOURCE_DIR ?? path.resolve(import.meta.dirname, '../..');
export const program = process.env.QUORVELLE_APP ?? path.join(source, 'build/src/quorvelle');
export const developmentProgram =
  process.env.QUORVELLE_APP_DEVELOPMENT ?? path.join(source, 'build/src/quorvelle-development');
export const commandDriver = process.env.QUORVELLE_CMD ?? path.join(source, 'build/src/quorvelle-cmd');
export const output = process.env.QUORVELLE_WINDOW_OUTPUT ?? path.join(source, 'build/tests/window');
const chromium = path.join(source, 'tests/support/chromium-headless.sh');
const wrapper = path.join(import.meta.dirname, 'run-program.sh');

// Polls `probe` every 50 ms until it gives something truthy.
export async function eventually(probe, { timeout = 20000, what = 'a condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The development build's fixed port. Whoever serves on it from a copy of
// this tree (the development build's test, the page benchmark) first holds
// one lock for the whole machine, so that runs side by side, from other
// trees too, take turns; and then waits for any other program on the port
// to leave it. The lock goes with the holder's process, however it ends.
export const developmentPort = 1420;
const developmentPortLock = '/tmp/quorvelle-127.0.0.1-1420.lock';

function portFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function holdDevelopmentPort({ timeout = 600000 } = {}) {
  const holder = track(spawn('flock', ['--close', developmentPortLock, 'sh', '-c', 'echo held && exec cat'], {
    stdio: ['pipe', 'pipe', 'ignore'],
  }));
  const lines = readline.createInterface({ input: holder.stdout });
  const held = new Promise((resolve, reject) => {
    lines.once('line', resolve);
    holder.once('exit', () => reject(new Error('flock could not take the development port lock')));
  });
  const waited = setTimeout(() => holder.kill(), timeout);
  try {
    await held;
  } finally {
    clearTimeout(waited);
  }
  await eventually(() => portFree(developmentPort), { timeout: 60000, what: `port ${developmentPort} to be free` });
  return {
    release: async () => {
      holder.stdin.end();
      await endProcess(holder.pid);
    },
  };
}

// Every process that the harness started, ended by its own id.
const started = new Set();

function track(child) {
  started.add(child.pid);
  child.once('exit', () => started.delete(child.pid));
  return child;
}

export async function endProcess(pid, { grace = 3000 } = {}) {
  if (!pid || !alive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  const end = Date.now() + grace;
  while (alive(pid) && Date.now() < end) await sleep(25);
  if (alive(pid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
}

export async function endAll() {
  for (const pid of [...started].reverse()) await endProcess(pid);
}

// An X server on a free display; DISPLAY for every later child.
export async function startX() {
  const child = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  child.stderr.resume();
  let number = '';
  for await (const chunk of child.stdio[3]) {
    number += chunk;
    if (number.includes('\n')) break;
  }
  const display = `:${number.trim()}`;
  return { display, pid: child.pid, stop: () => endProcess(child.pid) };
}

// The test provider on a free port, with `options` as its arguments.
export async function startProvider(args = []) {
  const child = track(
    spawn('node', [path.join(source, 'tests/provider/server.mjs'), '--port', '0', '--exit-with-stdin', ...args], {
      stdio: ['pipe', 'pipe', 'ignore'],
    }),
  );
  const lines = readline.createInterface({ input: child.stdout });
  for await (const line of lines) {
    const ready = /^READY (\d+)$/.exec(line);
    if (ready) {
      const port = Number(ready[1]);
      return { issuer: `http://127.0.0.1:${port}`, port, pid: child.pid, stop: () => endProcess(child.pid) };
    }
  }
  throw new Error('the test provider did not start');
}

// A home of its own for one program: data root, XDG directories and a
// temporary directory (where the browser's profiles go).
export function makeHome(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `quorvelle-window-${name}-`));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'data-root'),
    xdgData: path.join(root, 'xdg-data'),
    xdgConfig: path.join(root, 'xdg-config'),
    xdgCache: path.join(root, 'xdg-cache'),
    runtime: path.join(root, 'xdg-runtime'),
    tmp: path.join(root, 'tmp'),
  };
  for (const dir of Object.values(dirs)) if (dir !== dirs.data) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

export function programEnvironment(home, display, extra = {}) {
  const env = {
    PATH: process.env.PATH,
    DISPLAY: display,
    HOME: home.home,
    XDG_DATA_HOME: home.xdgData,
    XDG_CONFIG_HOME: home.xdgConfig,
    XDG_CACHE_HOME: home.xdgCache,
    XDG_RUNTIME_DIR: home.runtime,
    TMPDIR: home.tmp,
    QUORVELLE_DATA_DIR: home.data,
    QUORVELLE_CHROME: chromium,
    // No accessibility bus and no session bus: nothing outside the test.
    NO_AT_BRIDGE: '1',
    LANG: 'C.UTF-8',
    // The page's dates and times: one language and one time zone, pinned.
    LANGUAGE: 'en_US',
    TZ: 'Europe/Berlin',
    ...extra,
  };
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
  return env;
}

// One run of the program under WebKitWebDriver. `quit` closes the window
// through the driver; `exited` waits for the program's own end.
export class ProgramRun {
  static count = 0;

  constructor({ driver, webdriverPid, runFile, display }) {
    this.driver = driver;
    this.webdriverPid = webdriverPid;
    this.runFile = runFile;
    this.display = display;
  }

  get pid() {
    try {
      return Number(fs.readFileSync(`${this.runFile}.pid`, 'utf8'));
    } catch {
      return undefined;
    }
  }

  stderr() {
    try {
      return fs.readFileSync(`${this.runFile}.stderr`, 'utf8');
    } catch {
      return '';
    }
  }

  // The exit status, once the program has ended.
  async exited({ timeout = 30000 } = {}) {
    const status = await eventually(
      () => {
        try {
          return fs.readFileSync(`${this.runFile}.status`, 'utf8').trim() || false;
        } catch {
          return false;
        }
      },
      { timeout, what: 'the program to exit' },
    );
    return Number(status);
  }

  // Closes the window as the session's close of its one view does.
  async closeWindow() {
    try {
      await this.driver.close();
    } catch {}
  }

  // Closes the window, waits for the program's end and ends what is left:
  // the exit status.
  async close() {
    await this.closeWindow();
    try {
      return await this.exited();
    } finally {
      await this.stop();
    }
  }

  // Everything this run started is ended, by process id.
  async stop() {
    try {
      await this.driver.quit();
    } catch {}
    await endProcess(this.pid);
    await endProcess(this.webdriverPid);
  }

  // A screenshot of the window as the X server shows it, after two animation
  // frames. WebKitWebDriver's own screenshot waits for a presentation update
  // that a page at rest never makes, so only the first one would come back.
  async screenshot(name) {
    await this.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
    );
    fs.mkdirSync(output, { recursive: true });
    const file = path.join(output, `${name}.png`);
    const [window] = xWindowByTitle(this.display, 'Quorvelle');
    const grabbed = spawnSync('import', ['-window', window, file], {
      env: { ...process.env, DISPLAY: this.display },
      encoding: 'utf8',
    });
    if (grabbed.status !== 0) throw new Error(`the screenshot ${name} failed: ${grabbed.stderr}`);
    return file;
  }

  // The page's viewport set to `width` by `height` CSS pixels.
  async setViewport(width, height = 800) {
    const window = this.driver.manage().window();
    for (let tries = 0; tries < 3; tries++) {
      const inner = await this.driver.executeScript('return [innerWidth, innerHeight]');
      if (inner[0] === width && inner[1] === height) return;
      const rect = await window.getRect();
      await window.setRect({ width: rect.width + width - inner[0], height: rect.height + height - inner[1] });
      await eventually(async () => {
        const now = await this.driver.executeScript('return [innerWidth, innerHeight]');
        return now[0] !== inner[0] || now[1] !== inner[1] || (now[0] === width && now[1] === height);
      }, { timeout: 5000, what: 'the window to take its new size' }).catch(() => {});
    }
    const inner = await this.driver.executeScript('return [innerWidth, innerHeight]');
    if (inner[0] !== width || inner[1] !== height) throw new Error(`the viewport stays ${inner.join(' by ')}`);
  }

  // Calls a command through the page's bridge: {ok} or {err}, as the page sees it.
  async invoke(cmd, args) {
    return this.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       window.quorvelle.invoke(cmd, args).then((ok) => done({ ok: ok === undefined ? null : ok }),
                                               (err) => done({ err: err === undefined ? null : err }));`,
      cmd,
      args,
    );
  }

  // Waits for an element by its data-testid.
  async byTestId(id, { timeout = 20000 } = {}) {
    return this.driver.wait(until.elementLocated(By.css(`[data-testid="${id}"]`)), timeout);
  }

  // Every element with the data-testid, under `within` when given.
  async allByTestId(id, within = this.driver) {
    return within.findElements(By.css(`[data-testid="${id}"]`));
  }

  // The texts of every element with the data-testid, as the page shows them.
  async texts(id) {
    return this.driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="' + arguments[0] + '"]')].map((e) => e.textContent.trim())`,
      id,
    );
  }

  // The value of the field with the data-testid (checked or not for a
  // checkbox), or null when there is none.
  async valueOf(id) {
    return this.driver.executeScript(
      `const e = document.querySelector('[data-testid="' + arguments[0] + '"]'); return e && (e.type === 'checkbox' ? e.checked : e.value)`,
      id,
    );
  }

  // Waits until `probe` of the page (a script returning a value) gives what
  // `expected` names: a value compared as JSON, or a test of the value.
  async waitForPage(script, expected, { timeout = 10000, args = [] } = {}) {
    let last;
    try {
      return await eventually(async () => {
        last = await this.driver.executeScript(script, ...args);
        const fits = typeof expected === 'function' ? expected(last) : JSON.stringify(last) === JSON.stringify(expected);
        return fits ? { last } : false;
      }, { timeout, what: script }).then(({ last: seen }) => seen);
    } catch (error) {
      error.message += `: last seen ${JSON.stringify(last)}`;
      throw error;
    }
  }

  // Waits until the texts of the data-testid are `expected` (a list, or a test).
  async waitForTexts(id, expected, options) {
    return this.waitForPage(
      `return [...document.querySelectorAll('[data-testid="' + arguments[0] + '"]')].map((e) => e.textContent.trim())`,
      expected,
      { ...options, args: [id] },
    );
  }

  // A click on the element with the data-testid (the `index`th of them).
  async click(id, index = 0) {
    await this.byTestId(id);
    const found = await this.allByTestId(id);
    if (!found[index]) throw new Error(`no element ${id} at ${index}`);
    await found[index].click();
  }

  // Opens or closes the row menu `prefix` (the `index`th of its kind): the
  // pointer goes over its row first, where the menu's button shows.
  async toggleMenu(prefix, index = 0) {
    await this.byTestId(`${prefix}-menu`);
    const button = (await this.allByTestId(`${prefix}-menu`))[index];
    if (!button) throw new Error(`no menu ${prefix} at ${index}`);
    const row = await button.findElement(By.xpath('..'));
    await this.driver.actions({ async: true }).move({ origin: row }).move({ origin: button }).click().perform();
  }

  // Opens the row menu `prefix` (the `index`th of its kind) and chooses its entry `key`.
  async chooseFromMenu(prefix, key, index = 0) {
    await this.toggleMenu(prefix, index);
    const list = await this.byTestId(`${prefix}-menu-list`);
    await (await list.findElement(By.css(`[data-testid="${prefix}-${key}"]`))).click();
  }

  // Types `text` into the field, replacing what it held, and leaves the
  // field with Tab, as a person commits it.
  async commitField(id, text, { index = 0, key = Key.TAB } = {}) {
    const [field] = (await this.allByTestId(id)).slice(index);
    if (!field) throw new Error(`no field ${id}`);
    await field.click();
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    if (text !== '') await field.sendKeys(text);
    await field.sendKeys(key);
  }

  // Starts the page afresh in the same window, as a load of the page does,
  // with the commands named in `held` kept from the program until
  // `releaseHeld`: the page's module runs again on an empty root while the
  // bridge's message handler holds their request lines (call `releaseHeld`
  // whenever something was held).
  async startPageAgain({ held = [] } = {}) {
    await this.driver.executeScript(
      `const held = arguments[0];
       const handler = window.webkit.messageHandlers.quorvelle;
       const post = window.__quorvellePost ??= handler.postMessage.bind(handler);
       window.__quorvelleHeld = [];
       handler.postMessage = (line) => held.includes(JSON.parse(line).cmd)
         ? new Promise((resolve) => window.__quorvelleHeld.push(resolve)).then(() => post(line))
         : post(line);
       const root = document.querySelector('#app');
       root.__vue_app__?.unmount();
       const fresh = document.createElement('div');
       fresh.id = 'app';
       root.replaceWith(fresh);
       const entry = document.querySelector('script[type="module"]').src;
       import(entry + '?again=' + Date.now());`,
      held,
    );
  }

  // Sends the held request lines on, and holds nothing from now on.
  async releaseHeld() {
    await this.driver.executeScript(`window.webkit.messageHandlers.quorvelle.postMessage = window.__quorvellePost;
      for (const go of window.__quorvelleHeld.splice(0)) go();`);
  }

  // The toasts shown, oldest first: {kind, text}.
  async toasts() {
    return this.driver.executeScript(`return [...document.querySelectorAll('[data-testid="toast"]')]
      .map((e) => ({ kind: e.dataset.kind, text: e.querySelector('.wrap').textContent }))`);
  }

  // Closes every toast that is shown.
  async closeToasts() {
    await this.driver.executeScript(`document.querySelectorAll('[data-testid="toast-close"]').forEach((b) => b.click())`);
  }
}

// Starts WebKitWebDriver and, through it, the program on `home`.
export async function startProgram(home, display, { binary = program, env = {} } = {}) {
  const port = await freePort();
  const runFile = path.join(home.root, `run-${++ProgramRun.count}`);
  const webdriver = track(
    spawn('WebKitWebDriver', [`--port=${port}`], {
      env: programEnvironment(home, display, {
        QUORVELLE_WINDOW_PROGRAM: binary,
        QUORVELLE_WINDOW_RUN: runFile,
        ...env,
      }),
      stdio: ['ignore', 'ignore', 'pipe'],
    }),
  );
  webdriver.stderr.resume();
  const url = `http://127.0.0.1:${port}`;
  await eventually(
    () =>
      new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1', () => {
          socket.end();
          resolve(true);
        });
        socket.on('error', () => resolve(false));
      }),
    { what: 'WebKitWebDriver' },
  );
  const capabilities = new Capabilities();
  capabilities.set('webkitgtk:browserOptions', { binary: wrapper, args: ['--automation'] });
  const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
  await driver.manage().setTimeouts({ script: 30000 });
  const run = new ProgramRun({ driver, webdriverPid: webdriver.pid, runFile, display });
  await eventually(async () => (await driver.getCurrentUrl()).startsWith('quorvelle://') ||
                               (await driver.getCurrentUrl()).startsWith('http://127.0.0.1:1420'),
                   { what: 'the page to load' });
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 20000);
  return run;
}

// Runs the program without a driver, for what ends it at start.
export function runDirectly(home, display, { binary = program, timeout = 30000 } = {}) {
  const result = spawnSync(binary, [], {
    env: programEnvironment(home, display),
    encoding: 'utf8',
    timeout,
  });
  return { status: result.status, stderr: result.stderr };
}

// The X window of the program with the given title, as xprop and xdotool see it.
export function xWindowByTitle(display, title) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
  return found.stdout.trim().split('\n').filter(Boolean);
}

// A property of 32-bit numbers as a list of them.
export function xpropNumbers(display, window, property) {
  const text = spawnSync('xprop', ['-id', window, '-f', property, '32c', ' = $0+\n', property], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
    maxBuffer: 1 << 24,
  }).stdout;
  const values = text.replace(/^[^=]*=/, '').split(',').map((n) => Number(n.trim()));
  return values.filter((n) => Number.isFinite(n));
}

// Answers the GTK file dialog titled `title` with `file`: the location
// field (Ctrl+L) takes the whole path, Return accepts. Keys that come before
// the dialog is ready are lost, so the answer is typed again while the
// dialog stays open.
export async function answerFileDialog(display, title, file) {
  const env = { ...process.env, DISPLAY: display };
  const window = await eventually(() => xWindowByTitle(display, title)[0], { what: `the dialog "${title}"` });
  const xdotool = (...args) => spawnSync('xdotool', args, { env, encoding: 'utf8' });
  for (let tries = 0; tries < 4; tries++) {
    // Without a window manager the dialog takes the input focus itself.
    xdotool('windowfocus', '--sync', window);
    await sleep(300);
    xdotool('key', '--window', window, '--clearmodifiers', 'ctrl+l');
    await sleep(200);
    xdotool('key', '--window', window, 'ctrl+a');
    xdotool('type', '--window', window, '--delay', '5', file);
    await sleep(200);
    xdotool('key', '--window', window, 'Return');
    const closed = await eventually(() => xWindowByTitle(display, title).length === 0, { timeout: 3000 })
      .catch(() => false);
    if (closed) return;
  }
  throw new Error(`the dialog "${title}" did not take ${file}`);
}

// Cancels the GTK file dialog titled `title` with Escape.
export async function cancelFileDialog(display, title) {
  const env = { ...process.env, DISPLAY: display };
  const window = await eventually(() => xWindowByTitle(display, title)[0], { what: `the dialog "${title}"` });
  spawnSync('xdotool', ['windowfocus', '--sync', window], { env });
  await sleep(300);
  // A first Escape may only close the dialog's search or location field;
  // another goes only after the dialog had time to close, so that none
  // reaches the window behind it.
  for (let tries = 0; tries < 5; tries++) {
    spawnSync('xdotool', ['key', '--window', window, 'Escape'], { env });
    const closed = await eventually(() => xWindowByTitle(display, title).length === 0, { timeout: 2000 })
      .catch(() => false);
    if (closed) return;
  }
  throw new Error(`the dialog "${title}" stays open`);
}

// Whether any file under `dir` holds `text` (as bytes, anywhere in it).
export function anyFileHolds(dir, text) {
  const needle = Buffer.from(text);
  const found = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && fs.readFileSync(full).includes(needle)) found.push(full);
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return found;
}

// The files under `dir` with their size, time of change and content.
export function snapshot(dir) {
  const files = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else {
        const stat = fs.statSync(full);
        files[path.relative(dir, full)] = `${stat.size} ${stat.mtimeMs} ${fs.readFileSync(full).toString('base64')}`;
      }
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return files;
}

// The browsers started from `home`: processes whose command line names its
// temporary directory (where their profiles live).
export function browsersOf(home) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const line = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (line.includes('chromium') && line.includes(home.tmp)) found.push(Number(entry));
    } catch {}
  }
  return found;
}

export function profilesOf(home) {
  return fs.readdirSync(home.tmp).filter((name) => name.startsWith('quorvelle-browser-'));
}

// A peer on 127.0.0.1 that the page must not reach: it serves a PNG at
// /pixel.png, JSON at /data, and accepts WebSocket connections on any path.
export async function startPeer() {
  const http = await import('node:http');
  const crypto = await import('node:crypto');
  const pixel = fs.readFileSync(path.join(source, 'icons/32x32.png'));
  const seen = [];
  const server = http.createServer((request, response) => {
    seen.push(request.url);
    if (request.url === '/pixel.png') response.writeHead(200, { 'content-type': 'image/png' }).end(pixel);
    else response.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' }).end('{}');
  });
  server.on('upgrade', (request, socket) => {
    seen.push(`ws ${request.url}`);
    const accept = crypto
      .createHash('sha1')
      .update(`${request.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
      .digest('base64');
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, port, seen, close: () => server.close() };
}

// One X server (and, with `providerArgs`, the test provider) for a whole
// test file, started before its tests and ended after them; `home(name)`
// makes a home that goes with them.
export function windowSuite({ providerArgs } = {}) {
  const suite = { homes: [] };
  suite.home = (name) => {
    const made = makeHome(name);
    suite.homes.push(made);
    return made;
  };
  before(async () => {
    suite.x = await startX();
    if (providerArgs) suite.provider = await startProvider(providerArgs);
  });
  after(async () => {
    await endAll();
    for (const made of suite.homes) fs.rmSync(made.root, { recursive: true, force: true });
  });
  return suite;
}

// One X server, a home of its own and the program (`binary`) for a whole
// test file, started before its tests and ended after them; `providerArgs`
// also starts the test provider. The returned object fills in once started;
// its `close` closes the window as a person does, and `restart` then starts
// the program again on the same home, with `env` for the program's
// environment (the suite's own unless given) and `between` run while the
// program is closed. `prepare` runs before the program first starts (the
// hooks of a file run side by side, so a peer that the program needs at its
// start goes there); what it answers runs once the program has stopped.
export function programSuite(name, { providerArgs, env = {}, binary = program, prepare } = {}) {
  const suite = {};
  suite.close = () => suite.run.close();
  suite.restart = async ({ env: restartEnv = env, between } = {}) => {
    await suite.close();
    await between?.();
    suite.run = await startProgram(suite.home, suite.x.display, { binary, env: restartEnv });
    return suite.run;
  };
  before(async () => {
    suite.x = await startX();
    if (providerArgs) suite.provider = await startProvider(providerArgs);
    suite.home = makeHome(name);
    suite.cleanUp = await prepare?.();
    suite.run = await startProgram(suite.home, suite.x.display, { binary, env });
  });
  after(async () => {
    await suite.run?.stop();
    await suite.cleanUp?.();
    await endAll();
    if (suite.home) fs.rmSync(suite.home.root, { recursive: true, force: true });
  });
  return suite;
}

// Request lines sent to the program's data root without the window,
// through the headless driver (the window closed meanwhile, for lines that
// change the data): its
// answer lines, as it wrote them. `onAnswer(line, index)` sees each answer
// before the next line goes; what it throws ends the exchange.
export async function linesOnHome(home, display, lines, onAnswer = () => {}) {
  const child = track(spawn(commandDriver, [], {
    env: programEnvironment(home, display),
    stdio: ['pipe', 'pipe', 'ignore'],
  }));
  const answers = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const results = [];
  try {
    for (const [index, line] of lines.entries()) {
      child.stdin.write(`${line}\n`);
      const answer = (await answers.next()).value;
      onAnswer(answer, index);
      results.push(answer);
    }
  } finally {
    child.stdin.end();
    if (child.exitCode === null && child.signalCode === null) await once(child, 'exit');
  }
  return results;
}

// Commands sent to the program's data root as `linesOnHome` sends them:
// the answers, or the first failure thrown.
export async function commandsOnHome(home, display, requests) {
  const lines = requests.map(([cmd, args], index) => JSON.stringify({ id: index, cmd, args: args ?? {} }));
  const answers = await linesOnHome(home, display, lines, (line, index) => {
    const answer = JSON.parse(line);
    if ('err' in answer) throw new Error(`${requests[index][0]}: ${JSON.stringify(answer.err)}`);
  });
  return answers.map((line) => JSON.parse(line).ok);
}
