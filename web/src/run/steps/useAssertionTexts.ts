// The signing step's two texts. Each takes the run's text only when that text
// changes, so a new copy of the run that leaves it as it was keeps what is
// being typed; a save merges both into the run's configuration draft.
import { ref, watch } from 'vue';
import type { RunConfig } from '../../workspace/records';

export function useAssertionTexts(config: () => RunConfig, change: (partial: Partial<RunConfig>) => RunConfig) {
  const header = ref(config().assertion_header);
  const claims = ref(config().assertion_claims);
  watch(() => config().assertion_header, (text) => (header.value = text));
  watch(() => config().assertion_claims, (text) => (claims.value = text));

  // The whole configuration to send with both texts as they stand.
  const withTexts = () => change({ assertion_header: header.value, assertion_claims: claims.value });

  return { header, claims, withTexts };
}
