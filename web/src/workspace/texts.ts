// The words of the workspace's confirmations and info toasts.
interface Confirmation {
  title: string;
  message: string;
}

const undone = "This can't be undone.";

export function projectDeletion(name: string, setupCount: number): Confirmation {
  const setups = setupCount === 1 ? 'Its setup' : `Its ${setupCount} setups`;
  return { title: `Delete "${name}"?`, message: `${setups} and all their runs are deleted too. ${undone}` };
}

export function setupDeletion(name: string, loadedRuns: number): Confirmation {
  const runs = loadedRuns === 0 ? '' : loadedRuns === 1 ? 'Its run is deleted too. ' : `Its ${loadedRuns} runs are deleted too. `;
  return { title: `Delete "${name}"?`, message: `${runs}${undone}` };
}

export function runDeletion(number: number): Confirmation {
  return {
    title: `Delete run ${number}?`,
    message: `Its steps, requests and the browser's events are deleted. ${undone}`,
  };
}

export function exportedText(name: string, file: string): string {
  return `Exported "${name}" to ${file}. It holds the endpoints and setups; no secret, key, token or run.`;
}

export function importedText(name: string): string {
  return `Imported "${name}". Secrets and private keys are not in an export: enter them on each setup's page.`;
}
