// The workspace store against the program's real headless driver.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerConfirmation, pendingConfirmation } from './confirm';
import { keepCookieValues } from './keepCookieValues';
import type { Project } from './records';
import { driverBuilt, startDriver, useAsBridge, type Driver } from './testing/driver';
import { MemoryStorage } from './testing/memoryStorage';
import { toastList } from './toasts';
import { useWorkspace } from './workspace';

let driver: Driver;
let storage: MemoryStorage;

function freshWorkspace() {
  return useWorkspace();
}

// Waits for the confirmation the store asks, answers it and hands back what it asked.
async function answer(yes: boolean) {
  await vi.waitFor(() => expect(pendingConfirmation.value).not.toBeNull());
  const asked = pendingConfirmation.value!;
  answerConfirmation(yes);
  return { title: asked.title, message: asked.message };
}

const toastTexts = () => toastList.value.map((toast) => `${toast.kind}: ${toast.text}`);

async function projectWithTwoSetups(workspace: ReturnType<typeof useWorkspace>): Promise<Project> {
  await workspace.newProject();
  const project = workspace.projects.value[0]!;
  await workspace.newSetup(project.id, 'client_credentials');
  return workspace.projects.value[0]!;
}

describe.skipIf(!driverBuilt)('workspace store', () => {
  beforeEach(() => {
    driver = startDriver();
    useAsBridge(driver);
    storage = new MemoryStorage();
    (globalThis as { localStorage?: Storage }).localStorage = storage;
    toastList.value = [];
    pendingConfirmation.value = null;
  });

  afterEach(async () => {
    await driver.stop();
  });

  it('a first start with nothing stored ends with no selection, the switch off and no toast', async () => {
    keepCookieValues.value = true;
    const workspace = freshWorkspace();
    expect(workspace.loading.value).toBe(true);
    await workspace.start();
    expect(workspace.loading.value).toBe(false);
    expect(workspace.selection.value).toBeNull();
    expect(workspace.projects.value).toEqual([]);
    expect(keepCookieValues.value).toBe(false);
    expect(driver.calls).toEqual(['set_keep_cookie_values', 'list_workflows', 'list_projects']);
    expect(toastList.value).toEqual([]);
  });

  it('a new project is unfolded and selected, with its setup; new and duplicated setups are selected', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    await workspace.newProject();
    const project = workspace.projects.value[0]!;
    expect(project.setups).toHaveLength(1);
    expect(workspace.expanded.value).toEqual([project.id]);
    expect(workspace.selection.value).toEqual({ kind: 'project', id: project.id });
    expect(storage.getItem('quorvelle:selection')).toBe(JSON.stringify({ kind: 'project', id: project.id }));

    await workspace.newSetup(project.id, 'jwt_bearer');
    const withNew = workspace.projects.value[0]!;
    expect(withNew.setups.map((setup) => setup.workflow)).toEqual(['authorization_code', 'jwt_bearer']);
    expect(workspace.selection.value).toEqual({ kind: 'setup', id: withNew.setups[1]!.id });
    expect(workspace.current.value.setup?.workflow).toBe('jwt_bearer');
    expect(workspace.runsBySetup.value[withNew.setups[1]!.id]).toEqual([]);

    await workspace.duplicate(withNew.setups[0]!.id);
    const duplicated = workspace.projects.value[0]!;
    expect(duplicated.setups).toHaveLength(3);
    expect(workspace.selection.value).toEqual({ kind: 'setup', id: duplicated.setups[1]!.id });
  });

  it('restores what was stored, dropping stale ids without a toast', async () => {
    const first = freshWorkspace();
    await first.start();
    await first.newProject();
    const project = first.projects.value[0]!;
    const setupId = project.setups[0]!.id;
    await first.newRun(setupId);
    const runId = first.run.value!.id;
    expect(first.expanded.value).toEqual([project.id, setupId]);

    // The run and the unfolded setup restore.
    driver.calls = [];
    const again = freshWorkspace();
    await again.start();
    expect(again.run.value?.id).toBe(runId);
    expect(again.current.value.setup?.id).toBe(setupId);
    expect(again.runsBySetup.value[setupId]?.map((run) => run.id)).toEqual([runId]);

    // A run that is gone, and a setup id that is gone: the first project, no toast.
    storage.setItem('quorvelle:selection', JSON.stringify({ kind: 'run', id: 'no-such-run' }));
    storage.setItem('quorvelle:tree-expanded', JSON.stringify(['gone-setup', project.id, setupId]));
    const stale = freshWorkspace();
    await stale.start();
    expect(stale.selection.value).toEqual({ kind: 'project', id: project.id });
    expect(stale.expanded.value).toEqual([project.id, setupId]);
    expect(toastList.value).toEqual([]);

    storage.setItem('quorvelle:selection', JSON.stringify({ kind: 'setup', id: 'gone-setup' }));
    driver.calls = [];
    const staleSetup = freshWorkspace();
    await staleSetup.start();
    expect(staleSetup.selection.value).toEqual({ kind: 'project', id: project.id });
    expect(driver.calls.filter((call) => call === 'list_runs')).toHaveLength(1);
  });

  it('an answer for a selection that is no longer the latest is dropped', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    await workspace.newProject();
    const project = workspace.projects.value[0]!;
    await workspace.newRun(project.setups[0]!.id);
    const runId = workspace.run.value!.id;

    const slow = workspace.select({ kind: 'run', id: runId });
    const quick = workspace.select({ kind: 'project', id: project.id });
    await Promise.all([slow, quick]);
    expect(workspace.selection.value).toEqual({ kind: 'project', id: project.id });
    expect(workspace.run.value).toBeNull();
  });

  it('deletions ask the exact questions and select what the rules say', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    const project = await projectWithTwoSetups(workspace);
    const [first, second] = project.setups as [Project['setups'][0], Project['setups'][0]];

    // A setup whose runs were never loaded: only "can't be undone".
    const neverLoaded = workspace.remove('setup', second.id);
    expect(await answer(false)).toEqual({ title: `Delete "${second.name}"?`, message: "This can't be undone." });
    await neverLoaded;
    expect(workspace.projects.value[0]!.setups).toHaveLength(2);

    // Two runs; deleting the one not open keeps the open run.
    await workspace.newRun(first.id);
    const older = workspace.run.value!;
    await workspace.runAgain(older.id);
    const newer = workspace.run.value!;
    expect(newer.id).not.toBe(older.id);
    expect(newer.number).toBe(older.number + 1);
    expect(workspace.selection.value).toEqual({ kind: 'run', id: newer.id });

    const dropOlder = workspace.remove('run', older.id);
    expect(await answer(true)).toEqual({
      title: `Delete run ${older.number}?`,
      message: "Its steps, requests and the browser's events are deleted. This can't be undone.",
    });
    await dropOlder;
    expect(workspace.run.value?.id).toBe(newer.id);
    expect(workspace.runsBySetup.value[first.id]?.map((run) => run.id)).toEqual([newer.id]);

    // Deleting the open run selects its setup.
    const dropNewer = workspace.remove('run', newer.id);
    await answer(true);
    await dropNewer;
    expect(workspace.selection.value).toEqual({ kind: 'setup', id: first.id });

    // A setup with one loaded run; then its project selected.
    await workspace.newRun(first.id);
    const dropSetup = workspace.remove('setup', first.id);
    expect((await answer(true)).message).toBe("Its run is deleted too. This can't be undone.");
    await dropSetup;
    expect(workspace.selection.value).toEqual({ kind: 'project', id: project.id });
    expect(workspace.projects.value[0]!.setups.map((setup) => setup.id)).toEqual([second.id]);

    // The last setup cannot go: the program's refusal is the toast.
    const dropLast = workspace.remove('setup', second.id);
    await answer(true);
    await dropLast;
    expect(toastTexts()).toEqual(['error: a project keeps at least one setup: delete the project instead']);

    // The project with one setup; nothing is left to select.
    const dropProject = workspace.remove('project', project.id);
    expect(await answer(true)).toEqual({
      title: `Delete "${project.name}"?`,
      message: "Its setup and all their runs are deleted too. This can't be undone.",
    });
    await dropProject;
    expect(workspace.projects.value).toEqual([]);
    expect(workspace.selection.value).toBeNull();
  });

  it('a run whose file no longer reads can still be deleted', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    await workspace.newProject();
    const project = workspace.projects.value[0]!;
    await workspace.newRun(project.setups[0]!.id);
    const run = workspace.run.value!;

    await driver.restart();
    const after = freshWorkspace();
    await after.start();
    writeFileSync(join(driver.dataDir, 'runs', project.id, `${run.id}.json`), '{ not a run');
    toastList.value = [];
    const removal = after.remove('run', run.id);
    expect((await answer(true)).title).toBe(`Delete run ${run.number}?`);
    await removal;
    expect(toastList.value).toEqual([]);
    expect(after.runsBySetup.value[project.setups[0]!.id]).toEqual([]);
  });

  it('export and import: cancelled dialogs say nothing, done ones say what they did', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    await workspace.newProject();
    const project = workspace.projects.value[0]!;

    await workspace.exportToFile(project.id);
    await workspace.importFromFile();
    await workspace.exportToFile('not-loaded');
    expect(toastList.value).toEqual([]);

    const file = join(driver.dataDir, 'exported.quorvelle.json');
    await driver.restart({ QUORVELLE_CMD_SAVE_PATH: file, QUORVELLE_CMD_OPEN_PATH: file });
    await workspace.exportToFile(project.id);
    await workspace.importFromFile();
    const imported = workspace.projects.value[1]!;
    expect(workspace.selection.value).toEqual({ kind: 'project', id: imported.id });
    expect(workspace.expanded.value).toContain(imported.id);
    expect(toastTexts()).toEqual([
      `info: Exported "${project.name}" to exported.quorvelle.json. It holds the endpoints and setups; no secret, key, token or run.`,
      `info: Imported "${imported.name}". Secrets and private keys are not in an export: enter them on each setup's page.`,
    ]);
  });

  it('folding: unfolding a setup fetches its runs each time, a project nothing', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    await workspace.newProject();
    const project = workspace.projects.value[0]!;
    const setupId = project.setups[0]!.id;

    await workspace.toggle(project.id);
    expect(workspace.expanded.value).toEqual([]);
    driver.calls = [];
    await workspace.toggle(project.id);
    await workspace.toggle(setupId);
    await workspace.toggle(setupId);
    await workspace.toggle(setupId);
    expect(driver.calls).toEqual(['list_runs', 'list_runs']);
    expect(workspace.expanded.value).toEqual([project.id, setupId]);
  });

  it('rename takes the answered project; a blank name is the program\'s refusal', async () => {
    const workspace = freshWorkspace();
    await workspace.start();
    await workspace.newProject();
    const project = workspace.projects.value[0]!;
    await workspace.rename('project', project.id, 'Acme');
    await workspace.rename('setup', project.setups[0]!.id, 'Web app');
    expect(workspace.projects.value[0]!.name).toBe('Acme');
    expect(workspace.projects.value[0]!.setups[0]!.name).toBe('Web app');
    await workspace.rename('project', project.id, '  ');
    expect(toastTexts()).toEqual(['error: a project needs a name']);
  });
});
