// The request preview of a browser or request step view: asked for when the
// view is first shown and again with every new copy of the run.
import { computed, onMounted, reactive, watch } from 'vue';
import * as commands from '../../workspace/commands';
import type { Run, Step } from '../../workspace/records';
import { createPreview, emptyPreview } from './preview';

export function useStepPreview(props: { run: Run; step: Step }, onNewRun: () => void = () => {}) {
  const state = reactive(emptyPreview());
  const preview = createPreview(state, {
    live: () => props.run.live,
    fetch: () => commands.step_request(props.run.id, props.step.key),
  });

  // Every command that changes a run answers with all of it, so each new
  // copy brings new records here.
  watch(
    () => [props.run.config, props.run.values, props.run.options, props.run.artifacts],
    () => {
      onNewRun();
      void preview.refreshPreview();
    },
  );
  onMounted(() => void preview.refreshPreview());

  // A read-back run shows what was sent; a live one what would be sent now.
  const shownRequest = computed(() => (props.run.live ? state.preview : props.step.request));
  const editing = computed(() => state.editing && props.run.live);
  const hint = computed(() => (props.run.live ? state.waitText : null));

  return { state, ...preview, shownRequest, editing, hint };
}
