// What a list of hops holds open: whether the subresources are unfolded and
// which hop's detail is shown. Folding closes the detail.
import { ref } from 'vue';

export function useHopFolding<Id>() {
  const unfolded = ref(false);
  const open = ref<Id | null>(null);

  function toggleDetail(id: Id) {
    open.value = open.value === id ? null : id;
  }

  function toggleSubresources() {
    unfolded.value = !unfolded.value;
    open.value = null;
  }

  return { unfolded, open, toggleDetail, toggleSubresources };
}
