// The painter shared by every input scope (toolbar, LTC waveform panel, mini window): the
// triggered waveform as min/max bars around a centre line, coloured by what the input carries,
// with an optional badge naming it.

import type { Translate } from '../i18n';
import { hasSignal, type ScopeResult } from './result';

export type Rgb = readonly [number, number, number];

export const SCOPE_LTC: Rgb = [61, 255, 160];
export const SCOPE_SIGNAL: Rgb = [255, 197, 49];
export const SCOPE_QUIET: Rgb = [150, 160, 175];

/** Green for LTC, amber for other sound, grey for silence, errors and no result. */
export function scopeColor(result: ScopeResult | null): Rgb {
  if (result?.looksLtc) return SCOPE_LTC;
  return hasSignal(result) ? SCOPE_SIGNAL : SCOPE_QUIET;
}

const rgba = ([r, g, b]: Rgb, alpha: number) => `rgba(${r}, ${g}, ${b}, ${alpha})`;

/** The badge's word for a result. */
export function scopeBadge(result: ScopeResult | null, t: Translate): string {
  if (result?.error) return '!';
  if (result?.looksLtc) return 'LTC';
  return hasSignal(result) ? t('scope.signal') : t('scope.none');
}

export interface DrawScopeOptions {
  /** Paint the badge (needs `t`); default true. */
  label?: boolean;
  t?: Translate;
  font?: string;
  /** Badge font size in CSS pixels. */
  labelPx?: number;
}

type ScopeCanvas = Pick<HTMLCanvasElement, 'width' | 'height' | 'clientWidth' | 'clientHeight' | 'getContext'>;

const WAVE_SCALE = 0.42;

function pixelRatio(): number {
  return (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
}

/** Paints `result` (null: nothing received) over the whole canvas at its on-screen size. */
export function drawScope(canvas: ScopeCanvas, result: ScopeResult | null, options: DrawScopeOptions = {}): void {
  const { label = true, t, font = 'Montserrat, system-ui, sans-serif', labelPx = 8 } = options;
  const ratio = pixelRatio();
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | null;
  if (!ctx) return;
  ctx.clearRect(0, 0, width, height);

  const color = scopeColor(result);
  const signal = hasSignal(result);
  const mid = height / 2;
  const line = Math.max(1, Math.round(ratio));
  ctx.fillStyle = rgba(color, 0.18);
  ctx.fillRect(0, Math.round(mid - line / 2), width, line);

  const wave = result?.wave ?? [];
  if (wave.length > 0) {
    const columnWidth = width / wave.length;
    ctx.fillStyle = rgba(color, signal ? 0.95 : 0.35);
    wave.forEach(([min, max], i) => {
      const top = mid - max * WAVE_SCALE * height;
      const bottom = mid - min * WAVE_SCALE * height;
      ctx.fillRect(i * columnWidth, top, Math.max(columnWidth, 1), Math.max(line, bottom - top));
    });
  }

  if (!label || !t) return;
  const text = scopeBadge(result, t);
  const unit = (labelPx / 8) * ratio;
  const room = width - 10 * unit;
  let size = labelPx * ratio;
  ctx.font = `800 ${size}px ${font}`;
  let textWidth = ctx.measureText(text).width;
  const least = 5 * ratio;
  if (textWidth > room && size > least) {
    size = Math.max(least, (size * room) / textWidth);
    ctx.font = `800 ${size}px ${font}`;
    textWidth = ctx.measureText(text).width;
  }
  ctx.fillStyle = 'rgba(0, 0, 0, 0.6)';
  ctx.fillRect(2 * unit, 2 * unit, textWidth + 6 * unit, 11 * unit);
  ctx.textBaseline = 'top';
  ctx.fillStyle = rgba(color, 1);
  ctx.fillText(text, 5 * unit, 3.5 * unit);
}
