import { beforeEach, describe, expect, it } from 'vitest';
import type { WorkflowInfo } from './records';
import { findWorkflow, workflowCatalogue, workflowHasSetting, workflowLabel, workflowNotes, workflowStepKind } from './workflowCatalogue';

const code: WorkflowInfo = {
  id: 'authorization_code',
  label: 'Authorization code',
  note: 'code',
  steps: [
    { key: 'configure', title: 'Configure', optional: false, kind: 'discovery' },
    { key: 'authorize', title: 'Request authorization', optional: false, kind: 'sign_in' },
  ],
  settings: ['client_id', 'pkce'],
  auth_methods: ['none'],
  required: ['client_id'],
};

describe('workflow catalogue lookups', () => {
  beforeEach(() => {
    workflowCatalogue.value = [code];
  });

  it('finds what the catalogue holds and stands in the id for what it lacks', () => {
    expect(findWorkflow('authorization_code')).toEqual(code);
    expect(findWorkflow('jwt_bearer')).toBeUndefined();
    expect(workflowLabel('authorization_code')).toBe('Authorization code');
    expect(workflowLabel('jwt_bearer')).toBe('jwt_bearer');
    expect(workflowStepKind('authorization_code', 'authorize')).toBe('sign_in');
    expect(workflowStepKind('authorization_code', 'token')).toBeUndefined();
    expect(workflowStepKind('jwt_bearer', 'configure')).toBeUndefined();
    expect(workflowHasSetting('authorization_code', 'pkce')).toBe(true);
    expect(workflowHasSetting('authorization_code', 'assertion')).toBe(false);
    expect(workflowHasSetting('jwt_bearer', 'client_id')).toBe(false);
    expect(workflowNotes(['authorization_code', 'jwt_bearer'])).toBe('code · jwt_bearer');
    expect(workflowNotes([])).toBe('');
  });
});
