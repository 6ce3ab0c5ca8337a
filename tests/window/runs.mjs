// Driving the run page of the window: projects and setups made through the
// page's bridge, the run opened by a click on its tree row, and the steps
// found, pressed and waited for by their data-testid and data-step.

import * as fs from 'node:fs';
import * as path from 'node:path';

import { By, until } from 'selenium-webdriver';

import { eventually, source } from './harness.mjs';

// The clients of the test provider (tests/provider/server.mjs).
export const redirectUri = 'http://127.0.0.1:8765/cb';
export const postLogoutRedirectUri = 'http://127.0.0.1:8765/logged-out';
// The provider's machine client, with its secret held.
export const machineClient = {
  workflow: 'client_credentials',
  settings: { client_id: 'quorvelle-m2m', client_auth: 'client_secret_basic', scope: '' },
  secret: 'm2m secret:42',
};
// The provider's public client, which authenticates with nothing.
export const publicClient = { client_id: 'quorvelle-public', client_auth: 'none' };
// A claim beyond the exact integers of a double, for the provider's ID tokens.
export const big = '9007199254740993';
export const keyPem = (name) => fs.readFileSync(path.join(source, 'tests/provider/keys', `${name}.pem`), 'utf8');

// The token requests that the provider received, oldest first.
export const tokenRequests = async (provider) => (await fetch(`${provider.issuer}/test/token-requests`)).json();

// The answer of a bridge call that must succeed.
export async function call(run, cmd, args = {}) {
  const answer = await run.invoke(cmd, args);
  if ('err' in answer) throw new Error(`${cmd} failed: ${JSON.stringify(answer.err)}`);
  return answer.ok;
}

// A project on the provider with one setup of `workflow` and the client's
// settings; the secret and the key are held for the project. `endpoints`
// false leaves the project's endpoints empty, an object replaces some of
// them. Answers the project, its setup and a first run of it.
export async function makeRun(
  run,
  provider,
  { name = 'run test', workflow = 'authorization_code', settings = {}, secret, key, endpoints = true } = {},
) {
  let project = await call(run, 'create_project', { name });
  if (endpoints) {
    const issuer = provider.issuer;
    project = await call(run, 'update_project_config', {
      id: project.id,
      discoveryUrl: '',
      config: {
        issuer,
        authorization_endpoint: `${issuer}/auth`,
        token_endpoint: `${issuer}/token`,
        userinfo_endpoint: `${issuer}/me`,
        jwks_uri: `${issuer}/jwks`,
        end_session_endpoint: `${issuer}/session/end`,
        ...(typeof endpoints === 'object' ? endpoints : {}),
      },
    });
  }
  project = await call(run, 'update_project_settings', {
    id: project.id,
    settings: {
      ...project.settings,
      redirect_uri: redirectUri,
      post_logout_redirect_uri: postLogoutRedirectUri,
      scope: 'openid profile email offline_access',
      ...settings,
    },
  });
  let setup = project.setups[0];
  if (workflow !== setup.workflow) {
    project = await call(run, 'create_setup', { projectId: project.id, name: workflow, workflow });
    setup = project.setups.find((candidate) => candidate.workflow === workflow);
  }
  const holder = { kind: 'project', id: project.id };
  if (secret !== undefined) await call(run, 'set_client_secret', { holder, secret });
  if (key !== undefined) await call(run, 'set_private_key', { holder, pem: key });
  const created = await call(run, 'create_run', { setupId: setup.id, fromRun: null });
  return { project, setup, runId: created.id };
}

// Shows the page again with the tree unfolded down to the setup, so that
// what the bridge made is listed, then clicks the run's row and waits for
// its page.
export async function openRun(run, { project, setup, runId }) {
  // The page prunes and writes its unfolded rows as it starts: let it have
  // done so before they are set.
  await run.driver.wait(until.elementLocated(By.css('[data-testid="tree-project"], [data-testid="no-projects"]')), 20000);
  await run.driver.executeScript(
    `localStorage.setItem('quorvelle:tree-expanded', JSON.stringify(arguments[0]));
     localStorage.removeItem('quorvelle:selection');`,
    [project.id, setup.id],
  );
  await run.driver.navigate().refresh();
  const row = await run.driver.wait(until.elementLocated(By.css(`[data-testid="tree-run"][data-id="${runId}"]`)), 20000);
  await row.click();
  await run.byTestId('run-header');
  await run.byTestId('steps');
}

export const stepCss = (key) => `[data-testid="step"][data-step="${key}"]`;

// The element of `testid` inside the step `key`; `css` for anything else.
export async function inStep(run, key, testid, { css, timeout = 20000 } = {}) {
  const selector = `${stepCss(key)} ${css ?? `[data-testid="${testid}"]`}`;
  return run.driver.wait(until.elementLocated(By.css(selector)), timeout, `waiting for ${selector}`);
}

// A click as a person makes it, on an element first scrolled to the middle
// of the view (the driver's own scrolling misses the page's scrolled section),
// once it can take it: a row laid out only when scrolled to may not be yet.
export async function click(run, element) {
  const refusals = new Set(['ElementNotInteractableError', 'ElementClickInterceptedError']);
  await run.driver.wait(async () => {
    await run.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", element);
    try {
      await element.click();
      return true;
    } catch (error) {
      if (refusals.has(error.name)) return false;
      throw error;
    }
  }, 10000, 'the element to take the click');
}

export async function press(run, key, testid) {
  const button = await inStep(run, key, testid);
  await run.driver.wait(until.elementIsEnabled(button), 20000, `${testid} of ${key} to be enabled`);
  await click(run, button);
}

// The step's data-status now, or null.
const statusOf = (run, key) =>
  run.driver.executeScript(`return document.querySelector(arguments[0])?.getAttribute('data-status') ?? null;`, stepCss(key));

// The step's data-status once it is one of `statuses` (not "running").
export async function stepStatus(run, key, statuses = ['ok', 'failed'], { timeout = 60000 } = {}) {
  return eventually(
    async () => {
      const status = await statusOf(run, key);
      return statuses.includes(status) ? status : false;
    },
    { timeout, what: `step ${key} to be ${statuses.join(' or ')}` },
  );
}

// Presses the step's button and waits for it to end well; the step's
// summary and error are in the failure's message.
export async function sendAndExpectOk(run, key, testid) {
  // The press is taken once the step's status changes: a fast step may go
  // from its last end to its next between two looks, so the page notes it.
  const before = await run.driver.executeScript(
    `const css = arguments[0];
     window.__quorvelleStatusMoved = false;
     new MutationObserver((changes, observer) => {
       if (!changes.some((change) => change.target.matches(css))) return;
       window.__quorvelleStatusMoved = true;
       observer.disconnect();
     }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-status'] });
     return document.querySelector(css)?.getAttribute('data-status') ?? null;`,
    stepCss(key),
  );
  await press(run, key, testid);
  const status = await eventually(
    async () => {
      const [now, moved] = await run.driver.executeScript(
        `return [document.querySelector(arguments[0])?.getAttribute('data-status') ?? null, window.__quorvelleStatusMoved];`,
        stepCss(key),
      );
      return (moved || now !== before) && ['ok', 'failed'].includes(now) ? now : false;
    },
    { timeout: 60000, what: `step ${key} to end after the press` },
  );
  if (status !== 'ok') {
    const text = await (await inStep(run, key, 'step-header')).getText();
    const error = await textOf(run, `${stepCss(key)} [data-testid="step-error"]`);
    throw new Error(`step ${key} ${status}: ${text} ${error ?? ''}`);
  }
}

// The text content of the first element that `css` matches, or null.
export async function textOf(run, css) {
  return run.driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null;`, css);
}

// The text contents of every element that `css` matches.
export async function texts(run, css) {
  return run.driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((element) => element.textContent);`,
    css,
  );
}

// The checks of a step as {name: status}.
export async function checksOf(run, key) {
  return run.driver.executeScript(
    `return Object.fromEntries([...document.querySelectorAll(arguments[0])].map((item) =>
       [item.children[1].textContent, item.getAttribute('data-status')]));`,
    `${stepCss(key)} [data-testid="checks"] li`,
  );
}

// A text field's value set as typed, then left (its change fires).
export async function typeInto(run, element, text) {
  await element.clear();
  await element.sendKeys(text);
  await run.driver.executeScript('arguments[0].blur();', element);
}
