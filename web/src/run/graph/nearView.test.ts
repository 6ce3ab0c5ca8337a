import { describe, expect, it } from 'vitest';
import { firstReached } from './nearView';

describe('the first place reached', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [5, 3, 3],
    [5, 4, 4],
    [5, 5, 5],
    [6, 9, 6],
    [1000, 617, 617],
  ])('of %i places, reached from %i on, is %i', (count, from, first) => {
    const read: number[] = [];
    expect(
      firstReached(count, (index) => {
        read.push(index);
        return index >= from;
      }),
    ).toBe(first);
    expect(read.length).toBeLessThanOrEqual(Math.ceil(Math.log2(count + 1)));
  });
});
