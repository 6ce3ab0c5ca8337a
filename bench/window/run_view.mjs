// The run page with a run of about 500 hops, beside the floor of drawing
// that much: a plain static list of the same hops' method, status and
// address, made in the same window from the same run.
//
// The run: a sign-in whose authorization endpoint is a loopback page with
// 500 subresources (tests/window/signin-page.mjs), sent once through the
// page's bridge. Then, RUNS times each (medians printed), every view from
// the run as it opens, so that none is charged with what another left:
//   - steps: from the click on the run's tree row (the project's page shown
//     before) to the steps drawn;
//   - graph: from the click on "Graph" to the graph drawn, and on through
//     the click on its subresource switch to every row drawn;
//   - hop list: back on the steps, from the click on the sign-in step's
//     subresource switch to its 500 hops drawn;
//   - floor: `get_run` through the bridge, then the static list of every
//     hop built and drawn;
// each "drawn" being the first frame after the page holds it. Then the
// proportional set size of the web process and of the whole program.
//
//   node bench/window/run_view.mjs [RUNS]   (a built tree in build/, as for
//                                            the window tests; QUORVELLE_APP
//                                            names another program)

import * as fs from 'node:fs';

import * as harness from '../../tests/window/harness.mjs';
import * as runs from '../../tests/window/runs.mjs';
import { startSigninPage } from '../../tests/window/signin-page.mjs';
import { median } from './median.mjs';

const rounds = Number(process.argv[2] ?? 5);
const subresources = 500;

// Clicks in the page and waits there until `count` elements match
// `readyCss`, then for the next frame: the milliseconds from the click, as
// the page's clock tells them.
const timed = (run, clickCss, readyCss, count = 1) =>
  run.driver.executeAsyncScript(
    `const [clickCss, readyCss, count, done] = arguments;
     const ready = () => document.querySelectorAll(readyCss).length === count;
     const start = performance.now();
     document.querySelector(clickCss).click();
     const poll = () => (ready() ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - start))) : setTimeout(poll, 1));
     poll();`,
    clickCss,
    readyCss,
    count,
  );

// The floor: the run read through the bridge, its hops listed as plain rows.
const floor = (run, runId) =>
  run.driver.executeAsyncScript(
    `const [runId, done] = arguments;
     document.getElementById('bench-floor')?.remove();
     const start = performance.now();
     window.quorvelle.invoke('get_run', { runId }).then((record) => {
       const list = document.createElement('ol');
       list.id = 'bench-floor';
       for (const step of record.steps)
         for (const hop of step.hops) {
           const row = document.createElement('li');
           row.textContent = hop.method + ' ' + (hop.status ?? '…') + ' ' + hop.url;
           list.append(row);
         }
       document.querySelector('section.main').prepend(list);
       requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - start, rows: list.children.length })));
     });`,
    runId,
  );

// PSS in kB of a process and everything below it, and of its web process.
function memory(pid) {
  const pss = (at) => Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${at}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
  const children = (at) =>
    fs.readdirSync(`/proc/${at}/task`).flatMap((task) =>
      fs.readFileSync(`/proc/${at}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  let total = 0;
  let web = 0;
  for (const queue = [pid]; queue.length; ) {
    const at = queue.shift();
    const size = pss(at);
    total += size;
    // The kernel keeps 15 characters of the name: "WebKitWebProces".
    if (fs.readFileSync(`/proc/${at}/comm`, 'utf8').startsWith('WebKitWebProc')) web += size;
    queue.push(...children(at));
  }
  return { web, total };
}

const x = await harness.startX();
const home = harness.makeHome('bench-run-view');
const page = await startSigninPage({ subresources });
const provider = await harness.startProvider(['--interactions', 'auto']);
const run = await harness.startProgram(home, x.display);
try {
  const made = await runs.makeRun(run, provider, {
    name: 'bench',
    settings: { client_id: 'quorvelle-public', client_auth: 'none' },
    endpoints: { authorization_endpoint: page.authorizationEndpoint },
  });
  const sent = await runs.call(run, 'send_step', { runId: made.runId, step: 'authorize', request: null });
  const hops = sent.steps.reduce((sum, step) => sum + step.hops.length, 0);
  await runs.openRun(run, made);
  const runRow = `[data-testid="tree-run"][data-id="${made.runId}"]`;
  const projectRow = `[data-testid="tree-project"][data-id="${made.project.id}"] [data-testid="tree-label"]`;

  const figures = { steps: [], hopList: [], graph: [], floor: [], graphDrawn: [], graphUnfolded: [] };
  for (let round = 0; round < rounds; round++) {
    await run.driver.executeScript(`document.querySelector(arguments[0]).click();`, projectRow);
    await harness.eventually(async () => (await runs.textOf(run, '[data-testid="steps"]')) === null);
    figures.steps.push(await timed(run, runRow, '[data-testid="step"]', sent.steps.length));
    const toGraph = await timed(run, '[data-testid="view-graph"]', '[data-testid="graph-toggle"]');
    const unfold = await timed(run, '[data-testid="graph-toggle"]', '[data-testid="graph-hop"]', hops);
    figures.graph.push(toGraph + unfold);
    figures.graphDrawn.push(toGraph);
    figures.graphUnfolded.push(unfold);
    await run.driver.executeScript(`document.querySelector('[data-testid="view-steps"]').click();`);
    // The sign-in step is done, so folded: unfold it, then its subresources.
    await runs.inStep(run, 'authorize', 'step-header');
    await run.driver.executeScript(`document.querySelector('[data-step="authorize"] [data-testid="step-header"]').click();`);
    await runs.inStep(run, 'authorize', 'hops-toggle');
    figures.hopList.push(
      await timed(run, '[data-step="authorize"] [data-testid="hops-toggle"]', '[data-step="authorize"] [data-testid="hop"]', hops),
    );
    const list = await floor(run, made.runId);
    if (list.rows !== hops) throw new Error(`the floor listed ${list.rows} of ${hops} hops`);
    figures.floor.push(list.ms);
    await run.driver.executeScript(`document.getElementById('bench-floor').remove();`);
  }
  const used = memory(run.pid);

  const floorMs = median(figures.floor);
  console.log(`run of ${hops} hops (${subresources} subresources), ${rounds} rounds, medians:`);
  for (const [name, label] of [['steps', 'steps drawn (tree row click)'], ['hopList', 'hop list unfolded'], ['graph', 'graph with subresources'], ['floor', 'floor: plain list']]) {
    const ms = median(figures[name]);
    console.log(`  ${label.padEnd(30)} ${ms.toFixed(1).padStart(8)} ms   ratio to floor ${(ms / floorMs).toFixed(2)}`);
  }
  console.log(`  (graph: drawn ${median(figures.graphDrawn).toFixed(1)} ms, its subresources ${median(figures.graphUnfolded).toFixed(1)} ms)`);
  console.log(`  web process PSS after both      ${used.web} kB; the whole program ${used.total} kB`);
} finally {
  await run.stop();
  await page.close();
  await harness.endAll();
  fs.rmSync(home.root, { recursive: true, force: true });
}
