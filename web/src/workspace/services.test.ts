import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { answerConfirmation, confirmAction, pendingConfirmation } from './confirm';
import { deepCopy } from './deepCopy';
import { failureText } from './failureText';
import { isFiniteNumber, isTextList, readPersisted, storageKey, usePersisted, writePersisted } from './storage';
import { dismissToast, showError, showInfo, toastList } from './toasts';
import { useAction } from './useAction';
import { useDraft } from './useDraft';
import { MemoryStorage } from './testing/memoryStorage';
import { isSelection } from './workspace';

describe('failureText', () => {
  it.each([
    ['an AppError shows its message', { code: 'not_found', message: 'no project with id x' }, 'no project with id x'],
    ['the shell text is shown unchanged', 'Command bogus not found', 'Command bogus not found'],
    ['an error value shows its message', new Error('gone'), 'gone'],
    ['a message without a code is compact JSON', { message: 'half' }, '{"message":"half"}'],
    ['a code without a message is compact JSON', { code: 'failed' }, '{"code":"failed"}'],
    ['a list is compact JSON', [1, 'a'], '[1,"a"]'],
    ['a number is its text', 42, '42'],
    ['nothing is its text', undefined, 'undefined'],
    ['null is its text', null, 'null'],
  ])('%s', (_, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });

  it('an object JSON cannot write falls back to its text form', () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(failureText(loop)).toBe('[object Object]');
  });
});

describe('deepCopy', () => {
  it('copies through JSON: keys holding undefined vanish, nested records are new', () => {
    const record = { a: 1, b: undefined, c: { d: [1, 2] } };
    const copy = deepCopy(record);
    expect(copy).toEqual({ a: 1, c: { d: [1, 2] } });
    expect('b' in copy).toBe(false);
    expect(copy.c).not.toBe(record.c);
  });
});

describe('useAction', () => {
  it('gives the result, or nothing with the failure text, and is busy only meanwhile', async () => {
    const action = useAction();
    let release!: (value: string) => void;
    const pending = action.run(() => new Promise<string>((resolve) => (release = resolve)));
    expect(action.busy.value).toBe(true);
    release('done');
    expect(await pending).toBe('done');
    expect(action.busy.value).toBe(false);

    expect(await action.run(() => Promise.reject({ code: 'failed', message: 'down' }))).toBeUndefined();
    expect(action.error.value).toBe('down');
    expect(action.busy.value).toBe(false);

    await action.run(async () => 1);
    expect(action.error.value).toBeNull();
  });
});

describe('useDraft', () => {
  it('changes build on each other, and a new record from the program replaces them', async () => {
    const source = { record: { a: 'one', b: { c: 1 } } };
    const { reactive } = await import('vue');
    const state = reactive(source);
    const { draft, change } = useDraft(() => state.record);

    const first = change({ a: 'two' });
    const second = change({ b: { c: 2 } });
    expect(first).toEqual({ a: 'two', b: { c: 1 } });
    expect(second).toEqual({ a: 'two', b: { c: 2 } });
    second.a = 'not the draft';
    expect(draft.value.a).toBe('two');

    state.record = { a: 'fresh', b: { c: 9 } };
    await nextTick();
    expect(draft.value).toEqual({ a: 'fresh', b: { c: 9 } });
    state.record.b.c = 10;
    await nextTick();
    expect(draft.value.b.c).toBe(10);
  });
});

describe('persisted view state', () => {
  const width = (storage: Storage) => readPersisted(storage, 'sidebar-width', 290, isFiniteNumber);

  it.each([
    ['missing', undefined, 290],
    ['a number, used unclamped', '1000', 1000],
    ['not JSON', '{oops', 290],
    ['a text', '"wide"', 290],
    ['null', 'null', 290],
  ])('a stored width that is %s', (_, stored, expected) => {
    const storage = new MemoryStorage();
    if (stored !== undefined) storage.setItem('quorvelle:sidebar-width', stored);
    expect(width(storage)).toBe(expected);
  });

  it.each([
    ['null', 'null', null],
    ['a project', '{"kind":"project","id":"p1"}', { kind: 'project', id: 'p1' }],
    ['an unknown kind', '{"kind":"folder","id":"p1"}', null],
    ['an id that is a number', '{"kind":"run","id":7}', null],
    ['a list', '[]', null],
  ])('a stored selection that is %s', (_, stored, expected) => {
    const storage = new MemoryStorage();
    storage.setItem('quorvelle:selection', stored);
    expect(readPersisted(storage, 'selection', null, isSelection)).toEqual(expected);
  });

  it.each([
    ['texts', '["a","b"]', ['a', 'b']],
    ['with a number', '["a",1]', []],
    ['an object', '{}', []],
  ])('a stored unfolded list of %s', (_, stored, expected) => {
    const storage = new MemoryStorage();
    storage.setItem('quorvelle:tree-expanded', stored);
    expect(readPersisted(storage, 'tree-expanded', [], isTextList)).toEqual(expected);
  });

  it('keys carry the slug; every change at any depth is written; failures are ignored', async () => {
    expect(storageKey('selection')).toBe('quorvelle:selection');
    const storage = new MemoryStorage();
    const list = usePersisted('tree-expanded', [] as string[], isTextList, storage);
    expect(storage.getItem('quorvelle:tree-expanded')).toBeNull();
    list.value.push('p1');
    await nextTick();
    expect(storage.getItem('quorvelle:tree-expanded')).toBe('["p1"]');
    storage.failWrites = true;
    expect(() => writePersisted(storage, 'tree-expanded', ['x'])).not.toThrow();
    expect(readPersisted(null, 'tree-expanded', ['default'], isTextList)).toEqual(['default']);
  });
});

describe('toasts', () => {
  afterEach(() => {
    vi.useRealTimers();
    toastList.value = [];
  });

  it('hold four at most; info goes after 5000 ms, an error stays', () => {
    vi.useFakeTimers();
    showError({ code: 'failed', message: 'first' });
    showInfo('second');
    showInfo('third');
    showInfo('fourth');
    showError('fifth');
    expect(toastList.value.map((toast) => toast.text)).toEqual(['second', 'third', 'fourth', 'fifth']);
    const ids = toastList.value.map((toast) => toast.id);
    expect(ids).toEqual([...ids].sort((a, b) => a - b));

    vi.advanceTimersByTime(4999);
    expect(toastList.value).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(toastList.value.map((toast) => [toast.kind, toast.text])).toEqual([['error', 'fifth']]);

    dismissToast(toastList.value[0]!.id);
    dismissToast(12345);
    expect(toastList.value).toEqual([]);
  });
});

describe('confirmations', () => {
  it('take the defaults, and a second request completes the first with false', async () => {
    const first = confirmAction('Delete "a"?', 'This can\'t be undone.');
    expect(pendingConfirmation.value).toEqual({
      title: 'Delete "a"?',
      message: "This can't be undone.",
      confirmLabel: 'Delete',
      danger: true,
    });
    const second = confirmAction('Keep?', 'Sure?', 'Keep', false);
    expect(await first).toBe(false);
    expect(pendingConfirmation.value?.confirmLabel).toBe('Keep');
    answerConfirmation(true);
    expect(await second).toBe(true);
    expect(pendingConfirmation.value).toBeNull();
  });
});
