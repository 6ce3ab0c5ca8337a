// What a setup inherits from its project, how settings are grouped by the
// workflows that use them, and what is wrong with a setup for its workflow.
// Plain functions of the records: no state, no command.
import { clientAuthMethods } from '../workspace/records';
import type {
  ClientAuth,
  ClientConfig,
  ClientOverrides,
  ClientSettings,
  Holder,
  Param,
  SettingName,
  SharedParam,
  WorkflowId,
  WorkflowInfo,
  WorkflowOptions,
} from '../workspace/records';

export interface SettingGroup {
  workflows: WorkflowId[];
  settings: SettingName[];
}

export interface FormValues {
  client_id: string;
  redirect_uri: string;
  post_logout_redirect_uri: string;
  scope: string;
  client_auth: ClientAuth;
  assertion_header: string;
  assertion_claims: string;
  pkce: boolean;
}

export type FormField = keyof FormValues;

// The overridable form values, in the order the setup page names them.
export const formFields: readonly FormField[] = [
  'client_id',
  'redirect_uri',
  'post_logout_redirect_uri',
  'scope',
  'client_auth',
  'assertion_header',
  'assertion_claims',
  'pkce',
];

export type ParamListName = 'extra_authorize' | 'extra_token';

export interface InheritedParam extends SharedParam {
  enabled: boolean;
}

export interface ParamListState<Row> {
  inherited: InheritedParam[] | null;
  own: Row[];
}

export interface SecretHolderState {
  holder: Holder;
  own: boolean;
  inherited: boolean;
}

export const secretMethods: readonly ClientAuth[] = ['client_secret_basic', 'client_secret_post'];

export function plainParam(name: string, value: string): Param {
  return { name, value, source: null, secret: false, fill: null };
}

export const blankParam = (): Param => plainParam('', '');

// Lists a form edits as its own, with nothing inherited (a project's, a run's).
export function ownParamLists<Row>(lists: Readonly<Record<ParamListName, Row[]>>): Record<ParamListName, ParamListState<Row>> {
  return {
    extra_authorize: { inherited: null, own: lists.extra_authorize },
    extra_token: { inherited: null, own: lists.extra_token },
  };
}

export function offeredMethods(ignoreValidation: boolean, workflow: WorkflowInfo | undefined): ClientAuth[] {
  return ignoreValidation ? [...clientAuthMethods] : [...(workflow?.auth_methods ?? [])];
}

const choose = <T>(override: T | null, inherited: T): T => (override === null ? inherited : override);

export function effectiveClient(
  settings: ClientSettings,
  overrides: ClientOverrides,
): { client: ClientConfig; options: WorkflowOptions } {
  const list = (name: ParamListName): Param[] => {
    const disabled = new Set(overrides[name].disabled);
    return [
      ...settings[name].filter((shared) => !disabled.has(shared.id)),
      ...overrides[name].added,
    ].map((param) => plainParam(param.name, param.value));
  };
  return {
    client: {
      client_id: choose(overrides.client_id, settings.client_id),
      redirect_uri: choose(overrides.redirect_uri, settings.redirect_uri),
      post_logout_redirect_uri: choose(overrides.post_logout_redirect_uri, settings.post_logout_redirect_uri),
      scope: choose(overrides.scope, settings.scope),
      client_auth: choose(overrides.client_auth, settings.client_auth),
      extra_authorize: list('extra_authorize'),
      extra_token: list('extra_token'),
      assertion_header: choose(overrides.assertion_header, settings.assertion_header),
      assertion_claims: choose(overrides.assertion_claims, settings.assertion_claims),
    },
    options: { pkce: choose(overrides.pkce, settings.pkce) },
  };
}

export function formValues(client: Omit<FormValues, 'pkce'>, options: WorkflowOptions): FormValues {
  return {
    client_id: client.client_id,
    redirect_uri: client.redirect_uri,
    post_logout_redirect_uri: client.post_logout_redirect_uri,
    scope: client.scope,
    client_auth: client.client_auth,
    assertion_header: client.assertion_header,
    assertion_claims: client.assertion_claims,
    pkce: options.pkce,
  };
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function settingGroups(workflows: readonly WorkflowInfo[]): SettingGroup[] {
  const groups: SettingGroup[] = [];
  for (const workflow of workflows) {
    for (const setting of workflow.settings) {
      if (groups.some((group) => group.settings.includes(setting))) continue;
      const users = workflows.filter((candidate) => candidate.settings.includes(setting)).map((user) => user.id);
      const group = groups.find((candidate) => sameList(candidate.workflows, users));
      if (group) group.settings.push(setting);
      else groups.push({ workflows: users, settings: [setting] });
    }
  }
  return groups;
}

// Keeps in each group only the settings that pass, dropping groups left empty.
export function narrowGroups(groups: readonly SettingGroup[], keep: (setting: SettingName) => boolean): SettingGroup[] {
  return groups
    .map((group) => ({ workflows: [...group.workflows], settings: group.settings.filter(keep) }))
    .filter((group) => group.settings.length > 0);
}

export function workflowSettingGroups(workflows: readonly WorkflowInfo[], id: string): SettingGroup[] {
  const own = workflows.find((workflow) => workflow.id === id)?.settings ?? [];
  return narrowGroups(settingGroups(workflows), (setting) => own.includes(setting));
}

// The run's form: the setup's groups without PKCE, which a run fixes at start.
export function runSettingGroups(workflows: readonly WorkflowInfo[], id: string): SettingGroup[] {
  return narrowGroups(workflowSettingGroups(workflows, id), (setting) => setting !== 'pkce');
}

export function setupProblems(workflow: WorkflowInfo, record: Readonly<Record<string, unknown>>): string[] {
  const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));
  const problems = workflow.required.filter((name) => text(record[name]).trim() === '').map((name) => `${name} is empty`);
  const method = text(record.client_auth);
  if (!workflow.auth_methods.some((allowed) => allowed === method)) {
    problems.push(`client authentication "${method}" is not one this workflow allows`);
  }
  return problems;
}
