// The development build shows the page from the Vite development server on
// 127.0.0.1:1420 under the development build's policy, may open that
// server's socket, and its bridge serves that origin.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as path from 'node:path';
import { test } from 'node:test';

import * as harness from './harness.mjs';

// The development server serves before the program starts, and goes after it.
const suite = harness.programSuite('development', {
  binary: harness.developmentProgram,
  prepare: async () => {
    const port = await harness.holdDevelopmentPort();
    const web = path.join(harness.source, 'web');
    const server = spawn('node', [path.join(web, 'node_modules/vite/bin/vite.js'), '--host', '127.0.0.1', '--port',
                                  String(harness.developmentPort), '--strictPort'], { cwd: web, stdio: 'ignore' });
    const cleanUp = async () => {
      await harness.endProcess(server.pid);
      await port.release();
    };
    await harness.eventually(
      () => new Promise((resolve, reject) => {
        if (server.exitCode !== null) reject(new Error(`the development server ended (${server.exitCode})`));
        const socket = net.connect(harness.developmentPort, '127.0.0.1', () => { socket.end(); resolve(true); });
        socket.on('error', () => resolve(false));
      }),
      { what: 'the development server' },
    ).catch(async (error) => {
      await cleanUp();
      throw error;
    });
    return cleanUp;
  },
});

test('the development build shows the development server under its policy, opens its socket and answers commands', async () => {
  assert.equal(await suite.run.driver.getCurrentUrl(), 'http://127.0.0.1:1420/');
  // The server sends the development build's own policy, as the program's build wrote it.
  const written = fs.readFileSync(path.join(harness.source, 'web/development-policy.ts'), 'utf8');
  const developmentPolicy = JSON.parse(/developmentPolicy =\s*("[^\n]*");/.exec(written)[1]);
  const served = await fetch('http://127.0.0.1:1420/');
  assert.equal(served.headers.get('content-security-policy'), developmentPolicy);
  assert.match(developmentPolicy, /connect-src [^;]*ws:\/\/127\.0\.0\.1:1420/);
  // The live-reload socket opens, with the token the server's client script carries.
  const client = await (await fetch('http://127.0.0.1:1420/@vite/client')).text();
  const token = /const wsToken = "([^"]+)"/.exec(client)[1];
  const seen = await suite.run.driver.executeAsyncScript(`const [token, done] = arguments;
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true';
    document.body.append(script);
    const ws = new WebSocket('ws://127.0.0.1:1420/?token=' + token, 'vite-hmr');
    const finish = (socket) => setTimeout(() => done({ socket, inline: window.inlineRan === true, violations }), 100);
    ws.onopen = () => { ws.close(); finish('open'); };
    ws.onerror = () => finish('failed');`, token);
  assert.equal(seen.socket, 'open');
  assert.equal(seen.inline, false, 'an inline script does not run');
  assert.ok(seen.violations.some((directive) => directive.startsWith('script-src')), seen.violations.join(', '));
  assert.deepEqual(await suite.run.invoke('list_projects', {}), { ok: [] });
  await suite.run.driver.executeScript(`setTimeout(() => { location.href = 'quorvelle://localhost/' }, 0)`);
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(await suite.run.driver.getCurrentUrl(), 'http://127.0.0.1:1420/', 'the stored page is another origin');
});
