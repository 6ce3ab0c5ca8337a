// The program's records as its commands answer them (compact JSON, snake_case
// keys, every key always present, absent values as null).
import type { Json } from '../run/json';

export type WorkflowId = 'authorization_code' | 'jwt_bearer' | 'client_credentials';
export type ClientAuth = 'none' | 'client_secret_basic' | 'client_secret_post' | 'private_key_jwt';
export type StepKey = 'configure' | 'authorize' | 'token' | 'userinfo' | 'refresh' | 'logout' | 'assertion';
export type StepStatus = 'pending' | 'ok' | 'failed';
export type CheckStatus = 'pass' | 'warn' | 'fail';
export type Fill = 'client_secret' | 'basic_auth' | 'client_assertion';
export type Provider = 'oidc';
export type Channel = 'front' | 'back';
export type SaveTarget = 'setup' | 'project';
export type StepKind = 'discovery' | 'sign_in' | 'tokens' | 'userinfo' | 'logout' | 'signing';

export const clientAuthMethods: readonly ClientAuth[] = [
  'none',
  'client_secret_basic',
  'client_secret_post',
  'private_key_jwt',
];

export interface AppError {
  code: 'not_found' | 'invalid_input' | 'not_live' | 'browser_unavailable' | 'refused' | 'failed';
  message: string;
}

export interface Source {
  what: string;
  step: number;
}

export interface Param {
  name: string;
  value: string;
  source: Source | null;
  secret: boolean;
  fill: Fill | null;
}

export interface SharedParam {
  id: string;
  name: string;
  value: string;
}

export const endpointKeys = [
  'issuer',
  'authorization_endpoint',
  'token_endpoint',
  'userinfo_endpoint',
  'jwks_uri',
  'end_session_endpoint',
] as const;
export type EndpointKey = (typeof endpointKeys)[number];
export type Endpoints = Record<EndpointKey, string>;

export interface ClientSettings {
  client_id: string;
  redirect_uri: string;
  post_logout_redirect_uri: string;
  scope: string;
  client_auth: ClientAuth;
  pkce: boolean;
  extra_authorize: SharedParam[];
  extra_token: SharedParam[];
  assertion_header: string;
  assertion_claims: string;
}

export interface ParamChanges {
  disabled: string[];
  added: Param[];
}

export interface ClientOverrides {
  client_id: string | null;
  redirect_uri: string | null;
  post_logout_redirect_uri: string | null;
  scope: string | null;
  client_auth: ClientAuth | null;
  pkce: boolean | null;
  extra_authorize: ParamChanges;
  extra_token: ParamChanges;
  assertion_header: string | null;
  assertion_claims: string | null;
}

export interface Setup {
  id: string;
  name: string;
  workflow: WorkflowId;
  overrides: ClientOverrides;
  ignore_validation: boolean;
  has_client_secret: boolean;
  has_private_key: boolean;
  next_run_number: number;
  created_at: number;
}

export interface Project {
  id: string;
  name: string;
  provider: Provider;
  discovery_url: string;
  config: Endpoints;
  discovered: Record<string, string>;
  settings: ClientSettings;
  has_client_secret: boolean;
  has_private_key: boolean;
  setups: Setup[];
  created_at: number;
}

export type Holder = { kind: 'project' | 'setup'; id: string };

export interface ClientConfig {
  client_id: string;
  redirect_uri: string;
  post_logout_redirect_uri: string;
  scope: string;
  client_auth: ClientAuth;
  extra_authorize: Param[];
  extra_token: Param[];
  assertion_header: string;
  assertion_claims: string;
}

export type RunConfig = Endpoints & ClientConfig & { ignore_validation: boolean };

export interface RunValues {
  state: string;
  nonce: string;
  code_verifier: string;
}

export interface WorkflowOptions {
  pkce: boolean;
}

export interface HttpRequest {
  method: string;
  url: string;
  headers: Param[];
  params: Param[];
}

export interface HttpResponse {
  status: number;
  ms: number;
  content_type: string;
  body: string;
}

export interface Cookie {
  name: string;
  attributes: string[];
  blocked: string[];
  value: string | null;
}

export interface Hop {
  lane: Channel;
  kind: string;
  method: string;
  url: string;
  status: number | null;
  location: string | null;
  body: string | null;
  caught: boolean;
  error: string | null;
  ms: number | null;
  at: number;
  request_headers: [string, string][];
  response_headers: [string, string][];
  cookies_sent: Cookie[];
  cookies_not_sent: Cookie[];
  cookies_set: Cookie[];
  cookies_refused: Cookie[];
}

export interface Check {
  name: string;
  status: CheckStatus;
  detail: string;
}

export interface Step {
  key: StepKey;
  title: string;
  optional: boolean;
  status: StepStatus;
  summary: string;
  error: string | null;
  request: HttpRequest | null;
  response: HttpResponse | null;
  hops: Hop[];
  checks: Check[];
  finished_at: number | null;
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface Artifacts {
  redirect_url: string | null;
  code: string | null;
  tokens: JsonValue | null;
  // Read without loss: every number as its text (see commands.ts).
  id_token_claims: Json | null;
  userinfo: JsonValue | null;
  assertion: string | null;
  logout_redirect_url: string | null;
}

export interface Run {
  schema_version: number;
  id: string;
  project_id: string;
  setup_id: string;
  number: number;
  started_at: number;
  provider: Provider;
  workflow: WorkflowId;
  options: WorkflowOptions;
  discovery_url: string;
  config: RunConfig;
  discovered: Record<string, string>;
  values: RunValues;
  steps: Step[];
  artifacts: Artifacts;
  live: boolean;
}

export interface StepSummary {
  key: StepKey;
  status: StepStatus;
  optional: boolean;
}

export interface RunSummary {
  id: string;
  setup_id: string;
  number: number;
  started_at: number;
  workflow: WorkflowId;
  options: WorkflowOptions;
  steps: StepSummary[];
}

export type StepRequest =
  | { state: 'ready'; request: HttpRequest }
  | { state: 'waiting'; what: string; step: number }
  | { state: 'blocked'; reason: string };

export interface StepSpec {
  key: StepKey;
  title: string;
  optional: boolean;
  kind: StepKind;
}

export type SettingName =
  | 'client_id'
  | 'scope'
  | 'client_auth'
  | 'extra_token'
  | 'redirect_uri'
  | 'post_logout_redirect_uri'
  | 'pkce'
  | 'extra_authorize'
  | 'assertion';

export interface WorkflowInfo {
  id: WorkflowId;
  label: string;
  note: string;
  steps: StepSpec[];
  settings: SettingName[];
  auth_methods: ClientAuth[];
  required: string[];
}

// `app_info` as the page hands it on: the program's keys in the page's case.
export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  dataDir: string;
  debugBuild: boolean;
}
