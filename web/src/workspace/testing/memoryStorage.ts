// Test support: a local storage held in memory.
export class MemoryStorage implements Storage {
  entries = new Map<string, string>();
  failWrites = false;
  get length() {
    return this.entries.size;
  }
  clear() {
    this.entries.clear();
  }
  getItem(key: string) {
    return this.entries.get(key) ?? null;
  }
  key(index: number) {
    return [...this.entries.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.entries.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error('the storage is full');
    this.entries.set(key, value);
  }
}
