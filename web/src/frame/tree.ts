// The project tree's rules: its rows in order, run marks and notes, setup
// notes, how many runs show, and what an inline rename reports.
import type { Project, RunSummary, Setup, WorkflowInfo } from '../workspace/records';
import { hourMinute, monthDay, sameDay, type TimeFormat } from '../workspace/times';

export interface RunMark {
  mark: string;
  tone: 'bad' | 'ok' | 'dim';
  note: string;
}

export function runMark(run: RunSummary, now: number, where: TimeFormat = {}): RunMark {
  const failed = run.steps.findIndex((step) => step.status === 'failed');
  if (failed >= 0) return { mark: '✗', tone: 'bad', note: `step ${failed + 1}` };
  if (run.steps.every((step) => step.optional || step.status === 'ok')) {
    const note = sameDay(run.started_at, now, where) ? hourMinute(run.started_at, where) : monthDay(run.started_at, where);
    return { mark: '✓', tone: 'ok', note };
  }
  const open = run.steps.findIndex((step) => step.status !== 'ok');
  return { mark: '•', tone: 'dim', note: `step ${open + 1} of ${run.steps.length}` };
}

export function setupNote(setup: Setup, project: Project, workflow: WorkflowInfo | undefined): string {
  if (!workflow) return '';
  const pkce = setup.overrides.pkce ?? project.settings.pkce;
  return workflow.settings.includes('pkce') && pkce ? `${workflow.note} · PKCE` : workflow.note;
}

export const newestRuns = 5;

export function shownRuns(runs: readonly RunSummary[], all: boolean): readonly RunSummary[] {
  return all ? runs : runs.slice(0, newestRuns);
}

export const olderText = (hidden: number) => ` older… (${hidden}) `;

// The name a rename reports, or null when the name stays.
export function renamedTo(text: string, current: string): string | null {
  const name = text.trim();
  return name !== '' && name !== current ? name : null;
}

// The tree as the one list of rows it draws, in order: each project, the
// setups of an unfolded one, and under an unfolded setup its shown runs
// with the "older…" button or the "no runs yet" line.
export type TreeRow =
  | { kind: 'project'; key: string; id: string; name: string; note: string; project: Project }
  | { kind: 'setup'; key: string; id: string; name: string; note: string; project: Project; setup: Setup }
  | { kind: 'run'; key: string; id: string; run: RunSummary; mark: RunMark }
  | { kind: 'older'; key: string; setupId: string; hidden: number }
  | { kind: 'no-runs'; key: string };

export interface TreeState {
  expanded: ReadonlySet<string>;
  showingAll: ReadonlySet<string>;
  now: number;
  findWorkflow: (id: string) => WorkflowInfo | undefined;
  where?: TimeFormat;
}

export function treeRows(
  projects: readonly Project[],
  runsBySetup: Readonly<Record<string, readonly RunSummary[]>>,
  state: TreeState,
): TreeRow[] {
  const rows: TreeRow[] = [];
  for (const project of projects) {
    rows.push({ kind: 'project', key: project.id, id: project.id, name: project.name, note: project.provider.toUpperCase(), project });
    if (!state.expanded.has(project.id)) continue;
    for (const setup of project.setups) {
      const note = setupNote(setup, project, state.findWorkflow(setup.workflow));
      rows.push({ kind: 'setup', key: setup.id, id: setup.id, name: setup.name, note, project, setup });
      if (!state.expanded.has(setup.id)) continue;
      const runs = runsBySetup[setup.id] ?? [];
      const shown = shownRuns(runs, state.showingAll.has(setup.id));
      for (const run of shown) rows.push({ kind: 'run', key: run.id, id: run.id, run, mark: runMark(run, state.now, state.where) });
      if (runs.length > shown.length) rows.push({ kind: 'older', key: `older:${setup.id}`, setupId: setup.id, hidden: runs.length - shown.length });
      if (runs.length === 0) rows.push({ kind: 'no-runs', key: `no-runs:${setup.id}` });
    }
  }
  return rows;
}
