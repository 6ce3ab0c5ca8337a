// The signing step's placeholder: the claims the program signs when the
// claims text is empty.
import type { RunConfig } from '../../workspace/records';

export function claimsPlaceholder(config: RunConfig): string {
  return JSON.stringify({ iss: config.client_id, sub: config.client_id, aud: config.token_endpoint }, null, 2);
}
