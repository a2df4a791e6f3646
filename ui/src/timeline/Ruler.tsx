// The ruler row's tick strip: labelled major ticks, plain second ticks and frame ticks, built
// only around the view. Pressing it scrubs (the timeline hands the press to its scrub gesture).

import { memo, useMemo, type PointerEvent as ReactPointerEvent } from 'react';
import { rulerTicks, TICK_MARGIN_PX, type Range } from './geometry';

interface RulerProps {
  zoom: number;
  fps: number;
  range: Range;
  frames: number;
  width: number;
  onPress(event: ReactPointerEvent<HTMLDivElement>): void;
}

export const Ruler = memo(function Ruler({ zoom, fps, range, frames, width, onPress }: RulerProps) {
  // Unlabelled frame ticks are one striped strip instead of an element each: at 4 px per frame
  // they would be hundreds of elements moving with every zoom step.
  const ticks = useMemo(
    () => rulerTicks(zoom, fps, range, frames).filter((tick) => tick.kind !== 'minor' || tick.label !== ''),
    [zoom, fps, range, frames],
  );
  const stripe = zoom >= 4 && zoom < 14;
  const first = Math.max(0, Math.floor((range.x0 - TICK_MARGIN_PX) / zoom));
  const last = Math.min(frames, Math.ceil((range.x1 + TICK_MARGIN_PX) / zoom));
  return (
    <div className="tl-ruler" data-testid="timeline-ruler" style={{ width }} onPointerDown={onPress}>
      {stripe && (
        <div
          className="tl-frame-stripe"
          style={{ left: first * zoom, width: (last - first) * zoom, backgroundSize: `${zoom}px 100%` }}
        />
      )}
      {ticks.map((tick) => (
        <div key={tick.frame} className={`tl-tick ${tick.kind}`} style={{ transform: `translateX(${tick.frame * zoom}px)` }}>
          {tick.label && <span className="tl-tick-label">{tick.label}</span>}
        </div>
      ))}
    </div>
  );
});
