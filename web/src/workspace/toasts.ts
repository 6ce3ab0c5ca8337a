// The page-wide stack of toasts: at most four, oldest first. Info toasts go
// by themselves after a while; error toasts stay until closed or pushed out.
import { ref } from 'vue';
import { failureText } from './failureText';

export interface Toast {
  id: number;
  kind: 'info' | 'error';
  text: string;
}

export const toastLimit = 4;
export const infoToastMs = 5000;

export const toastList = ref<Toast[]>([]);
let lastId = 0;

function addToast(kind: Toast['kind'], text: string): Toast {
  const toast = { id: ++lastId, kind, text };
  toastList.value = [...toastList.value.slice(-(toastLimit - 1)), toast];
  return toast;
}

export function showInfo(text: string): void {
  const toast = addToast('info', text);
  setTimeout(() => dismissToast(toast.id), infoToastMs);
}

export function showError(failure: unknown): void {
  addToast('error', failureText(failure));
}

export function dismissToast(id: number): void {
  toastList.value = toastList.value.filter((toast) => toast.id !== id);
}
