// The toolbar keeps one row: what does not fit on it folds away behind a "more" button, which
// drops the whole toolbar down over the page with every row shown.

import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';

/** Whether some of `row`'s items sit below the first one's row (they wrapped). */
export function wrapsBelow(items: readonly { top: number; height: number }[]): boolean {
  if (items.length === 0) return false;
  const first = items[0];
  return items.some((item) => item.top >= first.top + first.height / 2);
}

/** The boxes whose rows count: the bar's children, and the children of those laid out as `contents`. */
function itemsOf(bar: HTMLElement): HTMLElement[] {
  const items: HTMLElement[] = [];
  for (const child of Array.from(bar.children) as HTMLElement[]) {
    if (getComputedStyle(child).display === 'contents') items.push(...(Array.from(child.children) as HTMLElement[]));
    else items.push(child);
  }
  return items.filter((item) => item.offsetWidth > 0);
}

export interface Fold {
  /** Items wrapped past the first row: the more button shows. */
  folding: boolean;
  /** The dropped-down toolbar shows every row. */
  open: boolean;
  setOpen(open: boolean): void;
}

export function useToolbarFold(bar: RefObject<HTMLElement | null>, slot: RefObject<HTMLElement | null>): Fold {
  const [folding, setFolding] = useState(false);
  const [open, setOpen] = useState(false);

  useLayoutEffect(() => {
    const element = bar.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const boxes = itemsOf(element).map((item) => ({ top: item.offsetTop, height: item.offsetHeight }));
      setFolding(wrapsBelow(boxes));
    };
    const soon = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    const observer = new ResizeObserver(soon);
    observer.observe(element);
    for (const item of itemsOf(element)) observer.observe(item);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [bar]);

  useEffect(() => {
    if (!folding) setOpen(false);
  }, [folding]);

  // The dropped-down rows close on a press outside them, Escape, or the window losing focus.
  useEffect(() => {
    if (!open) return;
    const outside = (event: Event) => {
      if (!slot.current?.contains(event.target as Node)) setOpen(false);
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    const blur = (event: FocusEvent) => {
      if (event.target === window) setOpen(false);
    };
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', blur);
    };
  }, [open, slot]);

  return { folding, open, setOpen };
}
