import { effectScope, nextTick, ref } from 'vue';
import { afterEach, expect, it } from 'vitest';
import type { RunConfig } from '../../workspace/records';
import { useDraft } from '../../workspace/useDraft';
import { run } from '../testing/fixtures';
import { useAssertionTexts } from './useAssertionTexts';

let scope = effectScope();
afterEach(() => {
  scope.stop();
  scope = effectScope();
});

// The run as the view receives it, the run's configuration draft, and the
// signing step's texts over both.
function signingStep() {
  const config = ref<RunConfig>(run({}, { assertion_header: '{"alg":"RS256"}', assertion_claims: '' }).config);
  return scope.run(() => {
    const draft = useDraft(() => config.value);
    return { config, draft, ...useAssertionTexts(() => config.value, draft.change) };
  })!;
}

it('keeps claims being typed when a copy of the run leaves them as they were', async () => {
  const step = signingStep();
  step.header.value = '{"alg":"ES256"}';
  const sent = step.withTexts();
  step.claims.value = '{"sub":"typing';
  step.config.value = sent;
  await nextTick();
  expect(step.claims.value).toBe('{"sub":"typing');
  expect(step.header.value).toBe('{"alg":"ES256"}');
});

it('takes a text the new copy of the run changes', async () => {
  const step = signingStep();
  step.claims.value = '{"sub":"typing';
  step.config.value = { ...step.config.value, assertion_claims: '{"sub":"other"}' };
  await nextTick();
  expect(step.claims.value).toBe('{"sub":"other"}');
});

it('sends both texts over a change of the configuration still on its way', () => {
  const step = signingStep();
  step.draft.change({ scope: 'openid email' });
  step.claims.value = '{"sub":"a"}';
  expect(step.withTexts()).toEqual({ ...step.config.value, scope: 'openid email', assertion_claims: '{"sub":"a"}' });
  expect(step.config.value.scope).not.toBe('openid email');
});
