// The one road from the page to the program: the shell's command bridge.
// `invoke` resolves with the command's JSON result, or rejects with the
// failure exactly as the program gave it: an `AppError` object, or the
// shell's own text when the arguments do not fit the command.

interface CommandBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // The answer line as the program wrote it: {"id":…,"ok":…} or {"id":…,"err":…}.
  answerText(cmd: string, args: Record<string, unknown>): Promise<string>;
}

declare global {
  interface Window {
    quorvelle?: CommandBridge;
  }
}

const missing = 'the command bridge of the program is missing: open the page in Quorvelle';
const bridge = () => (globalThis as { quorvelle?: CommandBridge }).quorvelle;

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const found = bridge();
  if (!found) return Promise.reject(missing);
  return found.invoke(cmd, args) as Promise<T>;
}

// The result as `invoke` gives it, with the answer's text beside it for the
// parts that must be read without losing digits.
export async function invokeWithText<T>(cmd: string, args: Record<string, unknown> = {}): Promise<{ result: T; text: string }> {
  const found = bridge();
  if (!found) throw missing;
  const text = await found.answerText(cmd, args);
  const answer = JSON.parse(text) as { ok?: T; err?: unknown };
  if ('err' in answer) throw answer.err;
  return { result: answer.ok as T, text };
}
