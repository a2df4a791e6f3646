// The mini window's canvas timeline of the shown folder: header (name, zoom buttons), canvas,
// pointer and wheel interaction. Edits go to the main window through the session.

import type { MiniSession } from '../page/session';

export interface MiniTimelineProps {
  session: MiniSession;
  /** The live frame of the clock now (ms from performance.now()). */
  now: () => number;
}

export function MiniTimeline(_props: MiniTimelineProps) {
  return (
    <section className="mini-timeline" data-testid="mini-timeline">
      <canvas data-testid="mini-canvas" />
    </section>
  );
}
