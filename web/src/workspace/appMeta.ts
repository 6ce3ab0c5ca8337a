// Page metadata, fixed when the page is built.
import { identity } from './identity';

export const appMeta = {
  name: identity.name,
  version: identity.version,
  identifier: identity.identifier,
  slug: 'quorvelle',
} as const;

// A mock build (`vite build --mode mock`) only changes the header's badge.
export const mockBuild = import.meta.env.MODE === 'mock';
