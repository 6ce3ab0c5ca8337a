// One wrapper per command the page calls, named as the program names the
// command. Arguments go under the program's camelCase keys; nothing is caught,
// retried or changed, save the keys of `app_info`'s answer.
import { readJsonAt } from '../run/json';
import { invoke, invokeWithText } from './bridge';
import type {
  AppInfo,
  ClientOverrides,
  ClientSettings,
  Endpoints,
  Holder,
  HttpRequest,
  Project,
  Run,
  RunConfig,
  RunSummary,
  RunValues,
  SaveTarget,
  StepKey,
  StepRequest,
  WorkflowId,
  WorkflowInfo,
} from './records';

interface AppInfoAnswer {
  name: string;
  version: string;
  identifier: string;
  data_dir: string;
  debug_build: boolean;
}

export async function app_info(): Promise<AppInfo> {
  const info = await invoke<AppInfoAnswer>('app_info');
  return {
    name: info.name,
    version: info.version,
    identifier: info.identifier,
    dataDir: info.data_dir,
    debugBuild: info.debug_build,
  };
}

export const toggle_devtools = () => invoke<null>('toggle_devtools');
export const list_workflows = () => invoke<WorkflowInfo[]>('list_workflows');

export const list_projects = () => invoke<Project[]>('list_projects');
export const create_project = (name = '') => invoke<Project>('create_project', { name });
export const rename_project = (id: string, name: string) => invoke<Project>('rename_project', { id, name });
export const delete_project = (id: string) => invoke<null>('delete_project', { id });
export const update_project_config = (id: string, discoveryUrl: string, config: Endpoints) =>
  invoke<Project>('update_project_config', { id, discoveryUrl, config });
export const update_project_settings = (id: string, settings: ClientSettings) =>
  invoke<Project>('update_project_settings', { id, settings });
export const discover_project = (id: string, url: string) => invoke<Project>('discover_project', { id, url });
export const export_project_to_file = (id: string) => invoke<string | null>('export_project_to_file', { id });
export const import_project_from_file = () => invoke<Project | null>('import_project_from_file');

export const create_setup = (projectId: string, name: string, workflow: WorkflowId) =>
  invoke<Project>('create_setup', { projectId, name, workflow });
export const rename_setup = (setupId: string, name: string) => invoke<Project>('rename_setup', { setupId, name });
export const delete_setup = (setupId: string) => invoke<Project>('delete_setup', { setupId });
export const duplicate_setup = (setupId: string) => invoke<Project>('duplicate_setup', { setupId });
export const update_setup_overrides = (setupId: string, overrides: ClientOverrides) =>
  invoke<Project>('update_setup_overrides', { setupId, overrides });
export const set_ignore_validation = (setupId: string, ignore: boolean) =>
  invoke<Project>('set_ignore_validation', { setupId, ignore });
export const set_client_secret = (holder: Holder, secret: string) =>
  invoke<Project>('set_client_secret', { holder, secret });
export const set_private_key = (holder: Holder, pem: string) => invoke<Project>('set_private_key', { holder, pem });
export const set_keep_cookie_values = (keep: boolean) => invoke<null>('set_keep_cookie_values', { keep });

// A run as a command answers it. The kept ID-token claims are read from the
// answer's text as sent: they are shown exactly, and `JSON.parse` would round
// an integer beyond 2^53.
async function runAnswer(cmd: string, args: Record<string, unknown>): Promise<Run> {
  const { result, text } = await invokeWithText<Run>(cmd, args);
  const claims = readJsonAt(text, ['ok', 'artifacts', 'id_token_claims']);
  result.artifacts.id_token_claims = claims && claims.type !== 'null' ? claims : null;
  return result;
}

export const list_runs = (setupId: string) => invoke<RunSummary[]>('list_runs', { setupId });
export const create_run = (setupId: string, fromRun: string | null = null) =>
  runAnswer('create_run', { setupId, fromRun });
export const get_run = (runId: string) => runAnswer('get_run', { runId });
export const delete_run = (runId: string) => invoke<null>('delete_run', { runId });
export const update_run_config = (runId: string, config: RunConfig) =>
  runAnswer('update_run_config', { runId, config });
export const save_run_config = (runId: string, target: SaveTarget) =>
  invoke<Project>('save_run_config', { runId, target });
export const update_run_values = (runId: string, values: RunValues) =>
  runAnswer('update_run_values', { runId, values });
export const regenerate_value = (runId: string, name: string) => runAnswer('regenerate_value', { runId, name });
export const discover_run = (runId: string, url: string) => runAnswer('discover_run', { runId, url });
export const step_request = (runId: string, step: StepKey) => invoke<StepRequest>('step_request', { runId, step });
export const send_step = (runId: string, step: StepKey, request: HttpRequest | null = null) =>
  runAnswer('send_step', { runId, step, request });
export const cancel_step = () => invoke<null>('cancel_step');
export const find_browser = () => invoke<string>('find_browser');
