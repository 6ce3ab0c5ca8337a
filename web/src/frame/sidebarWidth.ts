// The sidebar's width: dragged on the splitter, moved by the arrow keys,
// reset by a double-click, and kept in local storage. Every change is
// clamped; a stored width is used as stored until the first change.
import type { Ref } from 'vue';
import { isFiniteNumber, usePersisted } from '../workspace/storage';

export const sidebarWidths = { least: 180, most: 560, step: 16, initial: 290 } as const;

export const clampWidth = (width: number) => Math.min(sidebarWidths.most, Math.max(sidebarWidths.least, width));

export function keyedWidth(width: number, key: string): number | null {
  if (key === 'ArrowLeft') return clampWidth(width - sidebarWidths.step);
  if (key === 'ArrowRight') return clampWidth(width + sidebarWidths.step);
  return null;
}

export function useSidebarWidth(): {
  width: Ref<number>;
  start: (event: PointerEvent) => void;
  key: (event: KeyboardEvent) => void;
  reset: () => void;
} {
  const width = usePersisted('sidebar-width', sidebarWidths.initial as number, isFiniteNumber);

  function start(event: PointerEvent) {
    const splitter = event.currentTarget as HTMLElement;
    const fromX = event.clientX;
    const fromWidth = width.value;
    splitter.setPointerCapture(event.pointerId);
    const move = (moved: PointerEvent) => {
      width.value = clampWidth(fromWidth + moved.clientX - fromX);
    };
    const end = () => {
      splitter.removeEventListener('pointermove', move);
      splitter.removeEventListener('pointerup', end);
      splitter.removeEventListener('pointercancel', end);
    };
    splitter.addEventListener('pointermove', move);
    splitter.addEventListener('pointerup', end);
    splitter.addEventListener('pointercancel', end);
  }

  function key(event: KeyboardEvent) {
    const next = keyedWidth(width.value, event.key);
    if (next === null) return;
    event.preventDefault();
    width.value = next;
  }

  const reset = () => {
    width.value = sidebarWidths.initial;
  };

  return { width, start, key, reset };
}
