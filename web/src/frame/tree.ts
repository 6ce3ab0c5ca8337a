// The project tree's rules: run marks and notes, setup notes, how many runs
// show, and what an inline rename reports.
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

export function shownRuns(runs: readonly RunSummary[], all: boolean): RunSummary[] {
  return all ? [...runs] : runs.slice(0, newestRuns);
}

export const olderText = (hidden: number) => ` older… (${hidden}) `;

// The name a rename reports, or null when the name stays.
export function renamedTo(text: string, current: string): string | null {
  const name = text.trim();
  return name !== '' && name !== current ? name : null;
}
