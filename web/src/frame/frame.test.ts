import { describe, expect, it } from 'vitest';
import type { Project, RunSummary, StepSummary } from '../workspace/records';
import { catalogue } from '../workspace/testing/catalogue';
import { monthDayTime } from '../workspace/times';
import { menuPosition, remembered } from './menu';
import { clampWidth, keyedWidth } from './sidebarWidth';
import { olderText, renamedTo, runMark, setupNote, shownRuns, treeRows } from './tree';

const where = { locale: 'en-GB', timeZone: 'Europe/Berlin' };
const noon = Date.UTC(2025, 4, 14, 10, 5); // 12:05 in Berlin

const step = (status: StepSummary['status'], optional = false): StepSummary => ({ key: 'token', status, optional });
const summary = (steps: StepSummary[], started_at = noon, number = 1): RunSummary => ({
  id: `r${number}`,
  setup_id: 's1',
  number,
  started_at,
  workflow: 'authorization_code',
  options: { pkce: true },
  steps,
});

describe('run marks', () => {
  it.each([
    ['a failed step wins', [step('ok'), step('failed'), step('pending')], noon, { mark: '✗', tone: 'bad', note: 'step 2' }],
    ['required steps ok, optional pending: today', [step('ok'), step('pending', true)], noon, { mark: '✓', tone: 'ok', note: '12:05' }],
    ['a run without steps is done', [], noon, { mark: '✓', tone: 'ok', note: '12:05' }],
    ['done yesterday shows month and day', [step('ok')], noon - 86_400_000, { mark: '✓', tone: 'ok', note: '13 May' }],
    [
      'a pending required step counts optional ones too',
      [step('ok'), step('pending', true), step('pending')],
      noon,
      { mark: '•', tone: 'dim', note: 'step 2 of 3' },
    ],
  ])('%s', (_, steps, startedAt, mark) => {
    expect(runMark(summary(steps, startedAt), noon + 3_600_000, where)).toEqual(mark);
  });

  it('"today" is the web view\'s day, not UTC\'s', () => {
    const lateEvening = Date.UTC(2025, 4, 14, 22, 30); // 00:30 on the 15th in Berlin
    const run = summary([step('ok')], lateEvening);
    expect(runMark(run, Date.UTC(2025, 4, 14, 23, 0), where).note).toBe('00:30');
    expect(runMark(run, Date.UTC(2025, 4, 14, 21, 0), where).note).toBe('15 May');
  });

  it('recent-run times give month, day, hours and minutes', () => {
    expect(monthDayTime(noon, where)).toBe('14 May, 12:05');
    expect(monthDayTime(noon, { locale: 'en-US', timeZone: 'UTC' })).toBe('May 14, 10:05 AM');
  });
});

describe('tree rows', () => {
  const project = { settings: { pkce: true } } as Project;
  const setup = (workflow: 'authorization_code' | 'jwt_bearer', pkce: boolean | null) =>
    ({ workflow, overrides: { pkce } }) as Project['setups'][0];

  it.each([
    ['code inherits PKCE', setup('authorization_code', null), 'authorization_code', 'code · PKCE'],
    ['code switches PKCE off', setup('authorization_code', false), 'authorization_code', 'code'],
    ['a workflow without PKCE', setup('jwt_bearer', true), 'jwt_bearer', 'S2S'],
    ['a workflow the catalogue lacks', setup('jwt_bearer', null), 'none', ''],
  ])('setup note: %s', (_, row, workflowId, note) => {
    expect(setupNote(row, project, catalogue.find((entry) => entry.id === workflowId))).toBe(note);
  });

  it('show the five newest runs until "older…" is used', () => {
    const runs = Array.from({ length: 7 }, (_, index) => summary([], noon, 7 - index));
    expect(shownRuns(runs, false).map((run) => run.number)).toEqual([7, 6, 5, 4, 3]);
    expect(shownRuns(runs, true)).toHaveLength(7);
    expect(olderText(runs.length - 5)).toBe(' older… (2) ');
  });

  it('list projects, the setups of unfolded projects, and the shown runs of unfolded setups in order', () => {
    const setupOf = (id: string, name: string) => ({ id, name, workflow: 'jwt_bearer', overrides: {} }) as Project['setups'][0];
    const projectOf = (id: string, setups: Project['setups']) =>
      ({ id, name: id.toUpperCase(), provider: 'generic', settings: { pkce: false }, setups }) as unknown as Project;
    const projects = [projectOf('p1', [setupOf('s1', 'One'), setupOf('s2', 'Two'), setupOf('s3', 'Three')]), projectOf('p2', [setupOf('s4', 'Four')])];
    const runs = Array.from({ length: 7 }, (_, index) => summary([step('ok')], noon, 7 - index));
    const state = (expanded: string[], showingAll: string[] = []) => ({
      expanded: new Set(expanded),
      showingAll: new Set(showingAll),
      now: noon,
      findWorkflow: (id: string) => catalogue.find((entry) => entry.id === id),
      where,
    });
    const shape = (rows: ReturnType<typeof treeRows>) =>
      rows.map((row) => (row.kind === 'older' ? `older ${row.hidden}` : row.kind === 'no-runs' ? row.key : `${row.kind} ${row.key}`));

    expect(shape(treeRows(projects, {}, state([])))).toEqual(['project p1', 'project p2']);
    // s1 unfolded with seven runs, s2 unfolded and empty, s3 folded, s4's project folded.
    const rows = treeRows(projects, { s1: runs, s2: [] }, state(['p1', 's1', 's2', 's4']));
    expect(shape(rows)).toEqual([
      'project p1',
      'setup s1',
      ...['r7', 'r6', 'r5', 'r4', 'r3'].map((id) => `run ${id}`),
      'older 2',
      'setup s2',
      'no-runs:s2',
      'setup s3',
      'project p2',
    ]);
    expect(rows[0]).toMatchObject({ name: 'P1', note: 'GENERIC' });
    expect(rows[1]).toMatchObject({ name: 'One', note: 'S2S' });
    expect(rows[2]).toMatchObject({ mark: { mark: '✓', tone: 'ok', note: '12:05' } });
    // "older…" used: all seven, no button; a setup whose runs are not read yet shows "no runs yet".
    expect(shape(treeRows(projects, { s1: runs }, state(['p1', 's1'], ['s1']))).filter((row) => row.startsWith('run'))).toHaveLength(7);
    expect(shape(treeRows(projects, {}, state(['p1', 's1'])))).toContain('no-runs:s1');
  });

  it.each([
    ['  Acme  ', 'Old', 'Acme'],
    ['Old', 'Old', null],
    [' Old ', 'Old', null],
    ['', 'Old', null],
    ['   ', 'Old', null],
  ])('renaming %j from %j reports %j', (text, current, reported) => {
    expect(renamedTo(text, current)).toBe(reported);
  });
});

describe('menu placement', () => {
  const view = { width: 1000, height: 800 };
  const list = { width: 208, height: 150 };
  const button = (left: number, top: number) => ({ left, top, right: left + 24, bottom: top + 20 });

  it.each([
    ['below, left-aligned', button(100, 100), { top: 124, left: 100 }],
    ['near the right edge: right-aligned with the button', button(900, 100), { top: 124, left: 716 }],
    ['near the bottom: above the button', button(100, 700), { top: 546, left: 100 }],
    ['both edges', button(900, 700), { top: 546, left: 716 }],
  ])('%s', (_, box, position) => {
    expect(menuPosition(box, list, view)).toEqual(position);
  });

  it('stays 8 px from the left and top edges', () => {
    expect(menuPosition(button(10, 40), { width: 300, height: 900 }, { width: 200, height: 300 })).toEqual({ top: 8, left: 8 });
  });
});

describe('menu entries kept per record', () => {
  it('are made again for another record or another value beside it, and only then', () => {
    let made = 0;
    const entries = remembered((record: { id: string }, deletable: boolean) => ({ id: record.id, deletable, made: ++made }));
    const first = { id: 'a' };
    const kept = entries(first, false);
    expect(entries(first, false)).toBe(kept);
    expect(entries(first, true)).toEqual({ id: 'a', deletable: true, made: 2 });
    expect(entries({ id: 'a' }, true)).toEqual({ id: 'a', deletable: true, made: 3 });
    expect(entries(first, true).made).toBe(2);
  });
});

describe('sidebar width', () => {
  it.each([
    [100, 180],
    [180, 180],
    [400, 400],
    [900, 560],
  ])('%d clamps to %d', (width, clamped) => {
    expect(clampWidth(width)).toBe(clamped);
  });

  it.each([
    [290, 'ArrowLeft', 274],
    [290, 'ArrowRight', 306],
    [1000, 'ArrowLeft', 560],
    [185, 'ArrowLeft', 180],
    [555, 'ArrowRight', 560],
    [290, 'Enter', null],
  ])('from %d, %s gives %j', (width, key, next) => {
    expect(keyedWidth(width, key)).toBe(next);
  });
});
