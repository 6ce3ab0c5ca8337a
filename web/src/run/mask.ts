// The program's mask for a value it did not keep on disk, and the way the
// page hides a secret it does hold.
export const diskMask = '•••';
export const notKept = 'not kept on disk';

// Long values keep their first `head` and last 4 characters, so two secrets
// can be told apart; short ones show nothing of themselves.
export function maskMiddle(value: string, longerThan: number, head: number): string {
  return value.length > longerThan ? `${value.slice(0, head)} ••••••• ${value.slice(-4)}` : '•••••••';
}
