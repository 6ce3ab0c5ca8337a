// The configure step's rules: the summary of a run's settings, whether they
// still match what a new run of the setup would start with, the JSON form's
// merge, and what the run's settings form is given.
import { deepCopy } from '../../workspace/deepCopy';
import type { Project, Run, RunConfig, Setup } from '../../workspace/records';
import { pickEndpoints } from '../../settings/endpoints';
import { effectiveClient, type SecretHolderState } from '../../settings/rules';

export interface SummaryRow {
  name: string;
  value: string;
}

export function summaryRows(config: RunConfig, showsRedirect: boolean): SummaryRow[] {
  const rows: SummaryRow[] = [
    { name: 'issuer', value: config.issuer },
    { name: 'token_endpoint', value: config.token_endpoint },
    { name: 'client_id', value: config.client_id },
  ];
  if (showsRedirect) rows.push({ name: 'redirect_uri', value: config.redirect_uri });
  rows.push({ name: 'scope', value: config.scope }, { name: 'client authentication', value: config.client_auth });
  const extra = config.extra_authorize.length + config.extra_token.length;
  if (extra) rows.push({ name: 'extra parameters', value: String(extra) });
  if (config.ignore_validation) rows.push({ name: 'validation', value: 'ignored' });
  return rows.map((row) => ({ ...row, value: row.value === '' ? '—' : row.value }));
}

// What a new run of the setup would start with now.
export function startingConfig(project: Project, setup: Setup): RunConfig {
  const { client } = effectiveClient(project.settings, setup.overrides);
  return { ...pickEndpoints(project.config), ...client, ignore_validation: setup.ignore_validation };
}

export const startingPkce = (project: Project, setup: Setup) => setup.overrides.pkce ?? project.settings.pkce;

// Compared as JSON, key by key in the run's order: every field of every
// parameter counts, its source, secret flag and fill too.
export function configDiffers(run: Run, project: Project, setup: Setup): boolean {
  const started = { ...run.config, ...startingConfig(project, setup) };
  return (
    JSON.stringify(run.config) !== JSON.stringify(started) ||
    run.discovery_url !== project.discovery_url ||
    run.options.pkce !== startingPkce(project, setup)
  );
}

// The JSON form's text over the run's configuration: only the keys the
// configuration has are taken, as they are; the program checks their types.
export function mergeJsonConfig(text: string, config: RunConfig): { config: RunConfig } | { error: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (failure) {
    return { error: `The config is not valid JSON: ${(failure as Error).message}` };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { error: 'The config must be a JSON object.' };
  const given = value as Record<string, unknown>;
  const merged = deepCopy(config) as unknown as Record<string, unknown>;
  for (const key of Object.keys(merged)) {
    if (Object.hasOwn(given, key)) merged[key] = given[key];
  }
  return { config: merged as unknown as RunConfig };
}

// A secret or key typed into a run's form goes to the setup when it holds
// one of its own, else to the project.
export function runHolder(project: Project, setup: Setup, kind: 'has_client_secret' | 'has_private_key'): SecretHolderState {
  if (setup[kind]) return { holder: { kind: 'setup', id: setup.id }, own: true, inherited: false };
  return { holder: { kind: 'project', id: project.id }, own: project[kind], inherited: false };
}
