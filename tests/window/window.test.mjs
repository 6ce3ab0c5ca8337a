// The window as the user meets it: size, titles, entry page, icon, stored
// files, the page's policy and its lock to its own origin, the header.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { describe, test } from 'node:test';

import * as harness from './harness.mjs';

const suite = harness.programSuite('window');

describe('the window', () => {
  test('opens 1180 by 800 titled "Quorvelle" on the entry page', async () => {
    const rect = await suite.run.driver.manage().window().getRect();
    assert.equal(rect.width, 1180);
    assert.equal(rect.height, 800);
    assert.equal(await suite.run.driver.getTitle(), 'Quorvelle');
    const windows = harness.xWindowByTitle(suite.x.display, 'Quorvelle');
    assert.equal(windows.length, 1, 'one window with the title');
    const page = await suite.run.driver.executeScript(`return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      icon: [...document.querySelectorAll('link[rel="icon"]')].map((l) => [l.getAttribute('href'), l.type]),
      viewport: document.querySelector('meta[name="viewport"]')?.content,
      body: [...document.body.children].map((e) => e.tagName + '#' + e.id),
      modules: [...document.querySelectorAll('script[type="module"]')].map((s) => [s.getAttribute('src'), s.hasAttribute('crossorigin')]),
      styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => [l.getAttribute('href'), l.hasAttribute('crossorigin')]),
      url: location.href,
    }`);
    assert.equal(page.lang, 'en');
    assert.equal(page.charset, 'UTF-8');
    assert.deepEqual(page.icon, [['/app-icon.png', 'image/png']]);
    assert.equal(page.viewport, 'width=device-width, initial-scale=1.0');
    assert.deepEqual(page.body, ['DIV#app']);
    assert.equal(page.modules.length, 1);
    assert.match(page.modules[0][0], /^\/assets\/index-[\w-]+\.js$/);
    assert.equal(page.modules[0][1], true);
    assert.equal(page.styles.length, 1);
    assert.match(page.styles[0][0], /^\/assets\/index-[\w-]+\.css$/);
    assert.equal(page.styles[0][1], true);
    assert.equal(page.url, 'quorvelle://localhost/');
  });

  test('bears the stored 32x32 icon; the favicon is 64x64; nothing outside the table is served', async () => {
    const [window] = harness.xWindowByTitle(suite.x.display, 'Quorvelle');
    // Width, height, then one ARGB number a pixel.
    const numbers = harness.xpropNumbers(suite.x.display, window, '_NET_WM_ICON');
    assert.equal(numbers[0], 32);
    assert.equal(numbers[1], 32);
    const pixels = fs.readFileSync(path.join(harness.source, 'icons/32x32.rgba'));
    assert.equal(pixels.length, 4096);
    const argb = numbers.slice(2, 2 + 1024);
    assert.equal(argb.length, 1024);
    for (let i = 0; i < 1024; i++) {
      const [r, g, b, a] = pixels.subarray(i * 4, i * 4 + 4);
      const expected = ((a << 24) | (r << 16) | (g << 8) | b) >>> 0;
      assert.equal(argb[i], expected, `pixel ${i}`);
    }

    const favicon = await suite.run.driver.executeAsyncScript(`const done = arguments[0];
      const image = new Image();
      image.onload = () => done([image.naturalWidth, image.naturalHeight]);
      image.onerror = () => done('failed');
      image.src = '/app-icon.png';`);
    assert.deepEqual(favicon, [64, 64]);
    const outside = await suite.run.driver.executeAsyncScript(`const done = arguments[0];
      Promise.all(['/missing.html', '/../etc/passwd', '/assets/', '/icons/32x32.png'].map((p) =>
        fetch(p).then((r) => p + ' ' + r.status, () => p + ' refused'))).then(done);`);
    for (const line of outside) assert.match(line, / refused$/, line);
  });

  test('its header names the shell "webkitgtk" and, as app_info answers no debug build, offers no DevTools button', async () => {
    const run = suite.run;
    // The button could only show once app_info has answered: its line first.
    const [line] = await run.waitForTexts('app-info', (texts) => texts.length === 1);
    const info = (await run.invoke('app_info', {})).ok;
    assert.equal(info.debug_build, false);
    assert.equal(line, `${info.identifier} · data in ${info.data_dir}`);
    assert.deepEqual(await run.texts('build-mode'), ['webkitgtk']);
    assert.equal((await run.allByTestId('devtools-toggle')).length, 0);
  });
});
