// The views of the input scope: the small canvas beside the LTC switch, the large one of the
// LTC waveform panel, and the keeper that holds the scope on for the mini window.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useT } from '../i18n';
import { useStore } from '../store/useStore';
import { drawScope, setData } from './drawScope';
import { scopeStatus, type ScopeResult } from './result';
import { useScope } from './useScope';

export interface LtcScopeProps {
  width?: number;
  height?: number;
}

/** The small scope: waveform with badge; the status line as its tooltip. */
export function LtcScope({ width = 110, height = 28 }: LtcScopeProps) {
  const t = useT();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const lastRef = useRef<ScopeResult | null>(null);
  const titleRef = useRef('');

  const paint = useCallback(
    (result: ScopeResult | null) => {
      lastRef.current = result;
      const canvas = canvasRef.current;
      if (!canvas) return;
      // Its size is fixed: reading it from the canvas would lay out the page while it plays.
      drawScope(canvas, result, { label: true, t, size: { width, height } });
      const title = `${t('scope.title')}\n${scopeStatus(result, t)}`;
      if (title !== titleRef.current) {
        titleRef.current = title;
        canvas.title = title;
      }
      setData(canvas, 'data-ltc', result?.looksLtc ? '1' : '0');
      setData(canvas, 'data-level', (result?.level ?? 0).toFixed(3));
    },
    [t, width, height],
  );

  // The first paint, and a fresh one in a newly chosen language.
  useEffect(() => paint(lastRef.current), [paint]);
  useScope(paint);

  return (
    <canvas ref={canvasRef} className="ltc-scope" data-testid="ltc-scope" style={{ width, height, display: 'block' }} />
  );
}

/** The large scope: fills its panel (at least 40 px high), no badge, the status line below. */
export function LtcScopeBig() {
  const t = useT();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [result, setResult] = useState<ScopeResult | null>(null);

  useScope(setResult);
  useEffect(() => {
    if (canvasRef.current) drawScope(canvasRef.current, result, { label: false });
  }, [result]);

  return (
    <div
      className="ltc-scope-big"
      data-testid="ltc-scope-big"
      style={{ display: 'flex', flexDirection: 'column', height: '100%', minHeight: 0 }}
    >
      <canvas
        ref={canvasRef}
        data-ltc={result?.looksLtc ? '1' : '0'}
        style={{ flex: 1, width: '100%', minHeight: 40, display: 'block' }}
      />
      <div className="ltc-scope-status" data-testid="ltc-scope-status">
        {scopeStatus(result, t)}
      </div>
    </div>
  );
}

const ignore = () => {};

/** Holds the back-end scope on without showing it (the mini window polls it on its own). */
export function ScopeKeeper() {
  useScope(ignore);
  return null;
}

/** The keeper, mounted while the mini window is open. */
export function MiniScopeKeeper() {
  const miniOpen = useStore((state) => state.miniOpen);
  return miniOpen ? <ScopeKeeper /> : null;
}
