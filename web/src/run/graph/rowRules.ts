// The sheet that holds the rules of the graph rows' geometry (`arrowRules`),
// each added once, when a row first needs it. Rows drawn alike share one
// rule, so the page works out their style once rather than row by row, as
// it would for a style of each row's own.
import type { StyleRule } from './graph';

let sheet: CSSStyleSheet | null = null;
const added = new Set<string>();

export function addRowRules(rules: Iterable<StyleRule>): void {
  for (const rule of rules) {
    if (added.has(rule.name)) continue;
    if (!sheet) {
      sheet = new CSSStyleSheet();
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    }
    sheet.insertRule(`.graph-rows .${rule.name} { ${rule.declarations} }`, sheet.cssRules.length);
    added.add(rule.name);
  }
}
