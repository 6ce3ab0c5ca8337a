// The page's own speed in the real window, through the window tests' harness:
//   - load to the tree drawn, with 100 projects of 3 setups and 10 setups
//     unfolded holding 200 runs each, beside the same load of an empty Vue
//     page in the same window;
//   - one settings commit, from leaving the field to the answered project
//     shown, beside the command's own time through the bridge.
// The development build shows both pages from a static server on
// 127.0.0.1:1420, which adds one probe script that notes when the page is
// drawn. Prints medians in ms and the ratios.
//   node bench/window/page.mjs [BUILD_DIR] [RUNS]
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as http from 'node:http';
import * as path from 'node:path';

import { median } from './median.mjs';

const source = path.resolve(import.meta.dirname, '../..');
const build = path.resolve(process.argv[2] ?? path.join(source, 'build'));
const runs = Number(process.argv[3] ?? 7);
process.env.QUORVELLE_APP_DEVELOPMENT = path.join(build, 'src/quorvelle-development');
process.env.QUORVELLE_CMD = path.join(build, 'src/quorvelle-cmd');
const harness = await import(path.join(source, 'tests/window/harness.mjs'));

const web = path.join(source, 'web');

// The page as the program stores it, and an empty Vue page built alike.
spawnSync('npm', ['run', '--silent', 'build'], { cwd: web, stdio: 'inherit' });
const empty = fs.mkdtempSync(path.join(web, 'node_modules', '.bench-empty-'));
fs.writeFileSync(path.join(empty, 'index.html'),
  '<!doctype html><html lang="en"><head><meta charset="UTF-8" /><script type="module" src="/main.js"></script></head>' +
  '<body><div id="app"></div></body></html>');
fs.writeFileSync(path.join(empty, 'main.js'),
  "import { createApp, h } from 'vue';\ncreateApp({ render: () => h('main', { 'data-testid': 'empty-page' }, 'empty') }).mount('#app');\n");
spawnSync('node', [path.join(web, 'node_modules/vite/bin/vite.js'), 'build', empty, '--outDir', path.join(empty, 'dist'),
                   '--logLevel', 'warn'], { cwd: web, stdio: 'inherit' });

// The probe: a classic script before the page's module; `drawn` is the
// time of the first frame after the page holds what the query names.
const probe = `(() => {
  const want = new URLSearchParams(location.search);
  const holds = () => want.get('kind') === 'empty'
    ? document.querySelector('[data-testid="empty-page"]') !== null
    : document.querySelectorAll('[data-testid="tree-project"]').length === Number(want.get('projects')) &&
      document.querySelectorAll('[data-testid="tree-run"]').length === Number(want.get('runs'));
  const seen = new MutationObserver(() => {
    if (!holds()) return;
    seen.disconnect();
    requestAnimationFrame(() => setTimeout(() => { window.__drawn = performance.now(); }, 0));
  });
  seen.observe(document, { childList: true, subtree: true });
})();`;
let served = path.join(web, 'dist');
const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1:1420');
  if (url.pathname === '/probe.js') return response.writeHead(200, { 'content-type': 'text/javascript' }).end(probe);
  const file = path.join(served, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
  if (!file.startsWith(served) || !fs.existsSync(file)) return response.writeHead(404).end();
  let body = fs.readFileSync(file);
  if (file.endsWith('index.html')) body = body.toString().replace('<head>', '<head><script src="/probe.js"></script>');
  const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' }[path.extname(file)];
  response.writeHead(200, { 'content-type': type ?? 'application/octet-stream', 'cache-control': 'no-store' }).end(body);
});
const port = await harness.holdDevelopmentPort();
await new Promise((resolve) => server.listen(harness.developmentPort, '127.0.0.1', resolve));

const x = await harness.startX();
const home = harness.makeHome('bench');
try {
  // 100 projects of 3 setups; the first setup of the first 10 holds 200 runs.
  const requests = [];
  for (let p = 0; p < 100; p++) requests.push(['create_project', { name: `Provider ${String(p).padStart(3, '0')}` }]);
  const made = await harness.commandsOnHome(home, x.display, requests);
  const more = [];
  for (const project of made) for (const workflow of ['jwt_bearer', 'client_credentials'])
    more.push(['create_setup', { projectId: project.id, name: '', workflow }]);
  await harness.commandsOnHome(home, x.display, more);
  const unfolded = made.slice(0, 10).map((project) => project.setups[0].id);
  const runRequests = [];
  for (const setupId of unfolded) for (let r = 0; r < 200; r++) runRequests.push(['create_run', { setupId, fromRun: null }]);
  await harness.commandsOnHome(home, x.display, runRequests);
  const expanded = [...made.slice(0, 10).map((project) => project.id), ...unfolded];

  const run = await harness.startProgram(home, x.display, { binary: process.env.QUORVELLE_APP_DEVELOPMENT });
  // The view state is stored once the first load's start has written its own.
  await run.waitForPage(`return document.querySelectorAll('[data-testid="tree-project"]').length`, 100, { timeout: 60000 });
  await run.driver.executeScript(`localStorage.setItem('quorvelle:tree-expanded', arguments[0]);
    localStorage.setItem('quorvelle:selection', arguments[1])`, JSON.stringify(expanded),
    JSON.stringify({ kind: 'setup', id: unfolded[0] }));
  const load = async (query) => {
    await run.driver.get(`http://127.0.0.1:1420/?${query}`);
    return harness.eventually(() => run.driver.executeScript('return window.__drawn'), { timeout: 60000, what: 'the page drawn' })
      .catch(async (error) => {
        console.error(await run.driver.executeScript(`return [location.href, document.querySelectorAll('[data-testid="tree-project"]').length,
          document.querySelectorAll('[data-testid="tree-run"]').length, document.querySelectorAll('[data-testid="tree-setup"]').length]`));
        throw error;
      });
  };
  const tree = [];
  const reference = [];
  for (let i = 0; i < runs; i++) {
    served = path.join(web, 'dist');
    tree.push(await load('kind=tree&projects=100&runs=50'));
    served = path.join(empty, 'dist');
    reference.push(await load('kind=empty'));
  }

  // The commit: client_id of the selected setup, left with its change event,
  // until "↺ overridden" shows; then the reset until "inherited" shows.
  served = path.join(web, 'dist');
  await load('kind=tree&projects=100&runs=50');
  const timed = await run.driver.executeAsyncScript(`const [runs, setupId, done] = arguments;
    const appears = (testid) => new Promise((resolve) => {
      const check = () => document.querySelector('[data-testid="' + testid + '"]') && (seen.disconnect(), resolve(performance.now()));
      const seen = new MutationObserver(check);
      seen.observe(document, { childList: true, subtree: true });
    });
    (async () => {
      const commits = [], commands = [];
      for (let i = 0; i < runs; i++) {
        const field = document.querySelector('[data-testid="config-client_id"]');
        field.value = 'client-' + i;
        field.dispatchEvent(new Event('input'));
        const shown = appears('reset-client_id');
        const start = performance.now();
        field.dispatchEvent(new Event('change'));
        commits.push((await shown) - start);
        const back = appears('inherited-client_id');
        document.querySelector('[data-testid="reset-client_id"]').click();
        await back;
        const project = (await window.quorvelle.invoke('list_projects', {}))
          .find((p) => p.setups.some((s) => s.id === setupId));
        const overrides = { ...project.setups.find((s) => s.id === setupId).overrides, client_id: 'client-' + i };
        const before = performance.now();
        await window.quorvelle.invoke('update_setup_overrides', { setupId, overrides });
        commands.push(performance.now() - before);
        await window.quorvelle.invoke('update_setup_overrides', { setupId, overrides: { ...overrides, client_id: null } });
      }
      return { commits, commands };
    })().then(done);`, runs * 2, unfolded[0]);
  await run.stop();

  const t = median(tree);
  const e = median(reference);
  const c = median(timed.commits);
  const k = median(timed.commands);
  console.log(`tree drawn (100 projects, 300 setups, 2000 runs, 10 unfolded): ${t.toFixed(1)} ms`);
  console.log(`empty Vue page drawn:                                         ${e.toFixed(1)} ms`);
  console.log(`tree ratio (tree / empty page): ${(t / e).toFixed(2)}  (goal: at most 1.5)`);
  console.log(`settings commit, field left to answered project shown: ${c.toFixed(1)} ms`);
  console.log(`update_setup_overrides through the bridge alone:       ${k.toFixed(1)} ms`);
  console.log(`commit adds ${(c - k).toFixed(1)} ms, ${((c - k) / k).toFixed(2)} of the command's own time  (goal: below 1)`);
} finally {
  await harness.endAll();
  server.close();
  await port.release();
  fs.rmSync(home.root, { recursive: true, force: true, maxRetries: 5 });
  fs.rmSync(empty, { recursive: true, force: true });
}
