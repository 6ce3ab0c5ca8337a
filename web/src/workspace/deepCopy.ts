// A copy through JSON: what the program sends and takes back is JSON, so
// this is exactly the record as a command would carry it.
export function deepCopy<T>(value: T): T {
  if (value === undefined) return value;
  return JSON.parse(JSON.stringify(value)) as T;
}
