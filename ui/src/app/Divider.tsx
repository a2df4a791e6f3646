// A divider between two parts of the main window: dragging it with the primary button changes
// one layout size, at most once per animation frame. Escape, a pointer cancel or losing the
// window puts the size of the press back.

import type { PointerEvent as ReactPointerEvent } from 'react';
import { trackPointerDrag } from '../pointer';
import { DIVIDER_PX, draggedSize, type LayoutSize } from './layout';

export interface DividerProps {
  size: LayoutSize;
  value: number;
  onChange: (size: LayoutSize, value: number) => void;
  /** "vertical" separates columns (dragged sideways), "horizontal" separates rows. */
  orientation: 'vertical' | 'horizontal';
  title: string;
  testid?: string;
}

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function Divider({ size, value, onChange, orientation, title, testid }: DividerProps) {
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = value;
    const x0 = event.clientX;
    const y0 = event.clientY;
    let travel: { dx: number; dy: number } | null = null;
    let frame: number | null = null;

    const apply = (): void => {
      frame = null;
      if (travel) onChange(size, draggedSize(size, start, travel.dx, travel.dy, windowSize()));
    };

    trackPointerDrag(
      (move) => {
        travel = { dx: move.clientX - x0, dy: move.clientY - y0 };
        if (frame === null) frame = requestAnimationFrame(apply);
      },
      (_end, cancelled) => {
        if (frame !== null) cancelAnimationFrame(frame);
        frame = null;
        if (cancelled) onChange(size, start);
        else apply();
      },
    );
  };

  const vertical = orientation === 'vertical';
  return (
    <div
      className={`divider ${orientation}`}
      role="separator"
      aria-orientation={orientation}
      title={title}
      data-testid={testid}
      onPointerDown={onPointerDown}
      style={{
        flex: 'none',
        cursor: vertical ? 'col-resize' : 'row-resize',
        touchAction: 'none',
        ...(vertical ? { width: DIVIDER_PX } : { height: DIVIDER_PX }),
      }}
    />
  );
}
