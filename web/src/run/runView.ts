// The run view's rules: the next step, the header's chips, and which view
// shows each step.
import type { Project, Run, Setup, StepKey } from '../workspace/records';
import { secretMethods } from '../settings/rules';
import { workflowHasSetting, workflowStepKind } from '../workspace/workflowCatalogue';

// The first step that is not done; none when all are.
export function nextStep(run: Run): StepKey | null {
  return run.steps.find((step) => step.status !== 'ok')?.key ?? null;
}

export interface Chip {
  text: string;
  tone: '' | 'ok' | 'warn';
  testid?: string;
}

export function runChips(run: Run, project: Project, setup: Setup): Chip[] {
  const chips: Chip[] = [];
  if (workflowHasSetting(run.workflow, 'pkce')) {
    chips.push({ text: run.options.pkce ? 'PKCE' : 'no PKCE', tone: '', testid: 'pkce-chip' });
  }
  const method = run.config.client_auth;
  if (secretMethods.includes(method)) {
    const entered = setup.has_client_secret || project.has_client_secret;
    chips.push(entered ? { text: 'secret entered', tone: 'ok' } : { text: 'secret not entered', tone: 'warn' });
  }
  if (workflowHasSetting(run.workflow, 'assertion') || method === 'private_key_jwt') {
    chips.push(keyEntered(project, setup) ? { text: 'key entered', tone: 'ok' } : { text: 'key not entered', tone: 'warn' });
  }
  return chips;
}

export const keyEntered = (project: Project, setup: Setup) => setup.has_private_key || project.has_private_key;

export type StepView = 'configure' | 'browser' | 'assertion' | 'request';

export function stepView(run: Run, key: StepKey): StepView {
  switch (workflowStepKind(run.workflow, key)) {
    case 'discovery':
      return 'configure';
    case 'sign_in':
    case 'logout':
      return 'browser';
    case 'signing':
      return 'assertion';
    default:
      return 'request';
  }
}

export const runInfo =
  'Read back from disk, where tokens are not kept: it can be read, not continued. "Run again" starts a new run with its settings.';
