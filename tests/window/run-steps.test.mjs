// The run page's step views in the real window: a browser step cancelled
// while open, a missing browser, the cookie-values switch, the configure
// step's edits and saves, and an edited token request as the provider
// received it.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import { test } from 'node:test';

import { By } from 'selenium-webdriver';

import * as harness from './harness.mjs';
import * as runs from './runs.mjs';

const suite = harness.programSuite('run-steps', { providerArgs: ['--interactions', 'auto'] });


test('"Open browser", then "Cancel": the step records the cancellation', async () => {
  const { run } = suite;
  // A provider whose login form waits for a person, so the browser stays open.
  const waiting = await harness.startProvider(['--interactions', 'form']);
  try {
    const made = await runs.makeRun(run, waiting, { name: 'cancel', settings: runs.publicClient });
    await runs.openRun(run, made);
    await runs.press(run, 'authorize', 'authorize-send');
    const cancel = await runs.inStep(run, 'authorize', 'authorize-cancel');
    assert.equal(
      await runs.textOf(run, '[data-testid="authorize-waiting"]'),
      'The browser is open: sign in there. Waiting for the redirect back to the client…',
    );
    assert.equal(await runs.textOf(run, `${runs.stepCss('authorize')} [data-testid="step-summary"]`), 'working…');
    assert.equal(await (await runs.inStep(run, 'authorize', 'step-header')).findElement(By.xpath('..')).getAttribute('data-status'), 'running');
    await runs.click(run, cancel);
    assert.equal(await runs.stepStatus(run, 'authorize'), 'failed');
    assert.equal(await runs.textOf(run, `${runs.stepCss('authorize')} [data-testid="step-summary"]`), 'cancelled');
    assert.equal(await runs.textOf(run, `${runs.stepCss('authorize')} [data-testid="step-error"]`), 'Cancelled: the browser was closed from Quorvelle.');
    // The idle row is back, for another try.
    assert.equal(await (await runs.inStep(run, 'authorize', 'authorize-send')).getText(), 'Open browser again');
    assert.deepEqual(harness.browsersOf(suite.home), []);
  } finally {
    await waiting.stop();
  }
});

test('a missing browser disables "Open browser" and shows the finder\'s text', async () => {
  const home = harness.makeHome('no-browser');
  const missing = `${home.root}/no-such-chromium`;
  const run = await harness.startProgram(home, suite.x.display, { env: { QUORVELLE_CHROME: missing } });
  try {
    const finder = await run.invoke('find_browser', {});
    const made = await runs.makeRun(run, suite.provider, { name: 'no browser', settings: runs.publicClient });
    await runs.openRun(run, made);
    const error = await runs.inStep(run, 'authorize', 'browser-error');
    assert.equal(await error.getText(), finder.err.message);
    assert.match(finder.err.message, /QUORVELLE_CHROME points at .*no-such-chromium, which does not exist/);
    assert.equal(await (await runs.inStep(run, 'authorize', 'authorize-send')).isEnabled(), false);
    assert.equal(await (await runs.inStep(run, 'authorize', 'authorize-edit')).isEnabled(), true);
    assert.equal(await (await runs.inStep(run, 'authorize', 'authorize-copy-url')).isEnabled(), true);
  } finally {
    await run.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
});

// The cookie values shown in the full views of a browser step's hops that
// set or send cookies, each opened in turn.
async function shownCookieValues(run, key) {
  const lines = await run.driver.findElements(
    By.css(`${runs.stepCss(key)} [data-testid="hop"]:has([data-testid="cookies-set"], [data-testid="cookies-sent"]) .hop-line`),
  );
  assert.ok(lines.length > 0, 'a hop with cookies');
  const values = [];
  const captions = [];
  for (const line of lines) {
    await runs.click(run, line);
    values.push(...(await runs.texts(run, `${runs.stepCss(key)} [data-testid="hop-detail"] [data-testid="cookie-value"]`)));
    captions.push(await runs.textOf(run, `${runs.stepCss(key)} [data-testid="hop-cookies"] > .dim`));
  }
  await runs.click(run, lines.at(-1));
  return { values, captions };
}

test('the cookie switch: values taken while on, gone once the run is read again after it goes off', async () => {
  const { run, provider } = suite;
  const made = await runs.makeRun(run, provider, { name: 'cookies', settings: runs.publicClient });
  await runs.openRun(run, made);
  const box = await run.byTestId('show-cookie-values');
  assert.equal(await box.isSelected(), false);
  await runs.click(run, box);
  await harness.eventually(async () => 'ok' in (await run.invoke('get_run', { runId: made.runId })) && (await box.isSelected()));
  await runs.sendAndExpectOk(run, 'authorize', 'authorize-send');

  const on = await shownCookieValues(run, 'authorize');
  assert.ok(on.values.length > 0 && on.values.every((value) => value.startsWith('=')), JSON.stringify(on.values));
  assert.ok(on.values.some((value) => value.length > 8), 'values of the provider\'s cookies');
  assert.ok(on.captions.every((caption) => caption === 'cookies'), JSON.stringify(on.captions));

  await runs.click(run, box);
  await harness.eventually(async () => !(await box.isSelected()));
  // The run read again holds no value any more, and the page shows none.
  await harness.eventually(async () => {
    const cookies = (await runs.call(run, 'get_run', { runId: made.runId })).steps
      .flatMap((step) => step.hops)
      .flatMap((hop) => [...hop.cookies_set, ...hop.cookies_sent]);
    return cookies.length > 0 && cookies.every((cookie) => cookie.value === null);
  });
  const off = await shownCookieValues(run, 'authorize');
  assert.deepEqual(off.values, []);
  assert.ok(off.captions.every((caption) => caption.startsWith('cookies: names and attributes. Values are taken only while "Allow showing cookie values" is ticked')));

  // Ticked again, the values dropped stay dropped.
  await runs.click(run, box);
  await harness.eventually(async () => box.isSelected());
  const again = await shownCookieValues(run, 'authorize');
  assert.deepEqual(again.values, []);
  assert.ok(again.captions.every((caption) => caption === "cookies: this request's values were not taken: the box was not ticked when the browser made it."));
  await runs.click(run, box);
});

async function saveRowShown(run) {
  return (await runs.textOf(run, `${runs.stepCss('configure')} [data-testid="save-config-setup"]`)) !== null;
}

test('Configure: a field edit and a JSON edit bring the save row, a save takes it away', async () => {
  const { run, provider } = suite;
  const made = await runs.makeRun(run, provider, { name: 'configure', settings: runs.publicClient });
  await runs.openRun(run, made);
  // The step is done already (the project has the endpoints), so folded.
  await runs.click(run, await runs.inStep(run, 'configure', 'step-header'));
  assert.equal(await saveRowShown(run), false);
  await runs.press(run, 'configure', 'configure-edit');

  const scope = await runs.inStep(run, 'configure', 'config-scope');
  await runs.typeInto(run, scope, 'openid email');
  await harness.eventually(() => saveRowShown(run), { what: 'the save row' });
  await runs.press(run, 'configure', 'save-config-setup');
  await harness.eventually(async () => !(await saveRowShown(run)), { what: 'the save row to go' });
  const project = (await runs.call(run, 'list_projects')).find((candidate) => candidate.id === made.project.id);
  assert.equal(project.setups.find((setup) => setup.id === made.setup.id).overrides.scope, 'openid email');

  await runs.press(run, 'configure', 'config-json-toggle');
  const json = await runs.inStep(run, 'configure', 'config-json');
  assert.equal(JSON.parse(await json.getAttribute('value')).scope, 'openid email');
  for (const [text, error] of [
    ['[]', 'The config must be a JSON object.'],
    ['{"scope":', /^The config is not valid JSON: /],
  ]) {
    await json.clear();
    await json.sendKeys(text);
    await runs.press(run, 'configure', 'config-json-apply');
    const banner = await runs.inStep(run, 'configure', 'configure-error');
    if (typeof error === 'string') assert.equal(await banner.getText(), error);
    else assert.match(await banner.getText(), error);
  }
  await json.clear();
  await json.sendKeys('{"scope": "openid profile", "not_a_setting": 1}');
  await runs.press(run, 'configure', 'config-json-apply');
  await harness.eventually(() => saveRowShown(run), { what: 'the save row' });
  assert.equal((await runs.call(run, 'get_run', { runId: made.runId })).config.scope, 'openid profile');
  assert.equal(await runs.textOf(run, '[data-testid="configure-error"]'), null);
  await runs.press(run, 'configure', 'save-config-project');
  await harness.eventually(async () => !(await saveRowShown(run)), { what: 'the save row to go' });
  const saved = (await runs.call(run, 'list_projects')).find((candidate) => candidate.id === made.project.id);
  assert.equal(saved.settings.scope, 'openid profile');
});

test('an edited token request is sent as edited, and the provider received it so', async () => {
  const { run, provider } = suite;
  const made = await runs.makeRun(run, provider, { name: 'edited', ...runs.machineClient });
  await runs.openRun(run, made);
  await runs.press(run, 'token', 'step-edit');
  const add = await runs.inStep(run, 'token', null, { css: '.request-list:last-child .add-row' });
  assert.equal(await add.getText(), '＋ Add parameter');
  await runs.click(run, add);
  const name = await runs.inStep(run, 'token', null, { css: '[data-param=""] input[placeholder="name"]' });
  await runs.typeInto(run, name, 'audit');
  await runs.typeInto(run, await runs.inStep(run, 'token', 'param-value-audit'), 'edited by hand & sent');
  // A later copy of the run must not undo the edit.
  assert.equal(await runs.textOf(run, `${runs.stepCss('token')} [data-testid="step-edit"]`), 'Discard edits');
  await runs.sendAndExpectOk(run, 'token', 'step-send');

  const received = await runs.tokenRequests(provider);
  const form = new URLSearchParams(received.at(-1).body);
  assert.equal(form.get('audit'), 'edited by hand & sent');
  assert.equal(form.get('grant_type'), 'client_credentials');
  const recorded = (await runs.call(run, 'get_run', { runId: made.runId })).steps.find((step) => step.key === 'token').request;
  assert.deepEqual(recorded.params.at(-1), { name: 'audit', value: 'edited by hand & sent', source: null, secret: false, fill: null });
  // After the send the edit mode is over and the preview is the program's again.
  assert.equal(await runs.textOf(run, `${runs.stepCss('token')} [data-testid="step-edit"]`), 'Edit request');
  assert.deepEqual(await runs.texts(run, `${runs.stepCss('token')} .request-list:last-child [data-testid="param"] .name`), ['grant_type']);
});
