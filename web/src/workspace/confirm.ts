// The one confirmation the page may ask at a time. A new request completes a
// request still waiting with false.
import { ref } from 'vue';

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmLabel: string;
  danger: boolean;
}

export const pendingConfirmation = ref<ConfirmRequest | null>(null);
let waiting: ((answer: boolean) => void) | null = null;

export function confirmAction(title: string, message: string, confirmLabel = 'Delete', danger = true): Promise<boolean> {
  waiting?.(false);
  pendingConfirmation.value = { title, message, confirmLabel, danger };
  return new Promise((resolve) => {
    waiting = resolve;
  });
}

export function answerConfirmation(answer: boolean): void {
  const resolve = waiting;
  waiting = null;
  pendingConfirmation.value = null;
  resolve?.(answer);
}
