// The workflows the program offers, as `list_workflows` answered them once
// when the page started.
import { shallowRef } from 'vue';
import * as commands from './commands';
import type { StepKey, StepKind, WorkflowId, WorkflowInfo } from './records';

// Replaced whole, never changed in place.
export const workflowCatalogue = shallowRef<WorkflowInfo[]>([]);

export async function loadWorkflows(): Promise<void> {
  workflowCatalogue.value = await commands.list_workflows();
}

export function findWorkflow(id: string): WorkflowInfo | undefined {
  return workflowCatalogue.value.find((workflow) => workflow.id === id);
}

export function workflowLabel(id: string): string {
  return findWorkflow(id)?.label ?? id;
}

export function workflowStepKind(id: string, step: StepKey): StepKind | undefined {
  return findWorkflow(id)?.steps.find((spec) => spec.key === step)?.kind;
}

export function workflowHasSetting(id: string, setting: string): boolean {
  return findWorkflow(id)?.settings.some((name) => name === setting) ?? false;
}

export function workflowNotes(ids: readonly WorkflowId[]): string {
  return ids.map((id) => findWorkflow(id)?.note ?? id).join(' · ');
}
