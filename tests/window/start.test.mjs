// The page's start and its view state: the empty state of a first start,
// the first project, the splitter, the selection and unfolded nodes kept
// over a restart (stale or malformed entries read as nothing), and row
// menus that turn inwards at the window's edges.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { Origin } from 'selenium-webdriver/lib/input.js';

import * as harness from './harness.mjs';

const suite = harness.programSuite('start');

const rowNames = (kind) => suite.run.driver.executeScript(
  `return [...document.querySelectorAll('[data-testid="tree-${kind}"]')].map((row) => row.dataset.name)`,
);
const selectedRow = () => suite.run.driver.executeScript(
  `const row = document.querySelector('.tree-row.selected'); return row && [row.dataset.testid, row.dataset.id]`,
);
const sidebarWidth = () => suite.run.driver.executeScript(
  `return [document.querySelector('[data-testid="sidebar"]').getBoundingClientRect().width,
           localStorage.getItem('quorvelle:sidebar-width')]`,
);
const stored = (name) => suite.run.driver.executeScript(`return localStorage.getItem('quorvelle:' + arguments[0])`, name);

test('first start: the empty state shows once loading has ended; "New project" makes, unfolds and selects a project with its setup', async () => {
  const run = suite.run;
  await run.waitForTexts('no-projects', (texts) => texts.length === 1 && texts[0].startsWith('Start with a project'));
  assert.equal(await selectedRow(), null);
  assert.equal(await stored('selection'), null, 'nothing was selected, so nothing is stored');

  // The same page loaded again, with the project list held back.
  await run.startPageAgain({ held: ['list_projects'] });
  await run.byTestId('tree');
  await sleep(700);
  assert.deepEqual(await run.texts('no-projects'), [], 'no empty state while the projects are still loading');
  await run.releaseHeld();
  await run.waitForTexts('no-projects', (texts) => texts.length === 1);

  await run.click('empty-new-project');
  await run.waitForTexts('page-title', ['New project']);
  assert.deepEqual(await rowNames('project'), ['New project']);
  assert.deepEqual(await rowNames('setup'), ['Authorization code'], 'the project is unfolded to its setup');
  const [project] = (await run.invoke('list_projects', {})).ok;
  assert.deepEqual(await selectedRow(), ['tree-project', project.id]);
  assert.deepEqual(await run.texts('no-projects'), []);
  assert.deepEqual(JSON.parse(await stored('selection')), { kind: 'project', id: project.id });
  assert.deepEqual(JSON.parse(await stored('tree-expanded')), [project.id]);
});

test('the splitter: dragged it stops at 180 and 560, arrows move it by 16, a double-click gives 290; kept over a restart', async () => {
  const run = suite.run;
  const splitter = await run.byTestId('splitter');
  // From the splitter to a point of the window, by the mouse.
  const drag = async (x) => {
    await run.driver.actions({ async: true }).move({ origin: splitter }).press()
      .move({ origin: Origin.VIEWPORT, x, y: 300, duration: 100 }).release().perform();
  };
  await drag(250);
  assert.deepEqual(await sidebarWidth(), [247, '247']);
  await drag(5);
  assert.deepEqual(await sidebarWidth(), [180, '180']);
  await drag(1100);
  assert.deepEqual(await sidebarWidth(), [560, '560']);
  await run.driver.actions({ async: true }).doubleClick(splitter).perform();
  assert.deepEqual(await sidebarWidth(), [290, '290']);

  await splitter.sendKeys(harness.Key.ARROW_RIGHT, harness.Key.ARROW_RIGHT, harness.Key.ARROW_RIGHT);
  assert.deepEqual(await sidebarWidth(), [338, '338']);
  await splitter.sendKeys(harness.Key.ARROW_LEFT, 'x', harness.Key.ARROW_UP);
  assert.deepEqual(await sidebarWidth(), [322, '322'], 'only the two arrows move it');
  const columns = await run.driver.executeScript(`return document.querySelector('.workspace').style.gridTemplateColumns`);
  assert.equal(columns, '322px 6px minmax(0px, 1fr)');

  await suite.restart();
  await suite.run.byTestId('project-page');
  assert.deepEqual(await sidebarWidth(), [322, '322']);
});

test('selection and unfolded nodes come back after a restart; stale ids are dropped without a toast', async () => {
  let run = suite.run;
  const [first] = (await run.invoke('list_projects', {})).ok;
  // A second project with a second setup, both shown through the page.
  await run.click('tree-new-project');
  await run.waitForPage(`return document.querySelectorAll('[data-testid="tree-project"]').length`, 2);
  const second = (await run.invoke('list_projects', {})).ok[1];
  await run.click('project-new-setup-client_credentials');
  await run.waitForTexts('page-title', ['M2M (client credentials)']);
  const kept = (await run.invoke('list_projects', {})).ok[1].setups[1];
  // Unfold the setup too: its runs ("no runs yet") show.
  const setupRow = (await run.driver.findElements(harness.By.css(`[data-testid="tree-setup"][data-id="${kept.id}"]`)))[0];
  await (await setupRow.findElement(harness.By.css('[data-testid="tree-toggle"]'))).click();
  await run.waitForPage(`return document.querySelectorAll('.tree-more').length`, 1);
  const expanded = [first.id, second.id, kept.id];
  assert.deepEqual(JSON.parse(await stored('tree-expanded')), expanded);

  run = await suite.restart();
  await run.waitForTexts('page-title', ['M2M (client credentials)']);
  assert.deepEqual(await selectedRow(), ['tree-setup', kept.id]);
  assert.deepEqual(JSON.parse(await stored('tree-expanded')), expanded);
  assert.deepEqual(await rowNames('setup'), ['Authorization code', 'Authorization code', 'M2M (client credentials)']);

  // The selected setup and the second project's first setup go while the
  // window is closed; a run id that never was is stored as the selection.
  run = await suite.restart({
    between: () => harness.commandsOnHome(suite.home, suite.x.display, [['delete_project', { id: second.id }]]),
  });
  await run.waitForTexts('page-title', ['New project']);
  assert.deepEqual(await selectedRow(), ['tree-project', first.id], 'the first project takes the stale selection\'s place');
  assert.deepEqual(JSON.parse(await stored('tree-expanded')), [first.id]);
  await run.driver.executeScript(`localStorage.setItem('quorvelle:selection', JSON.stringify({ kind: 'run', id: 'gone' }))`);
  run = await suite.restart();
  await run.waitForTexts('page-title', ['New project']);
  assert.deepEqual(await selectedRow(), ['tree-project', first.id]);
  await sleep(300);
  assert.deepEqual(await run.toasts(), [], 'no toast for anything stale');
});

test('stored view state of the wrong type reads as its default; a width out of range is used until the first change', async () => {
  const cases = [
    [{ 'sidebar-width': '"300"', selection: '{"kind":"nope","id":"x"}', 'tree-expanded': '[1,2]' }, 290],
    [{ 'sidebar-width': 'not json', selection: '{"kind":"project"}', 'tree-expanded': '"abc"' }, 290],
    [{ 'sidebar-width': '1000', selection: '7', 'tree-expanded': '{"0":"x"}' }, 1000],
  ];
  for (const [entries, width] of cases) {
    await suite.run.driver.executeScript(
      `for (const [name, text] of Object.entries(arguments[0])) localStorage.setItem('quorvelle:' + name, text)`,
      entries,
    );
    const run = await suite.restart();
    await run.waitForTexts('page-title', ['New project']);
    const seen = await run.driver.executeScript(`return {
      columns: document.querySelector('.workspace').style.gridTemplateColumns,
      setups: document.querySelectorAll('[data-testid="tree-setup"]').length,
      selected: document.querySelector('.tree-row.selected')?.dataset.testid }`);
    assert.deepEqual(seen, { columns: `${width}px 6px minmax(0px, 1fr)`, setups: 0, selected: 'tree-project' },
                     JSON.stringify(entries));
  }
  await (await suite.run.byTestId('splitter')).sendKeys(harness.Key.ARROW_LEFT);
  assert.deepEqual(await sidebarWidth(), [560, '560']);
});

test('row menus open below their button, and turn inwards near the right or bottom edge', async () => {
  const run = suite.run;
  // [viewport width, height, sidebar width]: the menu's expected side.
  const cases = [
    [1180, 800, 290, { below: true, left: true }],
    [600, 800, 560, { below: true, left: false }],
    [1180, 260, 290, { below: false, left: true }],
    [600, 260, 560, { below: false, left: false }],
  ];
  for (const [width, height, sidebar, expected] of cases) {
    await run.setViewport(width, height);
    await run.driver.executeScript(`localStorage.setItem('quorvelle:sidebar-width', arguments[0])`, String(sidebar));
    await run.startPageAgain();
    await run.waitForTexts('page-title', ['New project']);
    await run.click('project-menu');
    await run.byTestId('project-menu-list');
    const seen = await run.driver.executeScript(`
      const button = document.querySelector('[data-testid="project-menu"]').getBoundingClientRect();
      const list = document.querySelector('[data-testid="project-menu-list"]').getBoundingClientRect();
      return { button: [button.left, button.top, button.right, button.bottom],
               list: [list.left, list.top, list.right, list.bottom], view: [innerWidth, innerHeight] }`);
    const what = `${width}x${height} ${JSON.stringify(seen)}`;
    const [bl, bt, br, bb] = seen.button;
    const [ll, lt, lr, lb] = seen.list;
    if (expected.below) assert.equal(lt, bb + 4, what);
    else assert.equal(lt, Math.max(8, bt - (lb - lt) - 4), what);
    if (expected.left) assert.equal(ll, bl, what);
    else assert.equal(ll, Math.max(8, br - (lr - ll)), what);
    assert.ok(lr <= width - 8 || ll === 8, what);
    assert.ok(lb <= height - 8 || lt === 8, what);
    await run.driver.actions({ async: true }).keyDown(harness.Key.ESCAPE).keyUp(harness.Key.ESCAPE).perform();
    await run.waitForPage(`return !document.querySelector('[data-testid="project-menu-list"]')`, true);
  }
  await run.setViewport(1180, 800);
});
