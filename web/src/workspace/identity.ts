// The application's identity as the program itself holds it. Kept in this one
// module so that it can be generated from the program's own values.
export const identity = {
  name: 'Quorvelle',
  version: '0.1.0',
  identifier: 'io.github.quorvelle',
} as const;
