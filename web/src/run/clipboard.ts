// Writing to the system clipboard, with a short-lived "copied" mark.
import { onUnmounted, ref } from 'vue';

export const copiedMs = 1200;

export function writeClipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}

// `mark` sets the flag for a while; a mark made while one lasts starts it anew.
export function useCopied() {
  const copied = ref(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  function mark() {
    clearTimeout(timer);
    copied.value = true;
    timer = setTimeout(() => (copied.value = false), copiedMs);
  }
  onUnmounted(() => clearTimeout(timer));
  return { copied, mark };
}
