// A step's command calls that answer with the whole run: the action's busy
// flag and failure text, and each answer handed to `take` once it succeeded.
import type { Run } from '../../workspace/records';
import { useAction } from '../../workspace/useAction';

export function useRunAction(take: (run: Run) => void) {
  const action = useAction();

  async function runAnswer(work: () => Promise<Run>) {
    const answer = await action.run(work);
    if (answer) take(answer);
  }

  return { action, runAnswer };
}
