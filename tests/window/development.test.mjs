// The development build shows the page from the Vite development server on
// 127.0.0.1:1420, may open that server's socket, and its bridge serves that
// origin.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as path from 'node:path';
import { after, before, test } from 'node:test';

import * as harness from './harness.mjs';

let x;
let server;
let home;
let run;

before(async () => {
  x = await harness.startX();
  const web = path.join(harness.source, 'web');
  server = spawn('node', [path.join(web, 'node_modules/vite/bin/vite.js'), '--host', '127.0.0.1', '--port', '1420',
                          '--strictPort'], { cwd: web, stdio: 'ignore' });
  await harness.eventually(
    () => new Promise((resolve) => {
      const socket = net.connect(1420, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    }),
    { what: 'the development server' },
  );
  home = harness.makeHome('development');
  run = await harness.startProgram(home, x.display, { binary: harness.developmentProgram });
});

after(async () => {
  await run?.stop();
  await harness.endProcess(server?.pid);
  await harness.endAll();
  if (home) fs.rmSync(home.root, { recursive: true, force: true });
});

test('the development build shows the development server, opens its socket and answers commands', async () => {
  assert.equal(await run.driver.getCurrentUrl(), 'http://127.0.0.1:1420/');
  // The server's live-reload socket, with the token its client script carries.
  const socket = await run.driver.executeAsyncScript(`const done = arguments[0];
    fetch('/@vite/client').then((r) => r.text()).then((client) => {
      const token = /const wsToken = "([^"]+)"/.exec(client)[1];
      const ws = new WebSocket('ws://127.0.0.1:1420/?token=' + token, 'vite-hmr');
      ws.onopen = () => { ws.close(); done('open'); };
      ws.onerror = () => done('failed');
    }, () => done('no client'));`);
  assert.equal(socket, 'open');
  assert.deepEqual(await run.invoke('list_projects', {}), { ok: [] });
  await run.driver.executeScript(`setTimeout(() => { location.href = 'quorvelle://localhost/' }, 0)`);
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(await run.driver.getCurrentUrl(), 'http://127.0.0.1:1420/', 'the stored page is another origin');
});
