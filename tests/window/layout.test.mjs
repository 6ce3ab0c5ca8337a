// Narrow windows: at 760 px the field grids have one column, at 761 px
// three, while the workspace keeps its three columns. The project and setup
// pages are photographed at both widths, dark and light, for a person to
// look at (build/tests/window/layout-*.png).

import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as harness from './harness.mjs';

const { By } = harness;
const suite = harness.windowSuite({ providerArgs: [] });

// The columns of every field grid, and of the workspace.
const columns = (run) => run.driver.executeScript(`const count = (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length;
  return { fields: [...document.querySelectorAll('.fields')].map(count), workspace: count(document.querySelector('.workspace')) }`);

for (const [look, env] of [['dark', {}], ['light', { GTK_THEME: 'Adwaita' }]]) {
  test(`${look}: one field column at 760 px, three at 761 px, on the project and the setup page`, async () => {
    const home = suite.home(`layout-${look}`);
    const run = await harness.startProgram(home, suite.x.display, { env });
    try {
      let project = (await run.invoke('create_project', { name: 'Example provider' })).ok;
      project = (await run.invoke('discover_project', { id: project.id, url: suite.provider.issuer })).ok;
      project = (await run.invoke('update_project_settings', { id: project.id, settings: { ...project.settings,
        client_id: 'quorvelle-basic', client_auth: 'client_secret_basic',
        extra_authorize: [{ id: '', name: 'prompt', value: 'login consent' }] } })).ok;
      const setup = project.setups[0];
      await run.invoke('update_setup_overrides', { setupId: setup.id, overrides: { ...setup.overrides, scope: 'openid' } });
      await run.startPageAgain();
      await run.waitForTexts('page-title', ['Example provider']);
      for (const header of await run.allByTestId('settings-group-header')) await header.click();

      for (const page of ['project', 'setup']) {
        if (page === 'setup') {
          await run.click('project-setup');
          await run.waitForTexts('page-title', [setup.name]);
        }
        for (const width of [760, 761]) {
          await run.setViewport(width, 800);
          const seen = await columns(run);
          const expected = width === 760 ? 1 : 3;
          assert.ok(seen.fields.length > 0);
          assert.deepEqual(seen, { fields: seen.fields.map(() => expected), workspace: 3 }, `${page} at ${width}`);
          // In one column nothing of the page reaches past the main section's right edge.
          if (width === 760) {
            const overflow = await run.driver.executeScript(`const main = document.querySelector('.main');
              return main.scrollWidth - main.clientWidth`);
            assert.equal(overflow, 0, `${page} at ${width}: nothing sticks out sideways`);
          }
          await run.screenshot(`layout-${look}-${page}-${width}`);
          // The settings further down, for the same look.
          await run.driver.executeScript(`document.querySelector('[data-testid="settings-group"]').scrollIntoView()`);
          await run.screenshot(`layout-${look}-${page}-${width}-settings`);
          await run.driver.executeScript(`document.querySelector('.main').scrollTo({ top: 0 })`);
        }
        await run.setViewport(1180, 800);
      }
      const matched = await run.driver.executeScript(`return matchMedia('(prefers-color-scheme: light)').matches`);
      assert.equal(matched, look === 'light');
      // Still on the setup page: the lookup fails if it is gone.
      await run.driver.findElement(By.css('[data-testid="setup-page"]'));
    } finally {
      await run.stop();
    }
  });
}
