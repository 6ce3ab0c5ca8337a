// Mirrors the program's keep-cookie-values switch; it changes only once the
// program has taken the new state.
import { ref } from 'vue';
import * as commands from './commands';

export const keepCookieValues = ref(false);

export async function setKeepCookieValues(keep: boolean): Promise<void> {
  await commands.set_keep_cookie_values(keep);
  keepCookieValues.value = keep;
}
