// A graph row drawn straight into the page: a run can have hundreds of rows,
// and building each one's few parts by hand costs far less than a virtual
// node and a patch for every part. Provider text goes in as text only.
import type { GraphRow } from './graph';

function element(tag: string, className: string, text?: string): HTMLElement {
  const made = document.createElement(tag);
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// What the row element tells of its hop even before it is drawn.
export function markRow(row: HTMLElement, drawn: GraphRow): void {
  row.dataset.lane = drawn.hop.lane;
  row.dataset.step = String(drawn.step);
  row.dataset.to = drawn.toKey;
}

// Fills the row element with the hop's arrow cell: its label, line and head,
// and the pills. Answers the pills, where the cookie tags go.
export function drawRow(row: HTMLElement, drawn: GraphRow): HTMLElement {
  const label = element('span', 'label mono', drawn.label);
  label.title = drawn.hop.url;
  const line = element('div', drawn.lineClass);
  line.dataset.testid = 'graph-line';
  if (drawn.through !== undefined) line.dataset.through = drawn.through;
  line.append(element('span', 'head', drawn.right ? '▶' : '◀'));

  const pills = element('div', 'pills');
  pills.append(element('span', drawn.bad ? 'tag bad' : 'tag', drawn.pill));
  if (drawn.hop.caught) pills.append(element('span', 'tag source', 'caught, never left the browser'));
  if (drawn.other) pills.append(element('span', 'tag warn', drawn.host));

  const cell = element('div', drawn.cellClass);
  cell.append(label, line, pills);
  row.replaceChildren(cell);
  return pills;
}
