// The parameter editor's rules: every change reports a whole new list, and
// every row keeps the fields it carries besides its name and value.
import { deepCopy } from '../workspace/deepCopy';

export interface EditableRow {
  name: string;
  value: string;
}

export function withText<Row extends EditableRow>(rows: readonly Row[], index: number, field: 'name' | 'value', text: string): Row[] {
  return rows.map((row, at) => (at === index ? { ...deepCopy(row), [field]: text } : deepCopy(row)));
}

export function withoutRow<Row extends EditableRow>(rows: readonly Row[], index: number): Row[] {
  return rows.filter((_, at) => at !== index).map((row) => deepCopy(row));
}

export function withRow<Row extends EditableRow>(rows: readonly Row[], blank: () => Row): Row[] {
  return [...rows.map((row) => deepCopy(row)), blank()];
}

export const nameLabel = (index: number) => `Name of parameter ${index + 1}`;
export const valueLabel = (name: string) => `Value of ${name === '' ? 'the new parameter' : name}`;
export const removeLabel = (name: string) => `Remove ${name === '' ? 'this parameter' : name}`;
