// A long list of cue cards renders only the cards in view and a margin around them; spacers
// keep the scroll height of the whole list. The view is the nearest scrolling ancestor, or the
// window.

import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { Cue } from '../model/types';
import { CARD_GAP_PX, DEFAULT_PITCH_PX, VIRTUAL_FIRST, virtualRange } from './listModel';

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

export interface VirtualCueListProps {
  cues: readonly Cue[];
  renderCard: (cue: Cue) => ReactNode;
  /** A card to scroll into view (its index in `cues`), once per new request object. */
  reveal?: { index: number; request: object } | null;
}

export function VirtualCueList({ cues, renderCard, reveal = null }: VirtualCueListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const pitch = useRef(DEFAULT_PITCH_PX);
  const count = cues.length;
  const [range, setRange] = useState(() => ({ start: 0, end: Math.min(count, VIRTUAL_FIRST) }));

  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const view = scrollingAncestor(list);
    let frame = 0;
    const measure = () => {
      frame = 0;
      const card = list.querySelector<HTMLElement>('.cue-card');
      if (card && card.offsetHeight > 0) pitch.current = card.offsetHeight + CARD_GAP_PX;
      const viewTop = view ? view.getBoundingClientRect().top : 0;
      const viewHeight = view ? view.clientHeight : window.innerHeight;
      const next = virtualRange(count, pitch.current, list.getBoundingClientRect().top - viewTop, viewHeight);
      setRange((old) => (old.start === next.start && old.end === next.end ? old : next));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    schedule();
    const scroller: HTMLElement | Window = view ?? window;
    scroller.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(schedule) : null;
    observer?.observe(list);
    if (view) observer?.observe(view);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      scroller.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
      observer?.disconnect();
    };
  }, [count]);

  // The card may not be rendered yet: the view scrolls to where it lies, and the scroll brings
  // its range in.
  const revealRequest = reveal?.request;
  useLayoutEffect(() => {
    const list = ref.current;
    if (!reveal || !list) return;
    const view = scrollingAncestor(list);
    const top = list.getBoundingClientRect().top + reveal.index * pitch.current;
    const bottom = top + pitch.current - CARD_GAP_PX;
    const viewTop = view ? view.getBoundingClientRect().top : 0;
    const viewBottom = view ? viewTop + view.clientHeight : window.innerHeight;
    const by = bottom > viewBottom ? bottom - viewBottom : top < viewTop ? top - viewTop : 0;
    if (by === 0) return;
    if (view) view.scrollTop += by;
    else window.scrollBy(0, by);
  }, [revealRequest]);

  const start = Math.min(range.start, count);
  const end = Math.min(Math.max(range.end, start), count);
  const above = start;
  const below = count - end;
  return (
    <div className="cue-cards virtual" ref={ref} data-testid="cue-cards">
      {above > 0 && <div className="cue-spacer" style={{ height: above * pitch.current - CARD_GAP_PX }} />}
      {cues.slice(start, end).map(renderCard)}
      {below > 0 && <div className="cue-spacer" style={{ height: below * pitch.current - CARD_GAP_PX }} />}
    </div>
  );
}
