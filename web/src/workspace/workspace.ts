// Everything the page knows of projects, setups and runs, and every operation
// the tree, the breadcrumb and the pages start on them. The program is the
// only source of truth: each answer replaces what the page holds.
import { computed, ref, shallowRef, type Ref } from 'vue';
import * as commands from './commands';
import { confirmAction } from './confirm';
import { setKeepCookieValues } from './keepCookieValues';
import type { Project, Run, RunSummary, Setup, WorkflowId } from './records';
import { isTextList, usePersisted } from './storage';
import { exportedText, importedText, projectDeletion, runDeletion, setupDeletion } from './texts';
import { showError, showInfo } from './toasts';
import { loadWorkflows } from './workflowCatalogue';

export type SelectionKind = 'project' | 'setup' | 'run';
export interface Selection {
  kind: SelectionKind;
  id: string;
}

export const isSelection = (value: unknown): value is Selection | null =>
  value === null ||
  (typeof value === 'object' &&
    ['project', 'setup', 'run'].includes((value as Selection).kind) &&
    typeof (value as Selection).id === 'string');

export interface Current {
  project: Project | null;
  setup: Setup | null;
}

export function findSetupIn(projects: readonly Project[], setupId: string): { project: Project; setup: Setup } | undefined {
  for (const project of projects) {
    const setup = project.setups.find((candidate) => candidate.id === setupId);
    if (setup) return { project, setup };
  }
  return undefined;
}

// The first setup of `after` that `before` did not have (the first of all
// when there is no `before`).
export function newSetupOf(before: Project | undefined, after: Project): Setup | undefined {
  const known = new Set(before?.setups.map((setup) => setup.id) ?? []);
  return after.setups.find((setup) => !known.has(setup.id));
}

export function useWorkspace() {
  // The program's records are values: every answer replaces them whole and
  // nothing changes them in place, so they are held shallow, not wrapped in
  // proxies to their last field.
  const projects = shallowRef<Project[]>([]);
  const runsBySetup = shallowRef<Record<string, RunSummary[]>>({});
  const run = shallowRef<Run | null>(null);
  const loading = ref(true);
  const selection: Ref<Selection | null> = usePersisted('selection', null, isSelection);
  const expanded: Ref<string[]> = usePersisted('tree-expanded', [], isTextList);

  const findSetup = (setupId: string) => findSetupIn(projects.value, setupId);
  const findProject = (id: string) => projects.value.find((project) => project.id === id);

  const current = computed<Current>(() => {
    const selected = selection.value;
    if (selected?.kind === 'project') return { project: findProject(selected.id) ?? null, setup: null };
    const setupId = selected?.kind === 'setup' ? selected.id : selected?.kind === 'run' ? run.value?.setup_id : undefined;
    const found = setupId === undefined ? undefined : findSetup(setupId);
    return { project: found?.project ?? null, setup: found?.setup ?? null };
  });

  async function guard(work: () => Promise<unknown>): Promise<void> {
    try {
      await work();
    } catch (failure) {
      showError(failure);
    }
  }

  function expand(ids: readonly string[]): void {
    const next = [...expanded.value];
    for (const id of ids) if (!next.includes(id)) next.push(id);
    if (next.length !== expanded.value.length) expanded.value = next;
  }

  async function loadRuns(setupId: string): Promise<void> {
    const runs = await commands.list_runs(setupId);
    runsBySetup.value = { ...runsBySetup.value, [setupId]: runs };
  }

  async function loadProjects(): Promise<void> {
    projects.value = await commands.list_projects();
  }

  // Each selection counts; an answer for one that is no longer the latest is
  // dropped, so a slow run never replaces what the user picked after it.
  let selections = 0;

  // `runsRead`: the selected setup's runs were read just before, as the page starts.
  async function select(next: Selection | null, { runsRead = false } = {}): Promise<void> {
    const mine = ++selections;
    selection.value = next && { kind: next.kind, id: next.id };
    run.value = null;
    if (next?.kind === 'run') {
      const answered = await commands.get_run(next.id);
      if (mine !== selections) return;
      run.value = answered;
      expand([answered.project_id, answered.setup_id]);
      if (!(answered.setup_id in runsBySetup.value)) await loadRuns(answered.setup_id);
    } else if (next?.kind === 'setup') {
      const found = findSetup(next.id);
      if (found) expand([found.project.id]);
      if (!runsRead || !(next.id in runsBySetup.value)) await loadRuns(next.id);
    }
  }

  const selectFirstProject = () => {
    const first = projects.value[0];
    return select(first ? { kind: 'project', id: first.id } : null);
  };

  async function start(): Promise<void> {
    await guard(async () => {
      // Asked at once, and the tree drawn once from all of it: the projects,
      // then the runs of every unfolded setup and of a selected one, all
      // taken in one turn so the page is not drawn again for each answer.
      const [, , listed] = await Promise.all([setKeepCookieValues(false), loadWorkflows(), commands.list_projects()]);
      const known = new Set(listed.flatMap((project) => [project.id, ...project.setups.map((setup) => setup.id)]));
      const kept = expanded.value.filter((id) => known.has(id));
      const stored = selection.value;
      const wanted = new Set(kept.filter((id) => findSetupIn(listed, id)));
      if (stored?.kind === 'setup' && findSetupIn(listed, stored.id)) wanted.add(stored.id);
      const loads = await Promise.allSettled([...wanted].map((setupId) => commands.list_runs(setupId)));
      projects.value = listed;
      if (kept.length !== expanded.value.length) expanded.value = kept;
      const read: Record<string, RunSummary[]> = {};
      [...wanted].forEach((setupId, index) => {
        const load = loads[index]!;
        if (load.status === 'fulfilled') read[setupId] = load.value;
      });
      runsBySetup.value = { ...runsBySetup.value, ...read };
      // loaded: the selection below may wait on a run, the tree need not
      loading.value = false;
      const failed = loads.find((load) => load.status === 'rejected');
      if (failed) throw failed.reason;
      if (stored && (stored.kind === 'run' || known.has(stored.id))) {
        try {
          await select(stored, { runsRead: true });
          return;
        } catch {
          // a stored selection that no longer opens falls back to the first project
        }
      }
      await selectFirstProject();
    });
    loading.value = false;
  }

  async function toggle(id: string): Promise<void> {
    if (expanded.value.includes(id)) {
      expanded.value = expanded.value.filter((entry) => entry !== id);
      return;
    }
    expand([id]);
    if (findSetup(id)) await guard(() => loadRuns(id));
  }

  async function takeRun(next: Run): Promise<void> {
    run.value = next;
    await guard(async () => {
      await loadRuns(next.setup_id);
      await loadProjects();
    });
  }

  function replaceProject(next: Project): void {
    projects.value = projects.value.map((project) => (project.id === next.id ? next : project));
  }

  async function adoptProject(before: Project | undefined, after: Project): Promise<void> {
    replaceProject(after);
    const added = newSetupOf(before, after);
    if (added) await select({ kind: 'setup', id: added.id });
  }

  const newProject = () =>
    guard(async () => {
      const created = await commands.create_project('');
      await loadProjects();
      expand([created.id]);
      await select({ kind: 'project', id: created.id });
    });

  const newSetup = (projectId: string, workflow: WorkflowId) =>
    guard(async () => {
      const before = findProject(projectId);
      await adoptProject(before, await commands.create_setup(projectId, '', workflow));
    });

  const duplicate = (setupId: string) =>
    guard(async () => {
      const before = findSetup(setupId)?.project;
      await adoptProject(before, await commands.duplicate_setup(setupId));
    });

  const newRun = (setupId: string, fromRun: string | null = null) =>
    guard(async () => {
      const created = await commands.create_run(setupId, fromRun);
      expand([setupId]);
      await loadRuns(setupId);
      await select({ kind: 'run', id: created.id });
    });

  const runAgain = (runId: string) =>
    guard(async () => {
      const earlier = await commands.get_run(runId);
      await newRun(earlier.setup_id, earlier.id);
    });

  const rename = (kind: 'project' | 'setup', id: string, name: string) =>
    guard(async () => {
      replaceProject(kind === 'project' ? await commands.rename_project(id, name) : await commands.rename_setup(id, name));
    });

  const exportToFile = async (projectId: string) => {
    const project = findProject(projectId);
    if (!project) return;
    await guard(async () => {
      const file = await commands.export_project_to_file(projectId);
      if (file) showInfo(exportedText(project.name, file));
    });
  };

  const importFromFile = () =>
    guard(async () => {
      const imported = await commands.import_project_from_file();
      if (!imported) return;
      await loadProjects();
      expand([imported.id]);
      await select({ kind: 'project', id: imported.id });
      showInfo(importedText(imported.name));
    });

  // The run's number and setup come from the run lists the page holds, so a
  // run whose file no longer reads can still be deleted.
  function knownRun(runId: string): RunSummary | undefined {
    for (const runs of Object.values(runsBySetup.value)) {
      const found = runs.find((summary) => summary.id === runId);
      if (found) return found;
    }
    return undefined;
  }

  async function confirmed(question: { title: string; message: string }): Promise<boolean> {
    return confirmAction(question.title, question.message);
  }

  async function remove(kind: SelectionKind, id: string): Promise<void> {
    if (kind === 'project') {
      const project = findProject(id);
      if (!project || !(await confirmed(projectDeletion(project.name, project.setups.length)))) return;
      await guard(async () => {
        await commands.delete_project(id);
        await loadProjects();
        await selectFirstProject();
      });
    } else if (kind === 'setup') {
      const found = findSetup(id);
      if (!found) return;
      const loaded = runsBySetup.value[id]?.length ?? 0;
      if (!(await confirmed(setupDeletion(found.setup.name, loaded)))) return;
      await guard(async () => {
        replaceProject(await commands.delete_setup(id));
        await select({ kind: 'project', id: found.project.id });
      });
    } else {
      await guard(async () => {
        const target = knownRun(id) ?? (await commands.get_run(id));
        if (!(await confirmed(runDeletion(target.number)))) return;
        await commands.delete_run(id);
        await loadRuns(target.setup_id);
        const selected = selection.value;
        if (selected?.kind === 'run' && selected.id === id) await select({ kind: 'setup', id: target.setup_id });
      });
    }
  }

  return {
    projects,
    runsBySetup,
    run,
    loading,
    selection,
    expanded,
    current,
    findSetup,
    expand,
    loadRuns,
    loadProjects,
    guard,
    start,
    select,
    toggle,
    takeRun,
    replaceProject,
    newProject,
    newSetup,
    duplicate,
    newRun,
    runAgain,
    rename,
    remove,
    exportToFile,
    importFromFile,
  };
}

export type Workspace = ReturnType<typeof useWorkspace>;
