// The page under its content security policy and its lock to its own
// origin: what it may load and run, and where it may not go.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as harness from './harness.mjs';

const suite = harness.programSuite('policy', { providerArgs: [] });
let peer;

before(async () => {
  peer = await harness.startPeer();
});

after(() => peer?.close());

test('the policy: no inline script, style attributes apply, images only from the page or data URLs, no fetch or socket elsewhere', async () => {
  const seen = await suite.run.driver.executeAsyncScript(
    `const [peer, issuer, done] = arguments;
     const violations = [];
     document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
     const box = document.createElement('div');
     document.body.append(box);
     const script = document.createElement('script');
     script.textContent = 'window.inlineRan = true';
     box.append(script);
     const styled = document.createElement('div');
     styled.setAttribute('style', 'width: 123px; height: 7px');
     box.append(styled);
     const image = (src) => new Promise((resolve) => {
       const img = new Image();
       img.onload = () => resolve('loaded');
       img.onerror = () => resolve('blocked');
       img.src = src;
       box.append(img);
     });
     const socket = (url) => new Promise((resolve) => {
       let ws;
       try { ws = new WebSocket(url); } catch (e) { resolve('refused'); return; }
       ws.onopen = () => { ws.close(); resolve('open'); };
       ws.onerror = () => resolve('failed');
     });
     const fetched = (url) => fetch(url).then(() => 'fetched', () => 'failed');
     const dataImage = 'data:image/png;base64,' +
       'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
     Promise.all([
       image(peer + '/pixel.png'), image(dataImage), image('/app-icon.png'),
       fetched(issuer + '/.well-known/openid-configuration'), fetched(peer + '/data'),
       socket(peer.replace('http:', 'ws:') + '/socket'),
     ]).then(([peerImage, dataUrl, ownImage, providerFetch, peerFetch, peerSocket]) => {
       const width = getComputedStyle(styled).width;
       setTimeout(() => { box.remove(); done({ inline: window.inlineRan === true, width, peerImage, dataUrl, ownImage,
                                               providerFetch, peerFetch, peerSocket, violations }); }, 200);
     });`,
    peer.origin,
    suite.provider.issuer,
  );
  assert.equal(seen.inline, false, 'an inline script does not run');
  assert.equal(seen.width, '123px', 'a style attribute applies');
  assert.equal(seen.peerImage, 'blocked');
  assert.equal(seen.dataUrl, 'loaded');
  assert.equal(seen.ownImage, 'loaded');
  assert.equal(seen.providerFetch, 'failed');
  assert.equal(seen.peerFetch, 'failed');
  assert.notEqual(seen.peerSocket, 'open');
  const directives = seen.violations.map((v) => v.split(' ')[0]);
  for (const directive of ['script-src', 'img-src', 'connect-src'])
    assert.ok(directives.some((d) => d.startsWith(directive)), `${directive} in ${seen.violations}`);
  assert.deepEqual(peer.seen, [], 'nothing reached the peer');
});

test('location, window.open, links and a file address leave the page where it is', async () => {
  const page = 'quorvelle://localhost/';
  const tries = [
    `location.href = '${suite.provider.issuer}/'`,
    `location.assign('${peer.origin}/data')`,
    `location.replace('file:///etc/hostname')`,
    `window.open('${suite.provider.issuer}/', '_blank')`,
    `window.open('${peer.origin}/data')`,
    `location.href = 'quorvelle://elsewhere/'`,
  ];
  for (const attempt of tries) {
    await suite.run.driver.executeScript(`setTimeout(() => { ${attempt} }, 0)`);
    await sleep(400);
    assert.equal(await suite.run.driver.getCurrentUrl(), page, attempt);
    assert.equal((await suite.run.driver.getAllWindowHandles()).length, 1, attempt);
  }
  for (const target of ['', '_blank']) {
    await suite.run.driver.executeScript(
      `const a = document.createElement('a'); a.href = arguments[0]; a.target = arguments[1];
       a.textContent = 'away'; a.dataset.testid = 'away-link'; document.body.append(a);`,
      `${suite.provider.issuer}/`,
      target,
    );
    const link = await suite.run.byTestId('away-link');
    await link.click();
    await sleep(400);
    assert.equal(await suite.run.driver.getCurrentUrl(), page, `a link with target "${target}"`);
    assert.equal((await suite.run.driver.getAllWindowHandles()).length, 1);
    await suite.run.driver.executeScript(`document.querySelector('[data-testid="away-link"]').remove()`);
  }
  assert.deepEqual(peer.seen, [], 'nothing reached the peer');
  // The page is still the program's: the bridge answers.
  assert.deepEqual(await suite.run.invoke('list_projects', {}), { ok: [] });
});
