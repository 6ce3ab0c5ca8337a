// A working copy of a record from the program. Each change is merged into the
// copy and the whole copy is what gets sent, so quick changes build on each
// other and a change whose command failed goes again with the next one. A new
// record from the program replaces the copy.
import { ref, watch, type Ref } from 'vue';
import { deepCopy } from './deepCopy';

export function useDraft<T extends object>(source: () => T) {
  const draft = ref(deepCopy(source())) as Ref<T>;
  watch(source, (record) => {
    draft.value = deepCopy(record);
  }, { deep: true });

  function change(partial: Partial<T>): T {
    const next = { ...draft.value };
    for (const key of Object.keys(partial) as (keyof T)[]) {
      next[key] = deepCopy(partial[key]) as T[keyof T];
    }
    draft.value = next;
    return deepCopy(next);
  }

  return { draft, change };
}
