// Refuses markup taken as HTML anywhere in src/: names, provider texts and
// error messages must reach the page as text, never as markup. Exits 1 and
// lists every hit.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = new URL('../src/', import.meta.url).pathname;
const refused = [
  [/\bv-html\b/, 'v-html'],
  [/\binnerHTML\b/, 'innerHTML'],
  [/\bouterHTML\b/, 'outerHTML'],
  [/\binsertAdjacentHTML\b/, 'insertAdjacentHTML'],
];

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

const hits = [];
for (const path of files(root)) {
  readFileSync(path, 'utf8')
    .split('\n')
    .forEach((line, index) => {
      for (const [pattern, name] of refused) {
        if (pattern.test(line)) hits.push(`${relative(root, path)}:${index + 1}: ${name}`);
      }
    });
}
if (hits.length) {
  console.error(`lint: markup set as HTML is refused:\n${hits.join('\n')}`);
  process.exit(1);
}
console.log('lint: no markup set as HTML');
