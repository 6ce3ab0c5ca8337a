// Every workflow run from the run page to its last step against the test
// provider, the browser steps in headless Chromium. The provider's ID tokens
// carry a claim beyond 2^53 and one holding markup, and its answers a header
// holding markup: the page shows each exactly as sent, as text.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as harness from './harness.mjs';
import * as runs from './runs.mjs';

const { big } = runs;
const markup = '<img src=x onerror="window.injected=1"><b>bold</b> & <a href="http://127.0.0.1:9/">link</a>';
const headerMarkup = '<script>window.injected=2</script><i>x</i>';
const suite = harness.programSuite('run-flows', {
  providerArgs: [
    '--interactions', 'auto',
    '--id-token-claim', `big=${big}`,
    '--id-token-claim', `markup=${JSON.stringify(markup)}`,
    '--response-header', `x-note=${headerMarkup}`,
  ],
});


// Nothing the provider sent became an element or ran: no image, bold text,
// link or script inside the run page, and no script's mark on the window.
async function nothingInjected(run) {
  const found = await run.driver.executeScript(`return {
    elements: document.querySelectorAll('[data-testid="steps"] :is(img, b, i, a, script), [data-testid="graph"] :is(img, b, i, a, script)').length,
    injected: window.injected ?? null,
  }`);
  assert.deepEqual(found, { elements: 0, injected: null });
}

// The claims of an opened token panel: {name: {value, tag}}.
async function claimsOf(run, key, token) {
  return run.driver.executeScript(
    `return Object.fromEntries([...document.querySelectorAll(arguments[0])].map((cell) =>
       [cell.dataset.claim, { value: cell.firstElementChild.textContent, tag: cell.querySelector('.tag')?.textContent ?? null }]));`,
    `${runs.stepCss(key)} [data-testid="token-panel"][data-token="${token}"] [data-testid="token-claims"] [data-claim]`,
  );
}

// The ID token panel of the step: open, signature valid, the claims with
// checks "checked" (a refreshed token has no nonce to match), and the extra
// claims exactly as the provider wrote them.
async function idTokenPanelChecked(run, key, checked = ['iss', 'aud', 'exp', 'nonce', 'at_hash']) {
  const panel = `${runs.stepCss(key)} [data-testid="token-panel"][data-token="id_token"]`;
  assert.equal(await runs.textOf(run, `${panel} [data-testid="token-signature"]`), 'signature valid');
  const claims = await claimsOf(run, key, 'id_token');
  for (const name of checked) assert.equal(claims[name]?.tag, 'checked', name);
  assert.equal(claims.big.value, big);
  assert.equal(claims.markup.value, markup);
  assert.equal(claims.sub.value, 'alice');
}

// The value of a response header in the full view of the step's first hop,
// opened by a click on its line.
async function responseHeader(run, key, name) {
  await runs.click(run, await runs.inStep(run, key, null, { css: '[data-testid="hop"] .hop-line' }));
  await runs.inStep(run, key, 'hop-detail');
  return run.driver.executeScript(
    `const cell = [...document.querySelectorAll(arguments[0])].find((element) => element.textContent === arguments[1]);
     return cell?.nextElementSibling.textContent ?? null;`,
    `${runs.stepCss(key)} [data-testid="hop-detail"] .pairs > .dim`,
    name,
  );
}

// The step's checks, all passed.
async function allPassed(run, key) {
  const checks = await runs.checksOf(run, key);
  assert.ok(Object.keys(checks).length > 0, `${key} has checks`);
  for (const [name, status] of Object.entries(checks)) assert.equal(status, 'pass', `${key}: ${name}`);
  return checks;
}

// The last token request the provider received authenticates as `auth` does.
async function authenticatedAs(auth, client) {
  const { headers, body } = (await runs.tokenRequests(suite.provider)).at(-1);
  const form = new URLSearchParams(body);
  const authorization = headers.find(([name]) => name.toLowerCase() === 'authorization')?.[1] ?? null;
  const expected = {
    none: { authorization: null, client_id: client, client_secret: null, assertion: false },
    client_secret_basic: { authorization: 'Basic', client_id: null, client_secret: null, assertion: false },
    client_secret_post: { authorization: null, client_id: client, client_secret: 'post secret & more=100%', assertion: false },
    private_key_jwt: { authorization: null, client_id: client, client_secret: null, assertion: true },
  }[auth];
  assert.deepEqual(
    {
      authorization: authorization?.split(' ')[0] ?? null,
      client_id: form.get('client_id'),
      client_secret: form.get('client_secret'),
      assertion: form.get('client_assertion_type') === 'urn:ietf:params:oauth:client-assertion-type:jwt-bearer',
    },
    expected,
  );
}

const codeClients = [
  { client: 'quorvelle-public', auth: 'none', chips: ['PKCE'] },
  { client: 'quorvelle-basic', auth: 'client_secret_basic', secret: 'open sesame:basic+1', chips: ['PKCE', 'secret entered'] },
  { client: 'quorvelle-post', auth: 'client_secret_post', secret: 'post secret & more=100%', chips: ['PKCE', 'secret entered'] },
  { client: 'quorvelle-pkjwt-rsa', auth: 'private_key_jwt', key: 'client-rsa', chips: ['PKCE', 'key entered'] },
];

for (const c of codeClients) {
  test(`authorization code with ${c.auth} (${c.client}), from Configure to logout`, async () => {
    const { run, provider } = suite;
    const made = await runs.makeRun(run, provider, {
      name: c.client,
      settings: { client_id: c.client, client_auth: c.auth },
      secret: c.secret,
      key: c.key && runs.keyPem(c.key),
      endpoints: false,
    });
    await runs.openRun(run, made);
    assert.deepEqual(await runs.texts(run, '[data-testid="run-header"] .chip'), ['Authorization code', ...c.chips]);

    // Configure: the well-known document fetched into the run.
    await runs.press(run, 'configure', 'configure-edit');
    await runs.typeInto(run, await runs.inStep(run, 'configure', 'run-discovery-url'), provider.issuer);
    await runs.sendAndExpectOk(run, 'configure', 'run-discover');
    await runs.press(run, 'configure', 'configure-done');
    const summary = await runs.textOf(run, `${runs.stepCss('configure')} [data-testid="configure-summary"]`);
    assert.match(summary, new RegExp(`token_endpoint${provider.issuer}/token`));

    // Sign-in: the caught redirect, its checks.
    await runs.sendAndExpectOk(run, 'authorize', 'authorize-send');
    const caught = await runs.textOf(run, '[data-testid="redirect-url"]');
    assert.ok(caught.startsWith(`${runs.redirectUri}?code=`), caught);
    assert.equal((await allPassed(run, 'authorize'))['state matches'], 'pass');

    // Token: the ID-token panel, opened, its signature and claims checked.
    await runs.sendAndExpectOk(run, 'token', 'step-send');
    await allPassed(run, 'token');
    await idTokenPanelChecked(run, 'token');
    await authenticatedAs(c.auth, c.client);
    assert.equal(await responseHeader(run, 'token', 'x-note'), headerMarkup);
    assert.deepEqual(
      await runs.texts(run, `${runs.stepCss('token')} [data-testid="response-tokens"] > .mono`),
      ['access_token', 'expires_in', 'id_token', 'refresh_token', 'scope', 'token_type'],
    );

    await runs.sendAndExpectOk(run, 'userinfo', 'step-send');
    assert.match(await runs.textOf(run, `${runs.stepCss('userinfo')} [data-testid="response-body"]`), /"sub": "alice"/);

    // Refresh (offline_access), with a new ID token as valid as the first.
    await runs.sendAndExpectOk(run, 'refresh', 'step-send');
    await idTokenPanelChecked(run, 'refresh', ['iss', 'aud', 'exp', 'at_hash']);
    await authenticatedAs(c.auth, c.client);

    // Logout: the caught logout redirect.
    await runs.sendAndExpectOk(run, 'logout', 'logout-send');
    const loggedOut = await runs.textOf(run, '[data-testid="logout-redirect-url"]');
    assert.ok(loggedOut.startsWith(`${runs.postLogoutRedirectUri}?state=`), loggedOut);
    await allPassed(run, 'logout');
    assert.equal(await run.driver.executeScript('return document.querySelector(".step.next")'), null, 'no next step');
    await nothingInjected(run);
  });
}

test('client credentials to its token', async () => {
  const { run, provider } = suite;
  const made = await runs.makeRun(run, provider, { name: 'm2m', ...runs.machineClient });
  await runs.openRun(run, made);
  assert.deepEqual(await runs.texts(run, '[data-testid="run-header"] .chip'), ['M2M (client credentials)', 'secret entered']);
  await runs.sendAndExpectOk(run, 'token', 'step-send');
  await authenticatedAs('client_secret_basic');
  const grid = await runs.texts(run, `${runs.stepCss('token')} [data-testid="response-tokens"] > *`);
  assert.equal(grid[0], 'access_token');
  assert.match(grid[1], /^.{8} •{7} .{4}ShowCopy$/);
  assert.equal(await runs.textOf(run, `${runs.stepCss('token')} [data-testid="token-panel"] .tag`), 'opaque: nothing to decode');
});

test('JWT bearer: Sign, then Token', async () => {
  const { run, provider } = suite;
  const made = await runs.makeRun(run, provider, {
    name: 's2s',
    workflow: 'jwt_bearer',
    settings: { client_id: 'quorvelle-s2s', client_auth: 'none', scope: '' },
    key: runs.keyPem('client-rsa'),
  });
  await runs.openRun(run, made);
  assert.deepEqual(await runs.texts(run, '[data-testid="run-header"] .chip'), ['S2S (JWT bearer)', 'key entered']);
  await runs.sendAndExpectOk(run, 'assertion', 'assertion-sign');
  assert.equal((await runs.inStep(run, 'assertion', 'assertion-sign').then((b) => b.getText())), 'Sign again');
  const claims = await claimsOf(run, 'assertion', 'assertion');
  assert.deepEqual(
    [claims.iss.value, claims.sub.value, claims.aud.value],
    ['quorvelle-s2s', 'quorvelle-s2s', `${provider.issuer}/token`],
  );

  await runs.sendAndExpectOk(run, 'token', 'step-send');
  const { body } = (await runs.tokenRequests(suite.provider)).at(-1);
  const form = new URLSearchParams(body);
  assert.equal(form.get('grant_type'), 'urn:ietf:params:oauth:grant-type:jwt-bearer');
  assert.equal(form.get('assertion').split('.').length, 3);
  assert.equal(await run.driver.executeScript('return document.querySelector(".step.next")'), null);
});
