// Test fixtures: the workflow catalogue exactly as list_workflows answers it,
// and the overrides of a setup that changes nothing.
import type { ClientOverrides, WorkflowInfo } from '../records';

export const catalogue: WorkflowInfo[] = [
  {
    id: 'authorization_code',
    label: 'Authorization code',
    note: 'code',
    steps: [
      {
        key: 'configure',
        title: 'Configure',
        optional: false,
        kind: 'discovery'
      },
      {
        key: 'authorize',
        title: 'Request authorization',
        optional: false,
        kind: 'sign_in'
      },
      {
        key: 'token',
        title: 'Exchange code for tokens',
        optional: false,
        kind: 'tokens'
      },
      {
        key: 'userinfo',
        title: 'Request userinfo',
        optional: false,
        kind: 'userinfo'
      },
      {
        key: 'refresh',
        title: 'Refresh tokens',
        optional: true,
        kind: 'tokens'
      },
      {
        key: 'logout',
        title: 'Log out',
        optional: true,
        kind: 'logout'
      }
    ],
    settings: [
      'client_id',
      'scope',
      'client_auth',
      'extra_token',
      'redirect_uri',
      'post_logout_redirect_uri',
      'pkce',
      'extra_authorize'
    ],
    auth_methods: [
      'none',
      'client_secret_basic',
      'client_secret_post',
      'private_key_jwt'
    ],
    required: [
      'authorization_endpoint',
      'token_endpoint',
      'client_id',
      'redirect_uri'
    ]
  },
  {
    id: 'jwt_bearer',
    label: 'S2S (JWT bearer)',
    note: 'S2S',
    steps: [
      {
        key: 'configure',
        title: 'Configure',
        optional: false,
        kind: 'discovery'
      },
      {
        key: 'assertion',
        title: 'Sign assertion',
        optional: false,
        kind: 'signing'
      },
      {
        key: 'token',
        title: 'Exchange assertion for tokens',
        optional: false,
        kind: 'tokens'
      }
    ],
    settings: [
      'client_id',
      'scope',
      'client_auth',
      'extra_token',
      'assertion'
    ],
    auth_methods: [
      'none',
      'client_secret_basic',
      'client_secret_post',
      'private_key_jwt'
    ],
    required: [
      'token_endpoint'
    ]
  },
  {
    id: 'client_credentials',
    label: 'M2M (client credentials)',
    note: 'M2M',
    steps: [
      {
        key: 'configure',
        title: 'Configure',
        optional: false,
        kind: 'discovery'
      },
      {
        key: 'token',
        title: 'Request token',
        optional: false,
        kind: 'tokens'
      }
    ],
    settings: [
      'client_id',
      'scope',
      'client_auth',
      'extra_token'
    ],
    auth_methods: [
      'client_secret_post',
      'client_secret_basic',
      'private_key_jwt'
    ],
    required: [
      'token_endpoint',
      'client_id'
    ]
  }
];

// A setup's overrides that inherit everything.
export function inheritingOverrides(): ClientOverrides {
  return {
    client_id: null,
    redirect_uri: null,
    post_logout_redirect_uri: null,
    scope: null,
    client_auth: null,
    pkce: null,
    extra_authorize: { disabled: [], added: [] },
    extra_token: { disabled: [], added: [] },
    assertion_header: null,
    assertion_claims: null,
  };
}
