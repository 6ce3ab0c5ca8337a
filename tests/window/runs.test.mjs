// Runs in the tree and on the setup page against the test provider: new
// runs from the page and the menu, the marks and notes of done, failed and
// open runs, the five newest with " older… (2) ", and "Run again".

import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as harness from './harness.mjs';
import { call } from './runs.mjs';

const { By } = harness;
const suite = harness.programSuite('runs', { providerArgs: [] });

// The page's dates in the pinned language and time zone.
const inBerlin = (options) => new Intl.DateTimeFormat('en-US', { ...options, timeZone: 'Europe/Berlin' });
const hourMinute = (ms) => inBerlin({ hour: '2-digit', minute: '2-digit' }).format(ms);
const monthDayTime = (ms) => inBerlin({ month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }).format(ms);

test('new runs from the setup page and the menu; marks and notes; seven runs show five and " older… (2) "; "Run again"', async () => {
  const run = suite.run;
  let project = await call(run, 'create_project', { name: 'Provider' });
  project = await call(run, 'discover_project', { id: project.id, url: suite.provider.issuer });
  project = await call(run, 'update_project_settings', { id: project.id,
    settings: { ...project.settings, client_id: 'quorvelle-m2m', client_auth: 'client_secret_basic', scope: 'openid' } });
  project = await call(run, 'create_setup', { projectId: project.id, name: 'Machine', workflow: 'client_credentials' });
  const setup = project.setups.at(-1);
  const holder = { kind: 'setup', id: setup.id };
  await call(run, 'set_client_secret', { holder, secret: 'm2m secret:42' });
  await run.startPageAgain();
  await run.waitForTexts('page-title', ['Provider']);
  await run.click('tree-toggle');
  await (await run.driver.findElement(By.css(`[data-testid="tree-setup"][data-id="${setup.id}"] [data-testid="tree-label"]`))).click();
  await run.waitForTexts('page-title', ['Machine']);

  // Run 1 from the page, run 2 from the setup's menu: each opens, with its breadcrumb.
  await run.click('setup-new-run');
  await run.waitForTexts('breadcrumb', ['Provider›Machine›Run 1']);
  await run.chooseFromMenu('setup', 'new-run', 1);
  await run.waitForTexts('breadcrumb', ['Provider›Machine›Run 2']);
  const runs = (await call(run, 'list_runs', { setupId: setup.id })).map((summary) => summary.id);
  assert.equal(await run.driver.executeScript(`return document.querySelector('.tree-row.selected').dataset.id`), runs[0]);

  // Run 1 done, run 3 failed, the rest open.
  await call(run, 'send_step', { runId: runs[1], step: 'token', request: null });
  await call(run, 'set_client_secret', { holder, secret: 'not the secret' });
  const failed = await call(run, 'create_run', { setupId: setup.id, fromRun: null });
  await call(run, 'send_step', { runId: failed.id, step: 'token', request: null });
  for (let i = 0; i < 4; i++) await call(run, 'create_run', { setupId: setup.id, fromRun: null });
  const summaries = await call(run, 'list_runs', { setupId: setup.id });
  assert.equal(summaries.length, 7);

  await run.click('crumb-setup');
  await run.waitForPage(`return document.querySelectorAll('[data-testid="tree-run"]').length`, 5);
  const rows = () => run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="tree-run"]')].map((row) =>
    [row.querySelector('[data-testid="tree-label"]').textContent, row.querySelector('.run-mark').textContent,
     row.querySelector('.run-mark').className, row.querySelector('[data-testid="run-summary"]').textContent])`);
  const expected = summaries.map((summary) => {
    const label = `Run ${summary.number}`;
    if (summary.number === 1) return [label, '✓', 'run-mark ok', hourMinute(summary.started_at)];
    if (summary.number === 3) return [label, '✗', 'run-mark bad', 'step 2'];
    return [label, '•', 'run-mark dim', 'step 2 of 2'];
  });
  assert.deepEqual(await rows(), expected.slice(0, 5));
  assert.deepEqual(await run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="tree-older"]')].map((b) => b.textContent)`),
                   [' older… (2) ']);
  // The setup page lists the five newest with their start times.
  assert.deepEqual(await run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="setup-run"]')]
    .map((row) => [...row.children].map((part) => part.textContent))`),
                   summaries.slice(0, 5).map((summary) => [`Run ${summary.number}`, monthDayTime(summary.started_at)]));

  await run.click('tree-older');
  await run.waitForPage(`return document.querySelectorAll('[data-testid="tree-run"]').length`, 7);
  assert.deepEqual(await rows(), expected);
  assert.deepEqual(await run.texts('tree-older'), []);

  // "Run again" on the done run makes run 8 of the same setup from it, and opens it.
  await run.chooseFromMenu('run', 'run-again', 6);
  await run.waitForTexts('breadcrumb', ['Provider›Machine›Run 8']);
  const again = (await call(run, 'list_runs', { setupId: setup.id }))[0];
  assert.equal(again.number, 8);
  assert.equal(await run.driver.executeScript(`return document.querySelector('.tree-row.selected').dataset.id`), again.id);
});
