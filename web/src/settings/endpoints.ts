// The endpoint fields' rules: which typed texts survive a new record, and
// what each field's marker says against the last discovery.
import { endpointKeys, type Endpoints } from '../workspace/records';

export function pickEndpoints(record: Readonly<Endpoints>): Endpoints {
  return Object.fromEntries(endpointKeys.map((key) => [key, record[key]])) as Endpoints;
}

// A field takes the new record's value only where that value changed; the
// others keep what the user typed.
export function mergeEndpoints(previous: Readonly<Endpoints>, next: Readonly<Endpoints>, typed: Readonly<Endpoints>): Endpoints {
  return Object.fromEntries(
    endpointKeys.map((key) => [key, next[key] !== previous[key] ? next[key] : typed[key]]),
  ) as Endpoints;
}

export type EndpointMarker = 'none' | 'discovered' | 'edited';

export function endpointMarker(text: string, discovered: Readonly<Record<string, string>>, key: string): EndpointMarker {
  if (!Object.hasOwn(discovered, key)) return 'none';
  return text === discovered[key] ? 'discovered' : 'edited';
}
