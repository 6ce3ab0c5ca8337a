// What the project and setup pages derive from their records, and how each
// event of the settings form changes a setup's working copy of its overrides.
import type { FormField, ParamListName, ParamListState, SecretHolderState } from '../settings/rules';
import { formFields } from '../settings/rules';
import type { ClientOverrides, Param, Project, Setup, SharedParam } from '../workspace/records';

export const discoveryPlaceholder = 'https://login.example.com';

export function discoveryHint(discovered: number): string {
  const count = discovered > 0 ? `; ${discovered} were discovered last time` : '';
  return `The issuer or the well-known URL. Fetching replaces every endpoint below with what the provider names${count}.`;
}

export const setupIntro = (projectName: string) =>
  `A way of using ${projectName}: a workflow, and what it changes of the project's settings. New runs start from what stands here.`;

export const blankSharedParam = (): SharedParam => ({ id: '', name: '', value: '' });

export function setupParamLists(project: Project, setup: Setup): Record<ParamListName, ParamListState<Param>> {
  const state = (list: ParamListName): ParamListState<Param> => ({
    inherited: project.settings[list].map((shared) => ({
      ...shared,
      enabled: !setup.overrides[list].disabled.includes(shared.id),
    })),
    own: setup.overrides[list].added,
  });
  return { extra_authorize: state('extra_authorize'), extra_token: state('extra_token') };
}

export function holderStates(project: Project, setup?: Setup): { secret: SecretHolderState; privateKey: SecretHolderState } {
  if (!setup) {
    const holder = { kind: 'project' as const, id: project.id };
    return {
      secret: { holder, own: project.has_client_secret, inherited: false },
      privateKey: { holder, own: project.has_private_key, inherited: false },
    };
  }
  const holder = { kind: 'setup' as const, id: setup.id };
  return {
    secret: { holder, own: setup.has_client_secret, inherited: project.has_client_secret },
    privateKey: { holder, own: setup.has_private_key, inherited: project.has_private_key },
  };
}

export const overriddenFields = (overrides: ClientOverrides): FormField[] =>
  formFields.filter((field) => overrides[field] !== null);

export const problemLines = (problems: readonly string[], ignoring: boolean): string[] =>
  ignoring ? problems.map((problem) => `${problem}: let through`) : [...problems];

// The changes a form event makes to the working copy of a setup's overrides.
export type OverridesEvent =
  | { kind: 'set'; field: FormField; value: string | boolean }
  | { kind: 'reset'; field: FormField }
  | { kind: 'params'; list: ParamListName; rows: Param[] }
  | { kind: 'toggle'; list: ParamListName; id: string; enabled: boolean };

export function overridesChange(draft: ClientOverrides, event: OverridesEvent): Partial<ClientOverrides> {
  switch (event.kind) {
    case 'set':
      return { [event.field]: event.value };
    case 'reset':
      return { [event.field]: null };
    case 'params':
      return { [event.list]: { disabled: draft[event.list].disabled, added: event.rows } };
    case 'toggle': {
      const disabled = draft[event.list].disabled.filter((id) => id !== event.id);
      if (!event.enabled) disabled.push(event.id);
      return { [event.list]: { disabled, added: draft[event.list].added } };
    }
  }
}

