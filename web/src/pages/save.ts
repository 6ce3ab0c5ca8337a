// A page's command that answers the whole project: the answer goes to the
// page's `project` event, a failure to an error toast.
import type { Project } from '../workspace/records';
import { showError } from '../workspace/toasts';

export function projectSender(raise: (project: Project) => void) {
  return async (call: () => Promise<Project>): Promise<void> => {
    try {
      raise(await call());
    } catch (failure) {
      showError(failure);
    }
  };
}
