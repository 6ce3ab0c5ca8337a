// The one road from the page to the program: the shell's command bridge.
// `invoke` resolves with the command's JSON result, or rejects with the
// failure exactly as the program gave it: an `AppError` object, or the
// shell's own text when the arguments do not fit the command.

interface CommandBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    quorvelle?: CommandBridge;
  }
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = (globalThis as { quorvelle?: CommandBridge }).quorvelle;
  if (!bridge) return Promise.reject('the command bridge of the program is missing: open the page in Quorvelle');
  return bridge.invoke(cmd, args) as Promise<T>;
}
