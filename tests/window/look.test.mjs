// Light or dark: the page follows the desktop's preference, and is dark
// when the desktop states none. Each look is photographed for a person.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { after, before, test } from 'node:test';

import * as harness from './harness.mjs';

let x;
const homes = [];

before(async () => {
  x = await harness.startX();
});

after(async () => {
  await harness.endAll();
  for (const made of homes) fs.rmSync(made.root, { recursive: true, force: true });
});

// What the page sees of the scheme, with a screenshot named `shot`.
async function lookOf(name, { env = {}, gtkSettings } = {}) {
  const home = harness.makeHome(name);
  homes.push(home);
  if (gtkSettings) {
    fs.mkdirSync(path.join(home.xdgConfig, 'gtk-3.0'), { recursive: true });
    fs.writeFileSync(path.join(home.xdgConfig, 'gtk-3.0', 'settings.ini'), `[Settings]\n${gtkSettings}\n`);
  }
  const run = await harness.startProgram(home, x.display, { env });
  try {
    // The page drawn: a new home shows the empty state once loading ends.
    await run.byTestId('no-projects');
    const seen = await run.driver.executeScript(`return {
      dark: matchMedia('(prefers-color-scheme: dark)').matches,
      light: matchMedia('(prefers-color-scheme: light)').matches,
      background: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
    }`);
    seen.shot = await run.screenshot(`look-${name}`);
    return seen;
  } finally {
    await run.closeWindow();
    await run.exited().catch(() => {});
    await run.stop();
  }
}

test('with no preference the page is dark', async () => {
  const seen = await lookOf('no-preference');
  assert.equal(seen.dark, true);
  assert.equal(seen.light, false);
  assert.equal(seen.background, '#16181d');
});

test('a dark GTK preference gives the dark page', async () => {
  const seen = await lookOf('dark', { gtkSettings: 'gtk-application-prefer-dark-theme=1' });
  assert.equal(seen.dark, true);
});

test('a chosen light GTK theme gives the light page', async () => {
  const seen = await lookOf('light', { env: { GTK_THEME: 'Adwaita' } });
  assert.equal(seen.light, true);
  assert.equal(seen.dark, false);
  assert.equal(seen.background, '#f6f7f9');
});

test('a chosen light theme in the GTK settings gives the light page too', async () => {
  const seen = await lookOf('light-settings', { gtkSettings: 'gtk-theme-name=HighContrast' });
  assert.equal(seen.light, true);
});
