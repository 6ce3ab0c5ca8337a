// The run graph of real runs, a sign-in page with subresources, and a run
// read back after a restart; the steps and the graph photographed dark, then
// light after the restart.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { By } from 'selenium-webdriver';

import * as harness from './harness.mjs';
import * as runs from './runs.mjs';
import { startSigninPage } from './signin-page.mjs';

const { big } = runs;
const suite = harness.programSuite('run-graph', {
  providerArgs: ['--interactions', 'auto', '--id-token-claim', `big=${big}`],
});
const mainHop = (hop) => hop.lane === 'back' || hop.kind === 'Document' || hop.caught;

// The graph's rows as the page draws them.
const graphRows = (run) =>
  run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="graph-hop"]')].map((row) => ({
    lane: row.dataset.lane, step: Number(row.dataset.step), to: row.dataset.to,
    label: row.querySelector('.label').textContent, through: row.querySelector('[data-testid="graph-line"]').dataset.through ?? null,
  }))`);
const lanes = (run) =>
  run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="graph-lane"]')].map((lane) => ({
    key: lane.dataset.laneKey, text: lane.textContent.trim().replace(/\\s+/g, ' '),
  }))`);

async function showGraph(run) {
  await runs.click(run, await run.byTestId('view-graph'));
  await run.byTestId('graph');
  assert.equal(await (await run.byTestId('view-graph')).getAttribute('aria-selected'), 'true');
}

// Every hop of the run in the order the graph draws them: by time, then
// step, then recorded place.
function orderedHops(record) {
  return record.steps
    .flatMap((step, index) => step.hops.map((hop, position) => ({ hop, step: index + 1, position })))
    .sort((a, b) => a.hop.at - b.hop.at || a.step - b.step || a.position - b.position);
}

// A screenshot of the page scrolled to its top.
async function shotFromTop(run, name) {
  await run.driver.executeScript("document.querySelector('[data-testid=\"run-header\"]').scrollIntoView({ block: 'end' });");
  await run.screenshot(name);
}

// A run whose authorization endpoint is a loopback sign-in page with
// `subresources` subresources, given to `body` with the page.
async function withSigninPageRun(name, subresources, body) {
  const page = await startSigninPage({ subresources });
  try {
    const made = await runs.makeRun(suite.run, suite.provider, {
      name,
      settings: runs.publicClient,
      endpoints: { authorization_endpoint: page.authorizationEndpoint },
    });
    await body(made, page);
  } finally {
    await page.close();
  }
}

let walked;

test('the graph of a run: four lanes, one row per hop in time order, a row opens its detail', async () => {
  const { run, provider } = suite;
  walked = await runs.makeRun(run, provider, { name: 'graph', settings: runs.publicClient });
  await runs.openRun(run, walked);
  await runs.sendAndExpectOk(run, 'authorize', 'authorize-send');
  await runs.sendAndExpectOk(run, 'token', 'step-send');
  await runs.sendAndExpectOk(run, 'userinfo', 'step-send');
  await shotFromTop(run, 'run-steps-dark');

  await showGraph(run);
  const host = provider.issuer.slice('http://'.length);
  assert.deepEqual(await lanes(run), [
    { key: 'client', text: 'Client app 127.0.0.1:8765' },
    { key: 'browser', text: 'Browser' },
    { key: host, text: `Provider ${host}` },
    { key: 'quorvelle', text: 'Quorvelle' },
  ]);
  const record = await runs.call(run, 'get_run', { runId: walked.runId });
  const expected = orderedHops(record).filter(({ hop }) => mainHop(hop));
  const rows = await graphRows(run);
  assert.deepEqual(
    rows.map(({ lane, step }) => ({ lane, step })),
    expected.map(({ hop, step }) => ({ lane: hop.lane, step })),
  );
  assert.deepEqual(
    rows.map((row) => row.to),
    expected.map(({ hop }) => (hop.caught ? 'client' : host)),
  );
  assert.ok(rows.every((row, index) => row.label.startsWith(`${index + 1} `) && row.through === null));
  assert.ok(rows.some((row) => row.lane === 'back') && rows.some((row) => row.lane === 'front'));
  assert.match(await runs.textOf(run, '[data-testid="graph"] > .row'), /solid: the browser · dashed: Quorvelle$/);
  await shotFromTop(run, 'run-graph-dark');

  // A row opens its hop's full view under it, with its step; again, closes it.
  const tokenRow = rows.findIndex((row) => row.step === 3);
  const rowElements = await run.driver.findElements(By.css('[data-testid="graph-hop"]'));
  await runs.click(run, rowElements[tokenRow]);
  const detail = await run.byTestId('hop-detail');
  assert.match(await detail.getText(), /^Quorvelle, in step 3 \(Exchange code for tokens\), at \d\d:\d\d:\d\d\.\d{3}, \d+ ms/);
  assert.equal(
    await run.driver.executeScript(
      `const open = document.querySelector('.graph-row.open'); return open?.nextElementSibling?.dataset.testid ?? null;`,
    ),
    'hop-detail',
  );
  await run.screenshot('run-graph-detail-dark');
  await runs.click(run, rowElements[tokenRow]);
  await harness.eventually(async () => (await runs.textOf(run, '[data-testid="hop-detail"]')) === null);

  // The steps come back as they were left: the ID-token panel still open.
  await runs.click(run, await run.byTestId('view-steps'));
  assert.ok(await runs.textOf(run, `${runs.stepCss('token')} [data-testid="token-claims"]`));
});

test('the subresource switch of the graph and of the hop list', async () => {
  const { run, provider } = suite;
  await withSigninPageRun('subresources', 3, async (made, page) => {
    await runs.openRun(run, made);
    await runs.sendAndExpectOk(run, 'authorize', 'authorize-send');
    const toggle = await runs.inStep(run, 'authorize', 'hops-toggle');
    assert.equal(await toggle.getText(), 'Show 4 subresources (scripts, styles, fonts, images)');
    const shownHops = () => runs.texts(run, `${runs.stepCss('authorize')} [data-testid="hop"] .badge`);
    assert.equal((await shownHops()).length, 2);
    await runs.click(run, toggle);
    // The three of the page, and the icon that the browser asks of the
    // client's address after the redirect was caught.
    assert.equal((await shownHops()).length, 6);
    assert.equal(await toggle.getText(), 'Hide 4 subresources (scripts, styles, fonts, images)');

    await showGraph(run);
    const pageHost = page.origin.slice('http://'.length);
    const providerHost = provider.issuer.slice('http://'.length);
    assert.equal((await graphRows(run)).length, 2);
    const graphToggle = await run.byTestId('graph-toggle');
    assert.equal(await graphToggle.getText(), 'Show 4 subresources (scripts, styles, fonts, images)');
    // An open row closes when the subresources unfold.
    await runs.click(run, (await run.driver.findElements(By.css('[data-testid="graph-hop"]')))[0]);
    await run.byTestId('hop-detail');
    await runs.click(run, graphToggle);
    assert.equal(await runs.textOf(run, '[data-testid="hop-detail"]'), null);
    const rows = await graphRows(run);
    assert.equal(rows.length, 6);
    // The sign-in page is a host of its own, right of the provider: the
    // browser's arrows to it pass the provider's lane, dotted.
    assert.deepEqual((await lanes(run)).map((lane) => lane.key), ['client', 'browser', providerHost, pageHost, 'quorvelle']);
    assert.deepEqual(
      rows.map((row) => [row.to, row.through]),
      [[pageHost, '50%'], [pageHost, '50%'], [pageHost, '50%'], [pageHost, '50%'], ['client', null], ['client', null]],
    );
    assert.match(await runs.textOf(run, '[data-testid="graph"] > .row'), / · dotted: passing the providers before an upstream one$/);
    assert.equal(await graphToggle.getText(), 'Hide 4 subresources (scripts, styles, fonts, images)');
    await run.screenshot('run-graph-subresources-dark');
  });
});

test('a graph of hundreds of rows: each row far below the view is drawn once scrolled to', async () => {
  const { run } = suite;
  await withSigninPageRun('many', 150, async (made) => {
    await runs.call(run, 'send_step', { runId: made.runId, step: 'authorize', request: null });
    await runs.openRun(run, made);
    await showGraph(run);
    await runs.click(run, await run.byTestId('graph-toggle'));
    const record = await runs.call(run, 'get_run', { runId: made.runId });
    const expected = orderedHops(record);
    const drawnRow = (index) =>
      run.driver.executeScript(
        `const row = document.querySelectorAll('[data-testid="graph-hop"]')[arguments[0]];
         row.scrollIntoView({ block: 'center' });
         const label = row.querySelector('.label');
         return label && { label: label.textContent, title: label.title, lane: row.dataset.lane, step: Number(row.dataset.step) };`,
        index,
      );
    const count = await run.driver.executeScript(`return document.querySelectorAll('[data-testid="graph-hop"]').length`);
    assert.equal(count, expected.length);
    // Far below the view, rows wait to be drawn.
    assert.ok(await run.driver.executeScript(`return document.querySelectorAll('[data-testid="graph-hop"]:empty').length > 0`));
    for (const index of [Math.floor(expected.length / 2), expected.length - 1]) {
      const { hop, step } = expected[index];
      const row = await harness.eventually(() => drawnRow(index), { what: `row ${index + 1} drawn` });
      assert.ok(row.label.startsWith(`${index + 1} ${hop.method} `), row.label);
      assert.deepEqual([row.title, row.lane, row.step], [hop.url, hop.lane, step]);
    }
  });
});

test('after a restart the run reads back, and "Run again" opens the setup\'s next run', async () => {
  assert.ok(walked, 'the first test walked a run');
  const run = await suite.restart({ env: { GTK_THEME: 'Adwaita' } });
  await runs.openRun(run, walked);

  assert.equal(await (await run.byTestId('run-again')).getText(), 'Run again');
  assert.equal(
    await runs.textOf(run, '[data-testid="run-info"]'),
    'Read back from disk, where tokens are not kept: it can be read, not continued. "Run again" starts a new run with its settings.',
  );
  const buttons = await run.driver.executeScript(`return document.querySelectorAll(
    '[data-testid$="-send"], [data-testid="configure-edit"], [data-testid="step-edit"], [data-testid$="-edit"], [data-testid^="value-"]').length`);
  assert.equal(buttons, 0, 'no send, edit or value control');
  // The run's next step is its first optional one; the done steps fold.
  for (const key of ['authorize', 'token']) await runs.click(run, await runs.inStep(run, key, 'step-header'));
  assert.equal(await runs.textOf(run, `${runs.stepCss('authorize')} .dim.small`), 'Authorize request, as it was sent');

  // Tokens are not on disk; the ID token's claims as they were checked are,
  // exactly as the provider sent them.
  const grid = await runs.texts(run, `${runs.stepCss('token')} [data-testid="response-tokens"] [data-testid="secret-text"]`);
  assert.ok(grid.length >= 2 && grid.every((text) => text === 'not kept on disk'), JSON.stringify(grid));
  const panel = `${runs.stepCss('token')} [data-testid="token-panel"][data-token="id_token"]`;
  assert.equal(await runs.textOf(run, `${panel} .tag`), 'JWT');
  assert.match(await runs.textOf(run, `${panel} [data-testid="token-claims"]`), /The token itself was not kept on disk; these are its claims as checked when it arrived\./);
  assert.equal(await runs.textOf(run, `${panel} [data-claim="big"] > :first-child`), big);
  assert.equal(await runs.textOf(run, `${panel} [data-claim="sub"] > :first-child`), 'alice');
  assert.equal(await runs.textOf(run, `${runs.stepCss('token')} [data-token="access_token"] .tag`), 'not kept on disk');
  await shotFromTop(run, 'run-steps-light');
  await showGraph(run);
  await shotFromTop(run, 'run-graph-light');

  await runs.click(run, await run.byTestId('run-again'));
  await harness.eventually(async () => (await runs.textOf(run, '[data-testid="run-again"]')) === null, { what: 'the new run' });
  const selected = await runs.textOf(run, '[data-testid="tree-run"].selected [data-testid="tree-label"]');
  assert.equal(selected, 'Run 2');
  assert.equal(await (await run.byTestId('view-steps')).getAttribute('aria-selected'), 'true');
  assert.equal(await (await runs.inStep(run, 'authorize', 'authorize-send')).getText(), 'Open browser');
});
