// The decorative layer behind the main window: three slowly drifting blobs of colour.

import './osc.css';

export function LiquidBackground() {
  return (
    <div className="liquid-bg" aria-hidden="true">
      <div className="lq-blob b1" />
      <div className="lq-blob b2" />
      <div className="lq-blob b3" />
    </div>
  );
}
