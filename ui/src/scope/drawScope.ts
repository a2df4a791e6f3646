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
  /**
   * The canvas's size on screen in CSS pixels when the caller knows it; otherwise it is read from
   * the canvas, which lays the page out first when anything changed since the last layout.
   */
  size?: { width: number; height: number };
}

type ScopeCanvas = Pick<HTMLCanvasElement, 'width' | 'height' | 'clientWidth' | 'clientHeight' | 'getContext'>;

const WAVE_SCALE = 0.42;

function pixelRatio(): number {
  return (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
}

/** Writes an attribute only when its value changes: an unchanged scope changes nothing. */
export function setData(element: Pick<Element, 'getAttribute' | 'setAttribute'>, name: string, value: string): void {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

interface Fill {
  style: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Everything one paint of a scope puts on its canvas, in device pixels. */
interface ScopePicture {
  width: number;
  height: number;
  fills: Fill[];
  badge: { font: string; text: string; style: string; x: number; y: number } | null;
}

// What each canvas shows now: a poll that brings the same picture paints nothing, so an idle
// scope costs no repaint of the page.
const shown = new WeakMap<object, string>();

/**
 * Paints `result` (null: nothing received) over the whole canvas at its on-screen size, unless
 * the canvas already shows exactly that. Bars are snapped to whole device pixels, so a quiet
 * input whose level wavers by a hair gives the same picture. Returns whether it painted.
 */
export function drawScope(canvas: ScopeCanvas, result: ScopeResult | null, options: DrawScopeOptions = {}): boolean {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | null;
  if (!ctx) return false;
  const ratio = pixelRatio();
  const size = options.size ?? { width: canvas.clientWidth, height: canvas.clientHeight };
  const picture = scopePicture(ctx, result, Math.max(1, Math.round(size.width * ratio)), Math.max(1, Math.round(size.height * ratio)), ratio, options);
  const key = JSON.stringify(picture);
  if (shown.get(canvas) === key && canvas.width === picture.width && canvas.height === picture.height) return false;
  shown.set(canvas, key);

  if (canvas.width !== picture.width) canvas.width = picture.width;
  if (canvas.height !== picture.height) canvas.height = picture.height;
  ctx.clearRect(0, 0, picture.width, picture.height);
  for (const fill of picture.fills) {
    ctx.fillStyle = fill.style;
    ctx.fillRect(fill.x, fill.y, fill.w, fill.h);
  }
  if (picture.badge) {
    ctx.font = picture.badge.font;
    ctx.textBaseline = 'top';
    ctx.fillStyle = picture.badge.style;
    ctx.fillText(picture.badge.text, picture.badge.x, picture.badge.y);
  }
  return true;
}

// The badge's few words in their few sizes, measured once: setting a canvas font and measuring
// on every poll showed in profiles of a playing show.
const widths = new Map<string, number>();
// A width taken before the page's fonts arrived is the fallback font's.
if (typeof document !== 'undefined') document.fonts?.addEventListener?.('loadingdone', () => widths.clear());

function textWidthOf(ctx: CanvasRenderingContext2D, font: string, text: string): number {
  const key = `${font}\n${text}`;
  let width = widths.get(key);
  if (width === undefined) {
    ctx.font = font;
    width = ctx.measureText(text).width;
    if (widths.size > 64) widths.clear();
    widths.set(key, width);
  }
  return width;
}

function scopePicture(
  ctx: CanvasRenderingContext2D,
  result: ScopeResult | null,
  width: number,
  height: number,
  ratio: number,
  options: DrawScopeOptions,
): ScopePicture {
  const { label = true, t, font = 'Montserrat, system-ui, sans-serif', labelPx = 8 } = options;
  const fills: Fill[] = [];
  const color = scopeColor(result);
  const signal = hasSignal(result);
  const mid = height / 2;
  const line = Math.max(1, Math.round(ratio));
  fills.push({ style: rgba(color, 0.18), x: 0, y: Math.round(mid - line / 2), w: width, h: line });

  const wave = result?.wave ?? [];
  if (wave.length > 0) {
    const columnWidth = width / wave.length;
    const style = rgba(color, signal ? 0.95 : 0.35);
    wave.forEach(([min, max], i) => {
      const top = Math.round(mid - max * WAVE_SCALE * height);
      const bottom = Math.round(mid - min * WAVE_SCALE * height);
      const x = Math.round(i * columnWidth);
      fills.push({ style, x, y: top, w: Math.max(1, Math.round((i + 1) * columnWidth) - x), h: Math.max(line, bottom - top) });
    });
  }

  if (!label || !t) return { width, height, fills, badge: null };
  const text = scopeBadge(result, t);
  const unit = (labelPx / 8) * ratio;
  const room = width - 10 * unit;
  let size = labelPx * ratio;
  let badgeFont = `800 ${size}px ${font}`;
  let textWidth = textWidthOf(ctx, badgeFont, text);
  const least = 5 * ratio;
  if (textWidth > room && size > least) {
    size = Math.max(least, (size * room) / textWidth);
    badgeFont = `800 ${size}px ${font}`;
    textWidth = textWidthOf(ctx, badgeFont, text);
  }
  fills.push({ style: 'rgba(0, 0, 0, 0.6)', x: 2 * unit, y: 2 * unit, w: textWidth + 6 * unit, h: 11 * unit });
  return { width, height, fills, badge: { font: badgeFont, text, style: rgba(color, 1), x: 5 * unit, y: 3.5 * unit } };
}
