// The text a failure shows: the message of an `AppError` or of an error
// value; the shell's own text unchanged; anything else as compact JSON, so an
// object never shows as "[object Object]".
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  if (typeof failure === 'object' && failure !== null) {
    if ('code' in failure && 'message' in failure) return String(failure.message);
    try {
      return JSON.stringify(failure);
    } catch {
      return String(failure);
    }
  }
  return String(failure);
}
