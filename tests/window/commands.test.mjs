// The command bridge answers every request line exactly as the headless
// driver does, and the harness answers the real file dialogs.

import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';

import * as harness from './harness.mjs';

const suite = harness.programSuite('commands');

// Request lines: short and long commands, unknown names, lines that are not
// requests, arguments of the wrong form, and ids of every JSON kind.
const lines = [
  '{"id":1,"cmd":"list_projects","args":{}}',
  '{"id":"two","cmd":"list_workflows"}',
  '{"id":null,"cmd":"app_info","args":{"ignored":true}}',
  '{"cmd":"find_browser","args":{}}',
  '{"id":[1,"x"],"cmd":"get_run","args":{}}',
  '{"id":{"k":{"deep":1}},"cmd":"get_run","args":{"runId":"nope"}}',
  '{"id":true,"cmd":"Get_run","args":{}}',
  '{"id":false,"cmd":"get_run ","args":{}}',
  '{"id":2.5,"cmd":"get-run","args":{}}',
  '{"id":-7,"cmd":"get_run","args":[1]}',
  '{"id":3,"cmd":"get_run","args":"runId"}',
  '{"id":4,"cmd":"create_run","args":{"setupId":"s","fromRun":5}}',
  '{"id":5,"cmd":"create_setup","args":{"name":"x"}}',
  '{"id":6,"cmd":"set_keep_cookie_values","args":{"keep":"false"}}',
  '{"id":7,"cmd":"toggle_devtools","args":{}}',
  '{"id":8,"cmd":"reset_app_state","args":{}}',
  '{"id":9,"cmd":"cancel_step","args":{}}',
  '{"id":10,"cmd":"send_step","args":{}}',
  '{"id":11,"cmd":"send_step","args":{"runId":"nope","step":"token","request":null}}',
  '{"id":12,"cmd":"discover_project","args":{"id":"nope","url":"http://127.0.0.1:1/"}}',
  '{"id":13,"cmd":"discover_run","args":{"runId":7}}',
  '{"id":14,"cmd":"export_project_to_file","args":{"id":"nope"}}',
  '{"id":15,"args":{}}',
  '{"id":16,"cmd":5,"args":{}}',
  '{"id":17,',
  'not json',
  '',
  '[1,2]',
  '"list_projects"',
  '{"id":18,"cmd":"list_projects","args":{},"id":19}',
];

test('every request line gets the same answer from the window as from quorvelle-cmd', async () => {
  // The headless driver's answer to each line, one at a time, on the same data.
  const expected = await harness.linesOnHome(suite.home, suite.x.display, lines);
  const through = await suite.run.driver.executeAsyncScript(
    `const [lines, done] = arguments;
     const post = (line) => window.webkit.messageHandlers.quorvelle.postMessage(line);
     (async () => { const out = []; for (const line of lines) out.push(await post(line)); return out; })().then(done);`,
    lines,
  );
  for (let i = 0; i < lines.length; i++) assert.equal(through[i], expected[i], lines[i]);

  // The page's own wrapper settles with the same result or failure.
  for (let i = 0; i < lines.length; i++) {
    let request;
    try {
      request = JSON.parse(lines[i]);
    } catch {
      continue;
    }
    if (typeof request !== 'object' || request === null || typeof request.cmd !== 'string') continue;
    // A key given twice reads back as another request: the wrapper cannot send it.
    if (JSON.stringify(request) !== lines[i]) continue;
    const answer = JSON.parse(expected[i]);
    delete answer.id;
    assert.deepEqual(await suite.run.invoke(request.cmd, request.args), answer, lines[i]);
  }
  assert.match(expected[0], /^\{"id":1,"ok":\[\]\}$/);
  assert.match(expected[6], /"err":"Command Get_run not found"/);
});

test('the real file dialogs are answered: export to a file, import it again', async () => {
  const project = (await suite.run.invoke('create_project', { name: 'dialog test' })).ok;
  const file = path.join(suite.home.root, 'exported.quorvelle.json');
  const exported = suite.run.invoke('export_project_to_file', { id: project.id });
  await harness.answerFileDialog(suite.x.display, 'Export project', file);
  assert.deepEqual(await exported, { ok: 'exported.quorvelle.json' });
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).project.name, 'dialog test');

  const imported = suite.run.invoke('import_project_from_file', {});
  await harness.answerFileDialog(suite.x.display, 'Import project', file);
  const answer = await imported;
  assert.ok(answer.ok, JSON.stringify(answer));
  assert.match(answer.ok.name, /^dialog test/);
  assert.notEqual(answer.ok.id, project.id);
  assert.equal((await suite.run.invoke('list_projects', {})).ok.length, 2);
});
