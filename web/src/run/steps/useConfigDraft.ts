// The one working copy of a run's configuration that every step form of the
// run edits: a save from one step then carries another step's change that is
// still on its way, instead of sending the older record over it.
import { inject, provide, type InjectionKey } from 'vue';
import type { RunConfig } from '../../workspace/records';
import { useDraft } from '../../workspace/useDraft';

type ConfigDraft = ReturnType<typeof useDraft<RunConfig>>;

const draftKey: InjectionKey<ConfigDraft> = Symbol('run config draft');

export function provideConfigDraft(source: () => RunConfig): ConfigDraft {
  const draft = useDraft(source);
  provide(draftKey, draft);
  return draft;
}

// A step shown outside a run view keeps a working copy of its own.
export const useConfigDraft = (source: () => RunConfig): ConfigDraft => inject(draftKey, null) ?? useDraft(source);
