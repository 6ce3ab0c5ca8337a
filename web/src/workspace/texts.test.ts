import { describe, expect, it } from 'vitest';
import { exportedText, importedText, projectDeletion, runDeletion, setupDeletion } from './texts';

describe('confirmation texts', () => {
  it.each([
    [projectDeletion('Acme', 1), 'Delete "Acme"?', "Its setup and all their runs are deleted too. This can't be undone."],
    [projectDeletion('Acme', 0), 'Delete "Acme"?', "Its 0 setups and all their runs are deleted too. This can't be undone."],
    [projectDeletion('Acme', 3), 'Delete "Acme"?', "Its 3 setups and all their runs are deleted too. This can't be undone."],
    [setupDeletion('Web', 0), 'Delete "Web"?', "This can't be undone."],
    [setupDeletion('Web', 1), 'Delete "Web"?', "Its run is deleted too. This can't be undone."],
    [setupDeletion('Web', 7), 'Delete "Web"?', "Its 7 runs are deleted too. This can't be undone."],
    [runDeletion(4), 'Delete run 4?', "Its steps, requests and the browser's events are deleted. This can't be undone."],
  ])('%#', (question, title, message) => {
    expect(question).toEqual({ title, message });
  });

  it('info toasts', () => {
    expect(exportedText('Acme', 'Acme.quorvelle.json')).toBe(
      'Exported "Acme" to Acme.quorvelle.json. It holds the endpoints and setups; no secret, key, token or run.',
    );
    expect(importedText('Acme 2')).toBe(
      'Imported "Acme 2". Secrets and private keys are not in an export: enter them on each setup\'s page.',
    );
  });
});
