// View state kept in the web view's local storage, one JSON value per entry
// under the product slug. Storage that fails, text that is not JSON and a
// value of the wrong shape all read as the default; failed writes are
// dropped, since losing view state loses no work.
import { ref, watch, type Ref } from 'vue';
import { appMeta } from './appMeta';

export function storageKey(name: string): string {
  return `${appMeta.slug}:${name}`;
}

type Shape<T> = (value: unknown) => value is T;

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readPersisted<T>(storage: Storage | null, name: string, fallback: T, shape: Shape<T>): T {
  try {
    const text = storage?.getItem(storageKey(name));
    if (text === null || text === undefined) return fallback;
    const value: unknown = JSON.parse(text);
    return shape(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

export function writePersisted(storage: Storage | null, name: string, value: unknown): void {
  try {
    storage?.setItem(storageKey(name), JSON.stringify(value));
  } catch {
    // nothing to do: the view state is simply not kept
  }
}

export function usePersisted<T>(name: string, fallback: T, shape: Shape<T>, storage = pageStorage()): Ref<T> {
  const value = ref(readPersisted(storage, name, fallback, shape)) as Ref<T>;
  watch(value, (now) => writePersisted(storage, name, now), { deep: true });
  return value;
}

export const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

export const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((entry) => typeof entry === 'string');
