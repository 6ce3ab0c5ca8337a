// Row menus: their entries, and where an open menu stands in the window.
export interface ActionMenuItem {
  label: string;
  key: string;
  run: () => void;
  danger?: boolean;
  separatorBefore?: boolean;
}

// `make` of a record and what else it reads, made again only when the record
// or one of the others is not the one it was made from.
export function remembered<R extends object, A extends unknown[], T>(make: (record: R, ...rest: A) => T) {
  const made = new WeakMap<R, { rest: A; value: T }>();
  return (record: R, ...rest: A): T => {
    const known = made.get(record);
    if (known && known.rest.every((value, index) => Object.is(value, rest[index]))) return known.value;
    const value = make(record, ...rest);
    made.set(record, { rest, value });
    return value;
  };
}

interface Box {
  top: number;
  left: number;
  right: number;
  bottom: number;
}

interface Size {
  width: number;
  height: number;
}

const edge = 8;
const gap = 4;

// Below the button and aligned with its left edge; turned inwards where the
// list would pass the window's right or bottom edge.
export function menuPosition(button: Box, list: Size, view: Size): { top: number; left: number } {
  let top = button.bottom + gap;
  let left = button.left;
  if (left + list.width > view.width - edge) left = Math.max(edge, button.right - list.width);
  if (top + list.height > view.height - edge) top = Math.max(edge, button.top - list.height - gap);
  return { top, left };
}
