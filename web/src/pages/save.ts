// A page's command that answers the whole project: the answer, or an error
// toast with the failure and nothing.
import type { Project } from '../workspace/records';
import { showError } from '../workspace/toasts';

export async function saved(call: () => Promise<Project>): Promise<Project | undefined> {
  try {
    return await call();
  } catch (failure) {
    showError(failure);
    return undefined;
  }
}
