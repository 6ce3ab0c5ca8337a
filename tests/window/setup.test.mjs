// The setup page and the tree's setup operations: overrides saved field by
// field and back after a restart, the problems of each workflow with and
// without validation, new setups from the page and the menu, duplicates,
// the inline rename, and the confirmed deletions.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as harness from './harness.mjs';

const { By, Key } = harness;
const suite = harness.programSuite('setup');

const projects = async () => (await suite.run.invoke('list_projects', {})).ok;
const setupOf = async (id) => (await projects()).flatMap((p) => p.setups).find((s) => s.id === id);
const waitFor = (probe, what) => harness.eventually(probe, { timeout: 10000, what });
const rowOf = async (kind, id) => (await suite.run.driver.findElements(By.css(`[data-testid="tree-${kind}"][data-id="${id}"]`)))[0];
const selectRow = async (kind, id) => (await (await rowOf(kind, id)).findElement(By.css('[data-testid="tree-label"]'))).click();
const markers = () => suite.run.driver.executeScript(`return [...document.querySelectorAll('[data-testid^="reset-"], [data-testid^="inherited-"]')]
  .filter((e) => e.tagName !== 'DIV').map((e) => e.dataset.testid)`);
const valueOf = (id) => suite.run.valueOf(id);
const inheritedRows = () => suite.run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="inherited-param"]')]
  .map((row) => [row.dataset.param, row.querySelector('input').checked, row.classList.contains('off'), row.lastElementChild.textContent])`);
const confirmation = async () => {
  await suite.run.byTestId('confirm-dialog');
  return suite.run.driver.executeScript(`const d = document.querySelector('[data-testid="confirm-dialog"]');
    return [d.querySelector('h2').textContent, d.querySelector('p').textContent, document.activeElement.dataset.testid,
            d.querySelector('[data-testid="confirm-ok"]').textContent.trim(), d.querySelector('[data-testid="confirm-ok"]').className]`);
};

let project;
let setup;

test('a setup\'s overrides are saved field by field: "↺ overridden", "inherited", reset, inherited parameters off and on, added parameters; all back after a restart', async () => {
  let run = suite.run;
  project = (await run.invoke('create_project', { name: 'Provider' })).ok;
  const settings = { ...project.settings, client_id: 'project-client', client_auth: 'client_secret_post',
    extra_authorize: [{ id: '', name: 'prompt', value: 'login' }, { id: '', name: 'ui_locales', value: 'de' }] };
  project = (await run.invoke('update_project_settings', { id: project.id, settings })).ok;
  project = (await run.invoke('set_client_secret', { holder: { kind: 'project', id: project.id }, secret: 'project secret' })).ok;
  setup = project.setups[0];
  run = await suite.restart();
  // The project's secret is gone with the restart: entered again on the project page.
  await run.waitForTexts('page-title', ['Provider']);
  await run.click('settings-group-header');
  await (await run.byTestId('config-client_secret')).sendKeys('project secret', Key.ENTER);
  await run.waitForTexts('client-secret-state', ['entered']);
  await run.click('tree-toggle');
  await selectRow('setup', setup.id);
  await run.waitForTexts('page-title', [setup.name]);

  assert.equal(await valueOf('config-client_id'), 'project-client');
  assert.match(await (await run.byTestId('config-client_id')).getAttribute('class'), /\binherited\b/);
  assert.deepEqual(await markers(), ['inherited-client_id', 'inherited-scope', 'inherited-client_auth', 'inherited-redirect_uri',
                                     'inherited-post_logout_redirect_uri', 'inherited-pkce']);
  assert.deepEqual(await run.texts('client-secret-state'), ["the project's"]);
  assert.equal(await (await run.byTestId('config-client_secret')).getAttribute('placeholder'),
               "the project's is used; type to enter one of this setup's own");

  await run.commitField('config-client_id', 'setup-client');
  await run.waitForTexts('reset-client_id', ['↺ overridden']);
  assert.equal(await (await run.byTestId('reset-client_id')).getAttribute('title'), "Take the project's value");
  await run.commitField('config-scope', '');
  await run.waitForTexts('reset-scope', ['↺ overridden']);
  await run.click('config-pkce');
  await run.waitForTexts('reset-pkce', ['↺ overridden']);
  let stored = (await setupOf(setup.id)).overrides;
  assert.deepEqual([stored.client_id, stored.scope, stored.pkce], ['setup-client', '', false], 'an empty text is a value');

  await run.click('reset-client_id');
  await run.waitForTexts('inherited-client_id', ['inherited']);
  assert.equal(await valueOf('config-client_id'), 'project-client');
  assert.equal((await setupOf(setup.id)).overrides.client_id, null);

  // The inherited parameters: off and on again leaves nothing disabled; two off in quick succession disables both.
  const [prompt, locales] = project.settings.extra_authorize;
  const box = async (index) => (await run.driver.findElements(By.css('[data-testid="inherited-param"] input')))[index];
  assert.deepEqual(await inheritedRows(), [['prompt', true, false, 'inherited'], ['ui_locales', true, false, 'inherited']]);
  await (await box(0)).click();
  await waitFor(async () => (await setupOf(setup.id)).overrides.extra_authorize.disabled.length === 1, 'prompt off');
  assert.deepEqual((await inheritedRows())[0], ['prompt', false, true, 'off for this setup']);
  await (await box(0)).click();
  await waitFor(async () => (await setupOf(setup.id)).overrides.extra_authorize.disabled.length === 0, 'prompt on again');
  await (await box(0)).click();
  await (await box(1)).click();
  await waitFor(async () => (await setupOf(setup.id)).overrides.extra_authorize.disabled.length === 2, 'both off');
  assert.deepEqual((await setupOf(setup.id)).overrides.extra_authorize.disabled, [prompt.id, locales.id]);

  await run.click('extra-authorize-add');
  await waitFor(async () => (await setupOf(setup.id)).overrides.extra_authorize.added.length === 1, 'the added row');
  await run.commitField('extra-authorize-name', 'acr_values');
  await run.commitField('extra-authorize-value', 'urn:loa:2');
  await waitFor(async () => (await setupOf(setup.id)).overrides.extra_authorize.added[0]?.value === 'urn:loa:2', 'its value');

  // A secret of the setup's own.
  await (await run.byTestId('config-client_secret')).sendKeys('setup secret');
  await run.click('client-secret-use');
  await run.waitForTexts('client-secret-state', ['entered']);

  run = await suite.restart();
  await run.waitForTexts('page-title', [setup.name]);
  assert.deepEqual(await markers(), ['inherited-client_id', 'reset-scope', 'inherited-client_auth', 'inherited-redirect_uri',
                                     'inherited-post_logout_redirect_uri', 'reset-pkce']);
  assert.deepEqual([await valueOf('config-client_id'), await valueOf('config-scope'), await valueOf('config-pkce')],
                   ['project-client', '', false]);
  assert.deepEqual(await inheritedRows(), [['prompt', false, true, 'off for this setup'],
                                           ['ui_locales', false, true, 'off for this setup']]);
  assert.deepEqual([await valueOf('extra-authorize-name'), await valueOf('extra-authorize-value')], ['acr_values', 'urn:loa:2']);
  assert.deepEqual(await run.texts('client-secret-state'), ['not entered']);
  for (const text of ['setup secret', 'project secret']) assert.deepEqual(harness.anyFileHolds(suite.home.root, text), []);
});

test('new setups of each workflow from the page and the menu, each with its problems; "Ignore validation" lets each through and offers all four methods', async () => {
  const run = suite.run;
  // An empty project: nothing discovered, no client.
  await run.click('tree-new-project');
  await run.waitForTexts('page-title', ['New project']);
  const empty = (await projects()).at(-1);
  const all = ['none', 'client_secret_basic', 'client_secret_post', 'private_key_jwt'];
  const cases = [
    ['authorization_code', 'menu', ['authorization_endpoint is empty', 'token_endpoint is empty', 'client_id is empty',
                                    'redirect_uri is empty'], all],
    ['jwt_bearer', 'page', ['token_endpoint is empty'], all],
    // A new M2M setup overrides the method with one it allows; taking the project's "none" again is a problem.
    ['client_credentials', 'menu', ['token_endpoint is empty', 'client_id is empty',
                                    'client authentication "none" is not one this workflow allows'],
     ['none: not allowed here', 'client_secret_post', 'client_secret_basic', 'private_key_jwt']],
  ];
  const label = { authorization_code: 'Authorization code', jwt_bearer: 'S2S (JWT bearer)',
                  client_credentials: 'M2M (client credentials)' };
  for (const [workflow, from, problems, methods] of cases) {
    await selectRow('project', empty.id);
    await run.waitForTexts('page-title', ['New project']);
    const before = (await projects()).find((p) => p.id === empty.id).setups.length;
    if (from === 'page') await run.click(`project-new-setup-${workflow}`);
    else await run.chooseFromMenu('project', `new-setup-${workflow}`, (await projects()).findIndex((p) => p.id === empty.id));
    await waitFor(async () => (await projects()).find((p) => p.id === empty.id).setups.length === before + 1, 'the new setup');
    const made = (await projects()).find((p) => p.id === empty.id).setups.at(-1);
    await run.waitForTexts('page-title', [made.name]);
    assert.deepEqual(await run.texts('workflow-label'), [label[workflow]]);
    assert.equal(await run.driver.executeScript(`return document.querySelector('.tree-row.selected').dataset.id`), made.id);
    if (workflow === 'client_credentials') await run.click('reset-client_auth');
    await run.waitForTexts('setup-problems', [problems.join('')]);
    const seen = await run.driver.executeScript(`const list = document.querySelector('[data-testid="setup-problems"]');
      return { items: [...list.children].map((li) => li.textContent), look: list.className,
               methods: [...document.querySelectorAll('[data-testid="config-client_auth"] option')]
                 .map((o) => (o.disabled ? o.textContent : o.value)) }`);
    assert.deepEqual(seen, { items: problems, look: 'small warn-text', methods }, workflow);

    await run.click('setup-ignore-validation');
    await run.waitForPage(`return document.querySelector('[data-testid="setup-problems"]').className`, 'small dim');
    assert.deepEqual(await run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="setup-problems"] li')]
      .map((li) => li.textContent)`), problems.map((problem) => `${problem}: let through`));
    assert.deepEqual(await run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="config-client_auth"] option')]
      .map((o) => o.value)`), all);
    assert.equal((await setupOf(made.id)).ignore_validation, true);
  }
});

test('duplicate, inline rename (Enter, Escape, leaving the field, blanks) and the confirmed deletions; the only setup has no "Delete…"', async () => {
  const run = suite.run;
  await selectRow('project', project.id);
  await run.waitForTexts('page-title', ['Provider']);
  const menuKeys = async (index) => {
    await run.toggleMenu('setup', index);
    const keys = await run.driver.executeScript(`return [...document.querySelectorAll('[data-testid="setup-menu-list"] [role="menuitem"]')]
      .map((e) => e.dataset.testid)`);
    await run.toggleMenu('setup', index);
    return keys;
  };
  assert.deepEqual(await menuKeys(0), ['setup-new-run', 'setup-rename', 'setup-duplicate'], 'the only setup');

  await run.chooseFromMenu('setup', 'duplicate');
  await waitFor(async () => (await projects())[0].setups.length === 2, 'the duplicate');
  const copy = (await projects())[0].setups[1];
  await run.waitForTexts('page-title', [copy.name]);
  assert.equal(copy.name, `${setup.name} (2)`);
  assert.deepEqual(await menuKeys(0), ['setup-new-run', 'setup-rename', 'setup-duplicate', 'setup-delete']);
  assert.deepEqual(await menuKeys(1), ['setup-new-run', 'setup-rename', 'setup-duplicate', 'setup-delete']);

  // Rename: the field takes the focus with its text selected; Enter renames, trimmed.
  const rename = async (kind, index) => {
    await run.chooseFromMenu(kind, 'rename', index);
    const field = await run.byTestId('tree-rename-input');
    const state = await run.driver.executeScript(`const f = document.activeElement;
      return [f.dataset.testid, f.selectionStart, f.selectionEnd, f.value.length]`);
    assert.deepEqual(state.slice(0, 3), ['tree-rename-input', 0, state[3]]);
    return field;
  };
  const names = async () => (await projects())[0].setups.map((s) => s.name);
  const cases = [
    ['Enter', '  Login flow  ', Key.ENTER, 'Login flow'],
    ['Escape', 'Dropped', Key.ESCAPE, 'Login flow'],
    ['blanks', '   ', Key.ENTER, 'Login flow'],
    ['leaving the field', 'Code flow', null, 'Code flow'],
  ];
  for (const [how, text, key, expected] of cases) {
    const field = await rename('setup', 0);
    // The whole name is selected: what is typed replaces it.
    await field.sendKeys(text);
    if (key) await field.sendKeys(key);
    else await run.click('page-title');
    await run.waitForTexts('tree-rename-input', []);
    if (how === 'Escape') await run.click('page-title');
    await waitFor(async () => (await names())[0] === expected, `${how}: ${expected}`);
    assert.equal((await run.driver.executeScript(`return document.querySelector('[data-testid="tree-setup"]').dataset.name`)), expected);
  }
  const field = await rename('project', 0);
  await field.sendKeys('Renamed provider', Key.ENTER);
  await waitFor(async () => (await projects())[0].name === 'Renamed provider', 'the project renamed');

  // Deleting a run, a setup and a project, each confirmed with its own words.
  await selectRow('setup', copy.id);
  await run.click('setup-new-run');
  await run.waitForTexts('breadcrumb', (texts) => texts[0]?.endsWith('Run 1'));
  await run.chooseFromMenu('setup', 'new-run', 1);
  await run.waitForTexts('breadcrumb', (texts) => texts[0]?.endsWith('Run 2'));
  await run.chooseFromMenu('run', 'delete', 0);
  assert.deepEqual(await confirmation(), ['Delete run 2?',
    "Its steps, requests and the browser's events are deleted. This can't be undone.", 'confirm-cancel', 'Delete', 'danger-fill']);
  await run.driver.actions({ async: true }).keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
  await run.waitForTexts('confirm-dialog', []);
  assert.equal((await run.invoke('list_runs', { setupId: copy.id })).ok.length, 2, 'Escape deletes nothing');
  await run.chooseFromMenu('run', 'delete', 0);
  await confirmation();
  await run.click('confirm-ok');
  await waitFor(async () => (await run.invoke('list_runs', { setupId: copy.id })).ok.length === 1, 'run 2 deleted');

  const deletions = [
    ['setup', 1, ['Delete "Code flow (2)"?', "Its run is deleted too. This can't be undone."]],
    ['setup', 0, ['Delete "Code flow"?', "This can't be undone."]],
  ];
  await run.invoke('rename_setup', { setupId: copy.id, name: 'Code flow (2)' });
  await run.click('tree-new-project');
  await run.waitForTexts('page-title', ['New project (2)']);
  await selectRow('project', project.id);
  await run.click('project-new-setup-jwt_bearer');
  await waitFor(async () => (await projects())[0].setups.length === 3, 'a third setup');
  for (const [kind, index, texts] of deletions) {
    await run.chooseFromMenu(kind, 'delete', index);
    assert.deepEqual((await confirmation()).slice(0, 2), texts);
    await run.click('confirm-cancel');
    await run.waitForTexts('confirm-dialog', []);
    await run.chooseFromMenu(kind, 'delete', index);
    await confirmation();
    await run.click('confirm-ok');
    await run.waitForTexts('page-title', ['Renamed provider'], { timeout: 10000 });
  }
  const left = await projects();
  assert.deepEqual(left[0].setups.map((s) => s.workflow), ['jwt_bearer']);
  const [other] = left.filter((p) => p.id !== project.id && p.setups.length === 4);
  for (const [target, count, message] of [
    [project, 1, 'Its setup and all their runs are deleted too. This can\'t be undone.'],
    [other, 4, 'Its 4 setups and all their runs are deleted too. This can\'t be undone.'],
  ]) {
    const index = (await projects()).findIndex((p) => p.id === target.id);
    await run.chooseFromMenu('project', 'delete', index);
    const [title, text] = await confirmation();
    assert.deepEqual([title, text], [`Delete "${(await projects())[index].name}"?`, message], `${count} setups`);
    await run.click('confirm-ok');
    await waitFor(async () => !(await projects()).some((p) => p.id === target.id), 'the project deleted');
    const first = (await projects())[0];
    await run.waitForPage(`return document.querySelector('.tree-row.selected')?.dataset.id`, first.id);
  }
  await sleep(200);
  assert.deepEqual(await run.toasts(), []);
});
