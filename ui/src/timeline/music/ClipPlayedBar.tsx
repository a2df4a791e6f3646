// The shading of the part of a music clip the playhead has passed. While the clip's folder plays
// (or LTC is read into it) an animation frame loop sets its width by style, so the clip itself
// never re-renders for it; otherwise it is empty and the loop is stopped.

import { useEffect, useRef } from 'react';
import { livePlayhead } from '../../model/live';
import { useStore } from '../../store';
import { playedShare } from './wave';

export interface ClipPlayedBarProps {
  folderId: string;
  startFrame: number;
  durationFrames: number;
}

export function ClipPlayedBar({ folderId, startFrame, durationFrames }: ClipPlayedBarProps) {
  const bar = useRef<HTMLDivElement>(null);
  const running = useStore((s) => s.running);
  const reading = useStore((s) => s.ltc.reading);
  const playingHere = useStore((s) => s.playingFolderId === folderId);
  const active = (running || reading) && playingHere;

  useEffect(() => {
    const el = bar.current;
    if (!el) return;
    let shown = -1;
    const show = (share: number) => {
      if (share === shown) return;
      shown = share;
      el.style.width = `${share * 100}%`;
    };
    if (!active) {
      show(0);
      return;
    }
    let request = 0;
    const tick = () => {
      const s = useStore.getState();
      show(playedShare(s.running ? livePlayhead() : s.currentFrame, startFrame, durationFrames));
      request = requestAnimationFrame(tick);
    };
    tick();
    return () => cancelAnimationFrame(request);
  }, [active, startFrame, durationFrames]);

  return <div ref={bar} className="clip-played" data-testid="clip-played" />;
}
