// Light or dark: the page follows the desktop's preference, and is dark
// when the desktop states none. Each look is photographed for a person.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';

import * as harness from './harness.mjs';

const suite = harness.windowSuite();

// What the page sees of the scheme, with a screenshot named `shot`.
async function lookOf(name, { env = {}, gtkSettings } = {}) {
  const home = suite.home(name);
  if (gtkSettings) {
    fs.mkdirSync(path.join(home.xdgConfig, 'gtk-3.0'), { recursive: true });
    fs.writeFileSync(path.join(home.xdgConfig, 'gtk-3.0', 'settings.ini'), `[Settings]\n${gtkSettings}\n`);
  }
  const run = await harness.startProgram(home, suite.x.display, { env });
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
    await run.close().catch(() => {});
  }
}

// Each case: its name, how the desktop states its preference, and what the page shows.
const cases = [
  ['with no preference the page is dark', 'no-preference', {}, { dark: true, light: false, background: '#16181d' }],
  ['a dark GTK preference gives the dark page', 'dark', { gtkSettings: 'gtk-application-prefer-dark-theme=1' },
   { dark: true }],
  ['a chosen light GTK theme gives the light page', 'light', { env: { GTK_THEME: 'Adwaita' } },
   { light: true, dark: false, background: '#f6f7f9' }],
  ['a chosen light theme in the GTK settings gives the light page too', 'light-settings',
   { gtkSettings: 'gtk-theme-name=HighContrast' }, { light: true }],
];

for (const [title, name, desktop, expected] of cases) {
  test(title, async () => {
    const seen = await lookOf(name, desktop);
    for (const [key, value] of Object.entries(expected)) assert.equal(seen[key], value, key);
  });
}
