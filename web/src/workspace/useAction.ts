// Tracks one purpose's command calls: a busy flag and the text of the last
// failure, which the component shows as its banner.
import { ref } from 'vue';
import { failureText } from './failureText';

export function useAction() {
  const error = ref<string | null>(null);
  const busy = ref(false);

  // Completes with the function's result, or with undefined when it failed.
  async function run<T>(work: () => Promise<T>): Promise<T | undefined> {
    error.value = null;
    busy.value = true;
    try {
      return await work();
    } catch (failure) {
      error.value = failureText(failure);
      return undefined;
    } finally {
      busy.value = false;
    }
  }

  return { error, busy, run };
}
