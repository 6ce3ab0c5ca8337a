// Elements drawn only once they come near the view: a run can have hundreds
// of graph rows, and drawing those the user never scrolls to is most of the
// cost of showing them. Right after the elements are added, those within one
// view's height of the view are drawn at once, before the next frame; the
// others as scrolling brings them that near. The elements of one parent are
// stacked one below the other, as rows are.

// The nearest ancestor that scrolls; null when the page itself does.
function scrollerOf(element: Element): Element | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === 'auto' || overflowY === 'scroll') return at;
  }
  return null;
}

// The first of `count` places for which `reached` holds, `count` for none;
// `reached` holds from some place on.
export function firstReached(count: number, reached: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (reached(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

// The elements among `children` (stacked top to bottom) that reach into the
// band from `top` to `bottom`: a handful of places read, however many.
function childrenWithin(children: HTMLCollection, top: number, bottom: number): Element[] {
  const first = firstReached(children.length, (index) => children[index]!.getBoundingClientRect().bottom >= top);
  const end = firstReached(children.length, (index) => children[index]!.getBoundingClientRect().top > bottom);
  return Array.prototype.slice.call(children, first, Math.max(first, end));
}

export class DrawnNearView {
  private readonly waiting = new Set<Element>();
  private observer: IntersectionObserver | null = null;
  private scroller: Element | null = null;
  private settling = false;

  constructor(private readonly draw: (element: Element) => void) {}

  // An element to draw when near the view; the first look is taken once the
  // elements added with it are in the page.
  add(element: Element): void {
    this.waiting.add(element);
    if (this.settling) return;
    this.settling = true;
    queueMicrotask(() => this.settle());
  }

  isWaiting(element: Element): boolean {
    return this.waiting.has(element);
  }

  remove(element: Element): void {
    this.waiting.delete(element);
    this.observer?.unobserve(element);
  }

  stop(): void {
    this.observer?.disconnect();
    this.waiting.clear();
  }

  private drawNow(element: Element): void {
    this.remove(element);
    this.draw(element);
  }

  private settle(): void {
    this.settling = false;
    const added = [...this.waiting].filter((element) => element.isConnected);
    if (added.length === 0) return;
    if (!this.observer) {
      this.scroller = scrollerOf(added[0]!);
      this.observer = new IntersectionObserver(
        (entries) => entries.forEach((entry) => entry.isIntersecting && this.drawNow(entry.target)),
        { root: this.scroller, rootMargin: '100% 0px' },
      );
    }
    const view = this.scroller ? this.scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const reach = view.bottom - view.top;
    // Every place is read before anything is drawn: one layout for all.
    const near = new Set<Element>();
    for (const parent of new Set(added.map((element) => element.parentElement!))) {
      for (const child of childrenWithin(parent.children, view.top - reach, view.bottom + reach)) near.add(child);
    }
    for (const element of added) if (near.has(element)) this.drawNow(element);
    for (const element of added) if (this.waiting.has(element)) this.observer.observe(element);
  }
}
