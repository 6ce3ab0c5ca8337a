// Test fixture: small records for the run view's rules.
import type { Cookie, Endpoints, Hop, Project, Run, Setup, Step } from '../../workspace/records';
import { inheritingOverrides } from '../../workspace/testing/catalogue';

const endpoints = (): Endpoints => ({
  issuer: '',
  authorization_endpoint: '',
  token_endpoint: '',
  userinfo_endpoint: '',
  jwks_uri: '',
  end_session_endpoint: '',
});

export function hop(fields: Partial<Hop> = {}): Hop {
  return {
    lane: 'front',
    kind: 'Document',
    method: 'GET',
    url: 'https://idp.test/authorize',
    status: 200,
    location: null,
    body: null,
    caught: false,
    error: null,
    ms: null,
    at: 0,
    request_headers: [],
    response_headers: [],
    cookies_sent: [],
    cookies_not_sent: [],
    cookies_set: [],
    cookies_refused: [],
    ...fields,
  };
}

export function cookie(name: string, fields: Partial<Cookie> = {}): Cookie {
  return { name, attributes: [], blocked: [], value: null, ...fields };
}

export function step(fields: Partial<Step> = {}): Step {
  return {
    key: 'authorize',
    title: 'Sign in',
    optional: false,
    status: 'pending',
    summary: '',
    error: null,
    request: null,
    response: null,
    hops: [],
    checks: [],
    finished_at: null,
    ...fields,
  };
}

export function run(fields: Partial<Run> = {}, config: Partial<Run['config']> = {}): Run {
  return {
    schema_version: 1,
    id: 'run1',
    project_id: 'p1',
    setup_id: 's1',
    number: 1,
    started_at: 0,
    provider: 'oidc',
    workflow: 'authorization_code',
    options: { pkce: true },
    discovery_url: '',
    config: {
      ...endpoints(),
      client_id: '',
      redirect_uri: '',
      post_logout_redirect_uri: '',
      scope: '',
      client_auth: 'none',
      extra_authorize: [],
      extra_token: [],
      assertion_header: '',
      assertion_claims: '',
      ignore_validation: false,
      ...config,
    },
    discovered: {},
    values: { state: 's', nonce: 'n', code_verifier: 'v' },
    steps: [],
    artifacts: {
      redirect_url: null,
      code: null,
      tokens: null,
      id_token_claims: null,
      userinfo: null,
      assertion: null,
      logout_redirect_url: null,
    },
    live: true,
    ...fields,
  };
}

export function setup(fields: Partial<Setup> = {}): Setup {
  return {
    id: 's1',
    name: 'Setup',
    workflow: 'authorization_code',
    overrides: inheritingOverrides(),
    ignore_validation: false,
    has_client_secret: false,
    has_private_key: false,
    next_run_number: 1,
    created_at: 0,
    ...fields,
  };
}

export function project(fields: Partial<Project> = {}, settings: Partial<Project['settings']> = {}): Project {
  return {
    id: 'p1',
    name: 'Provider',
    provider: 'oidc',
    discovery_url: '',
    config: endpoints(),
    discovered: {},
    settings: {
      client_id: '',
      redirect_uri: '',
      post_logout_redirect_uri: '',
      scope: '',
      client_auth: 'none',
      pkce: true,
      extra_authorize: [],
      extra_token: [],
      assertion_header: '',
      assertion_claims: '',
      ...settings,
    },
    has_client_secret: false,
    has_private_key: false,
    setups: [setup()],
    created_at: 0,
    ...fields,
  };
}
