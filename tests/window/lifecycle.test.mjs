// The program's life: local storage across a restart, a close that changes
// no file of the data root and exits 0, a close during an open browser
// step, and a data root that cannot be created.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';

import * as harness from './harness.mjs';

// Login forms that nobody fills in: a browser step stays open.
const suite = harness.windowSuite({ providerArgs: ['--interactions', 'form'] });

test('a local-storage entry survives a restart and lives outside the data root', async () => {
  const kept = suite.home('storage');
  let run = await harness.startProgram(kept, suite.x.display);
  await run.driver.executeScript(`localStorage.setItem('quorvelle:window-test', JSON.stringify({ kept: 1 }))`);
  assert.equal(await run.close(), 0);

  run = await harness.startProgram(kept, suite.x.display);
  try {
    assert.equal(await run.driver.executeScript(`return localStorage.getItem('quorvelle:window-test')`), '{"kept":1}');
  } finally {
    await run.close();
  }
  const inRoot = Object.keys(harness.snapshot(kept.data));
  assert.ok(!inRoot.some((file) => /storage|webview|localstorage/i.test(file)), inRoot.join(', '));
  const webData = path.join(kept.xdgData, 'io.github.quorvelle.webview');
  assert.ok(fs.existsSync(webData), 'the web view keeps its data beside the data directory');
});

test('closing the window exits 0 and changes no file of the data root', async () => {
  const quiet = suite.home('close');
  const run = await harness.startProgram(quiet, suite.x.display);
  try {
    const project = await run.invoke('create_project', { name: 'kept as it is' });
    assert.ok(project.ok);
    const before = harness.snapshot(quiet.data);
    assert.ok(Object.keys(before).includes('projects.json'));
    await run.closeWindow();
    assert.equal(await run.exited(), 0);
    assert.equal(run.stderr(), '');
    assert.deepEqual(harness.snapshot(quiet.data), before);
  } finally {
    await run.stop();
  }
});

// A closed window and an ending signal wind the program down alike.
const ends = [
  { how: 'closing the window', end: (run) => run.closeWindow(), status: 0 },
  { how: 'SIGTERM', end: async (run) => process.kill(run.pid, 'SIGTERM'), status: 128 + 15 },
];

for (const { how, end, status } of ends) {
  test(`${how} during an open browser step leaves no browser and no profile`, async () => {
    const busy = suite.home(`browser-${status}`);
    const run = await harness.startProgram(busy, suite.x.display);
    try {
      const created = (await run.invoke('create_project', { name: 'open step' })).ok;
      assert.ok((await run.invoke('discover_project', { id: created.id, url: suite.provider.issuer })).ok);
      const settings = (await run.invoke('list_projects', {})).ok[0].settings;
      const changed = await run.invoke('update_project_settings', {
        id: created.id,
        settings: { ...settings, client_id: 'quorvelle-public', client_auth: 'none', pkce: true, scope: 'openid',
                    redirect_uri: 'http://127.0.0.1:8765/cb' },
      });
      assert.ok(changed.ok, JSON.stringify(changed));
      const setup = changed.ok.setups.at(-1);
      const started = (await run.invoke('create_run', { setupId: setup.id, fromRun: null })).ok;
      assert.ok(started, 'a run');
      // Not awaited: the step waits at the provider's login form.
      await run.driver.executeScript(
        `window.quorvelle.invoke('send_step', { runId: arguments[0], step: 'authorize', request: null }).catch(() => {})`,
        started.id,
      );
      await harness.eventually(() => harness.browsersOf(busy).length > 0 && harness.profilesOf(busy).length > 0, {
        what: 'the browser of the step',
      });
      const browsers = harness.browsersOf(busy);
      await end(run);
      assert.equal(await run.exited(), status);
      assert.deepEqual(harness.browsersOf(busy), [], 'no browser is left');
      for (const pid of browsers) assert.equal(harness.alive(pid), false);
      assert.deepEqual(harness.profilesOf(busy), [], 'no profile is left');
      // The step's end was stored before the program ended.
      const [kept] = await harness.commandsOnHome(busy, suite.x.display, [['get_run', { runId: started.id }]]);
      const step = kept.steps.find((one) => one.key === 'authorize');
      assert.equal(step.error, 'Cancelled: the browser was closed from Quorvelle.', JSON.stringify(step));
    } finally {
      await run.stop();
    }
  });
}

test('a data root that cannot be created ends the program with 101 and "could not create"', () => {
  const blocked = suite.home('blocked');
  // A file where a parent directory should be: not even root creates below it.
  fs.writeFileSync(path.join(blocked.root, 'file'), 'in the way');
  blocked.data = path.join(blocked.root, 'file', 'data');
  const ended = harness.runDirectly(blocked, suite.x.display);
  assert.equal(ended.status, 101);
  assert.match(ended.stderr, /could not create/);
  assert.match(ended.stderr, /^Failed to setup app: error encountered during setup hook: /);
});
