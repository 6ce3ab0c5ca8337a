// The project page against the test provider: discovery, endpoints, the
// shared settings saved field by field, secrets and keys held in memory
// only, export and import through the real GTK dialogs, and the toasts.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as harness from './harness.mjs';
import * as runs from './runs.mjs';

const { By, Key } = harness;
const suite = harness.programSuite('project', { providerArgs: [] });

const endpointKeys = ['issuer', 'authorization_endpoint', 'token_endpoint', 'userinfo_endpoint', 'jwks_uri',
                      'end_session_endpoint'];
const secret = 'open sesame:basic+1';
const keyPem = runs.keyPem('client-p256');
const keyLine = keyPem.split('\n')[1];

const project = async () => (await suite.run.invoke('list_projects', {})).ok[0];
// Each endpoint: [key, the field's text, its marker's text].
const endpointRows = () => suite.run.driver.executeScript(
  `return arguments[0].map((key) => { const field = document.querySelector('[data-testid="config-' + key + '"]');
     return [key, field.value, field.nextElementSibling.textContent.trim()]; })`,
  endpointKeys,
);
const valueOf = (id) => suite.run.valueOf(id);
const waitStored = (probe, what) => harness.eventually(async () => probe(await project()), { timeout: 10000, what });
const chooseMethod = async (method) =>
  (await suite.run.driver.findElement(By.css(`[data-testid="config-client_auth"] option[value="${method}"]`))).click();

test('discovery fills the six endpoints, tagged "discovered", with the count in the hint; an edit shows "edited ↩" and goes back; an unreachable address shows in the error line', async () => {
  const run = suite.run;
  await run.byTestId('no-projects');
  await run.click('tree-new-project');
  await run.waitForTexts('page-title', ['New project']);
  const button = await run.byTestId('discover');
  assert.match(await button.getAttribute('class'), /\bprimary\b/, 'primary while there is no token endpoint');
  assert.equal(await button.isEnabled(), false, 'unavailable while the address is blank');
  assert.equal(await (await run.byTestId('discovery-url')).getAttribute('placeholder'), 'https://login.example.com');

  const wellKnown = await (await fetch(`${suite.provider.issuer}/.well-known/openid-configuration`)).json();
  await run.commitField('discovery-url', suite.provider.issuer, { key: Key.ENTER });
  await run.waitForPage(`return document.querySelector('[data-testid="config-issuer"]').value`, wellKnown.issuer);
  assert.deepEqual(await endpointRows(), endpointKeys.map((key) => [key, wellKnown[key], 'discovered']));
  const fetched = await project();
  assert.equal(Object.keys(fetched.discovered).length, 6);
  assert.equal(fetched.discovery_url, suite.provider.issuer);
  await run.waitForPage(`return document.querySelector('[data-testid="discover"]').className`, '');
  assert.equal((await run.texts('project-page'))[0].includes(
    'Fetching replaces every endpoint below with what the provider names; 6 were discovered last time.'), true);

  // An edit is saved and marked; "edited ↩" puts the discovered value back and saves it.
  await run.commitField('config-userinfo_endpoint', 'http://127.0.0.1:9/me');
  await waitStored((p) => p.config.userinfo_endpoint === 'http://127.0.0.1:9/me', 'the edited endpoint');
  assert.deepEqual((await endpointRows())[3], ['userinfo_endpoint', 'http://127.0.0.1:9/me', 'edited ↩']);
  assert.equal(await (await run.byTestId('config-undo-userinfo_endpoint')).getAttribute('title'), 'Back to the discovered value');
  await run.click('config-undo-userinfo_endpoint');
  await waitStored((p) => p.config.userinfo_endpoint === wellKnown.userinfo_endpoint, 'the endpoint put back');
  assert.deepEqual((await endpointRows())[3], ['userinfo_endpoint', wellKnown.userinfo_endpoint, 'discovered']);

  // The marker follows the typing; typing the discovered value back is "discovered" again.
  const jwks = await run.byTestId('config-jwks_uri');
  await jwks.sendKeys('x');
  assert.equal((await endpointRows())[4][2], 'edited ↩');
  await jwks.sendKeys(Key.BACK_SPACE);
  assert.equal((await endpointRows())[4][2], 'discovered');

  // An endpoint commit sends the stored discovery address, not what the field holds unfetched.
  const field = await run.byTestId('discovery-url');
  await field.sendKeys('/never-fetched');
  await run.commitField('config-end_session_endpoint', '');
  await waitStored((p) => p.config.end_session_endpoint === '', 'the emptied endpoint');
  assert.equal((await project()).discovery_url, suite.provider.issuer);

  // Failures show in the error line in place of the hint; nothing else changes.
  const before = await project();
  for (const [address, expected] of [['http://127.0.0.1:9/', /\S/], ['', /\S/]]) {
    await run.commitField('discovery-url', address, { key: Key.ENTER });
    const [error] = await run.waitForTexts('project-error', (texts) => texts.length === 1 && texts[0] !== '',
                                           { timeout: 40000 });
    assert.match(error, expected, `fetching "${address}"`);
    assert.equal((await run.texts('project-page'))[0].includes('The issuer or the well-known URL.'), false);
    assert.deepEqual((await project()).config, before.config);
  }
  await run.commitField('discovery-url', suite.provider.issuer, { key: Key.ENTER });
  await run.waitForTexts('project-error', []);
});

test('the shared settings are saved field by field; a secret "Use"d shows "entered", reaches no storage, and is gone after a restart', async () => {
  let run = suite.run;
  const groups = await run.allByTestId('settings-group');
  assert.equal(groups.length, 3);
  for (const group of groups) assert.equal(await group.getAttribute('open'), null, 'the project\'s sections start folded');
  for (const header of await run.allByTestId('settings-group-header')) await header.click();
  assert.deepEqual(await run.texts('settings-group-header'),
                   ['Settings for code · S2S · M2M', 'Settings for code', 'Settings for S2S']);

  await run.commitField('config-client_id', 'quorvelle-basic');
  await waitStored((p) => p.settings.client_id === 'quorvelle-basic', 'client_id');
  await run.commitField('config-scope', 'openid offline_access');
  await run.commitField('config-redirect_uri', 'http://127.0.0.1:8765/cb');
  await waitStored((p) => p.settings.scope === 'openid offline_access' && p.settings.redirect_uri.endsWith('/cb'),
                   'scope and redirect_uri, committed one after the other');
  await chooseMethod('client_secret_basic');
  await waitStored((p) => p.settings.client_auth === 'client_secret_basic', 'client_auth');
  await run.click('config-pkce');
  await waitStored((p) => p.settings.pkce === false, 'pkce');
  assert.deepEqual(await run.texts('config-pkce'), ['']);
  await run.click('extra-authorize-add');
  await waitStored((p) => p.settings.extra_authorize.length === 1, 'the empty row, stored at once');
  await run.commitField('extra-authorize-name', 'prompt');
  await run.commitField('extra-authorize-value', 'login');
  await run.click('extra-token-add');
  await run.commitField('extra-token-name', 'audience');
  await run.commitField('extra-token-value', 'api');
  await waitStored((p) => p.settings.extra_token[0]?.value === 'api', 'the token parameter');
  const stored = await project();
  assert.deepEqual(stored.settings.extra_authorize.map(({ name, value }) => [name, value]), [['prompt', 'login']]);
  assert.notEqual(stored.settings.extra_authorize[0].id, '', 'a new shared parameter gets an id');

  // The secret: no autocompletion; "Use" empties the field; Enter in the
  // empty field removes it again, as "Forget" does.
  const field = await run.byTestId('config-client_secret');
  assert.equal(await field.getAttribute('autocomplete'), 'off');
  assert.equal(await (await run.byTestId('client-secret-use')).isEnabled(), false);
  await run.waitForTexts('client-secret-state', ['not entered']);
  await field.sendKeys(secret);
  await run.click('client-secret-use');
  await run.waitForTexts('client-secret-state', ['entered']);
  assert.equal(await valueOf('config-client_secret'), '');
  assert.equal(await field.getAttribute('placeholder'), 'entered; type to replace it');
  await field.sendKeys(Key.ENTER);
  await run.waitForTexts('client-secret-state', ['not entered']);
  await field.sendKeys(secret, Key.ENTER);
  await run.waitForTexts('client-secret-state', ['entered']);
  await run.click('client-secret-forget');
  await run.waitForTexts('client-secret-state', ['not entered']);
  await field.sendKeys(secret);
  await run.click('client-secret-use');
  await run.waitForTexts('client-secret-state', ['entered']);

  // The private key, below the assertion fields while the method is a secret one.
  const key = await run.byTestId('config-private_key');
  assert.equal(await key.getAttribute('autocomplete'), 'off');
  assert.equal(await key.getAttribute('spellcheck'), 'false');
  await key.sendKeys(keyPem);
  await run.click('private-key-use');
  await run.waitForTexts('private-key-state', ['entered']);
  assert.equal(await valueOf('config-private_key'), '');
  assert.equal((await project()).has_private_key, true);

  const seen = await run.driver.executeScript(`return { storage: JSON.stringify(Object.entries(localStorage)),
    url: location.href, toasts: document.querySelector('.toasts').textContent }`);
  for (const text of [secret, keyLine]) {
    for (const [where, held] of Object.entries(seen)) assert.equal(held.includes(text), false, `${where} holds it`);
    assert.deepEqual(harness.anyFileHolds(suite.home.root, text), [], 'no file holds it');
  }

  run = await suite.restart();
  await run.waitForTexts('page-title', ['New project']);
  for (const header of await run.allByTestId('settings-group-header')) await header.click();
  const values = {};
  for (const id of ['config-client_id', 'config-scope', 'config-redirect_uri', 'config-client_auth', 'config-pkce',
                    'extra-authorize-name', 'extra-authorize-value', 'extra-token-name', 'extra-token-value'])
    values[id] = await valueOf(id);
  assert.deepEqual(values, {
    'config-client_id': 'quorvelle-basic', 'config-scope': 'openid offline_access',
    'config-redirect_uri': 'http://127.0.0.1:8765/cb', 'config-client_auth': 'client_secret_basic', 'config-pkce': false,
    'extra-authorize-name': 'prompt', 'extra-authorize-value': 'login', 'extra-token-name': 'audience',
    'extra-token-value': 'api',
  });
  assert.deepEqual(await run.texts('client-secret-state'), ['not entered']);
  assert.deepEqual(await run.texts('private-key-state'), ['not entered']);
  for (const text of [secret, keyLine]) assert.deepEqual(harness.anyFileHolds(suite.home.root, text), []);
});

test('export and import through the real GTK dialogs with their toasts; a cancelled dialog shows nothing; an oversized file is refused; at most four toasts, info ones gone after 5 s', async () => {
  const run = suite.run;
  const display = suite.x.display;
  const [held] = (await run.invoke('list_projects', {})).ok;
  await (await run.byTestId('config-client_secret')).sendKeys(secret, Key.ENTER);
  await run.waitForTexts('client-secret-state', ['entered']);

  // Cancelled export (page) and import (tree): no toast, nothing new.
  await run.click('project-export');
  await harness.cancelFileDialog(display, 'Export project');
  await run.click('tree-import');
  await harness.cancelFileDialog(display, 'Import project');
  await sleep(500);
  assert.deepEqual(await run.toasts(), []);
  assert.equal((await run.invoke('list_projects', {})).ok.length, 1);

  // Export from the tree's menu.
  const file = path.join(suite.home.root, 'provider.quorvelle.json');
  await run.chooseFromMenu('project', 'export');
  await harness.answerFileDialog(display, 'Export project', file);
  await run.waitForPage(`return document.querySelectorAll('[data-testid="toast"]').length`, 1);
  const exportedAt = Date.now();
  assert.deepEqual(await run.toasts(), [{
    kind: 'info',
    text: 'Exported "New project" to provider.quorvelle.json. It holds the endpoints and setups; no secret, key, token or run.',
  }]);
  const written = fs.readFileSync(file, 'utf8');
  assert.equal(written.includes(secret), false, 'the export holds no secret');
  assert.equal(JSON.parse(written).project.settings.client_id, 'quorvelle-basic');

  // An oversized file: the refusal stays as an error toast.
  const big = path.join(suite.home.root, 'big.json');
  fs.writeFileSync(big, Buffer.alloc(1048577, 0x20));
  const importFile = async (chosen) => {
    await run.click('tree-import');
    await harness.answerFileDialog(display, 'Import project', chosen);
  };
  await importFile(big);
  const refusal = { kind: 'error', text: 'this file is 1048577 bytes: an export is at most 1048576' };
  // Beside the info toast, unless a slow dialog let its 5 s run out first.
  const shown = await harness.eventually(async () => {
    const now = await run.toasts();
    return now.some((toast) => toast.kind === 'error') && now;
  }, { timeout: 10000, what: 'the refusal toast' });
  assert.deepEqual(shown.at(-1), refusal);
  if (Date.now() < exportedAt + 4500) assert.equal(shown.length, 2, JSON.stringify(shown));
  await sleep(Math.max(0, exportedAt + 5300 - Date.now()));
  assert.deepEqual(await run.toasts(), [refusal], 'the info toast is gone after 5 s, the error toast stays');

  // Four more refusals: four toasts at most, the oldest fall out.
  // Each refusal's toast is a new one: those shown before it are marked.
  for (let i = 0; i < 4; i++) {
    await run.driver.executeScript(`document.querySelectorAll('[data-testid="toast"]').forEach((e) => { e.dataset.before = ''; })`);
    await importFile(big);
    await run.waitForPage(`return [document.querySelectorAll('[data-testid="toast"]').length,
                                   document.querySelectorAll('[data-testid="toast"]:not([data-before])').length]`,
                          [Math.min(4, i + 2), 1]);
  }
  assert.deepEqual(await run.toasts(), [refusal, refusal, refusal, refusal]);
  await run.closeToasts();
  assert.deepEqual(await run.toasts(), []);

  // The import selects the new project and tells what it lacks.
  await importFile(file);
  await run.waitForPage(`return document.querySelectorAll('[data-testid="tree-project"]').length`, 2);
  const imported = (await run.invoke('list_projects', {})).ok.find((p) => p.id !== held.id);
  await run.waitForTexts('page-title', [imported.name]);
  assert.deepEqual(await run.driver.executeScript(`return document.querySelector('.tree-row.selected').dataset.id`),
                   imported.id);
  assert.deepEqual(await run.toasts(), [{
    kind: 'info',
    text: `Imported "${imported.name}". Secrets and private keys are not in an export: enter them on each setup's page.`,
  }]);
  assert.equal(imported.settings.client_id, 'quorvelle-basic');
  assert.equal(imported.has_client_secret, false);
});
