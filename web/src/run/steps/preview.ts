// The request a step would send next, as the program previews it, and the
// user's edit of it. Only the latest call's answer is taken, and only while
// no edit is under way: a late answer would otherwise overwrite the request
// being edited, or a newer preview.
import { deepCopy } from '../../workspace/deepCopy';
import { failureText } from '../../workspace/failureText';
import type { HttpRequest, StepRequest } from '../../workspace/records';
import { waitText } from './display';

export interface PreviewState {
  preview: HttpRequest | null;
  waitText: string | null;
  editing: boolean;
}

export const emptyPreview = (): PreviewState => ({ preview: null, waitText: null, editing: false });

export interface PreviewSource {
  live(): boolean;
  fetch(): Promise<StepRequest>;
}

export function createPreview(state: PreviewState, source: PreviewSource) {
  let latest = 0;

  async function refreshPreview(): Promise<void> {
    if (!source.live() || state.editing) return;
    const call = ++latest;
    let preview: HttpRequest | null = null;
    let wait: string | null;
    try {
      const answer = await source.fetch();
      if (answer.state === 'ready') preview = answer.request;
      wait = waitText(answer);
    } catch (failure) {
      wait = failureText(failure);
    }
    if (call !== latest || state.editing) return;
    state.preview = preview;
    state.waitText = wait;
  }

  // "Edit request", or "Discard edits", which drops the edits.
  function toggleEditing(): void {
    if (!state.editing) {
      state.editing = true;
      return;
    }
    state.editing = false;
    void refreshPreview();
  }

  function endEditing(): void {
    state.editing = false;
  }

  function replace(request: HttpRequest): void {
    state.preview = request;
  }

  // What a send passes as the edited request: null lets the program build it.
  function editedRequest(): HttpRequest | null {
    return state.editing && state.preview ? deepCopy(state.preview) : null;
  }

  return { refreshPreview, toggleEditing, endEditing, replace, editedRequest };
}
