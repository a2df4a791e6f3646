// Shrinks a text's font size until it fits its box (timecode fields, counters).

import { useCallback, useLayoutEffect, useState, type RefObject } from 'react';

const STEP_PX = 0.5;
const MAX_STEPS = 8;

/**
 * The largest size, when the text fits at it; else a first guess scaled by how much it overflows
 * (rounded down to half a pixel, at least `smallest`), lowered by half a pixel at a time (at most
 * eight times) while the text still overflows and the size stays above `smallest`.
 */
export function fitFontSize(
  available: number,
  measure: (size: number) => number,
  largest: number,
  smallest: number,
): number {
  const atLargest = measure(largest);
  if (atLargest <= available) return largest;
  let size = Math.max(smallest, Math.floor(((largest * available) / atLargest) * 2) / 2);
  for (let step = 0; step < MAX_STEPS && size > smallest && measure(size) > available; step += 1) {
    size = Math.max(smallest, size - STEP_PX);
  }
  return size;
}

let probe: HTMLSpanElement | null = null;

/** One hidden, off-screen span that measures texts for every field. */
function measuringSpan(): HTMLSpanElement {
  if (probe && probe.isConnected) return probe;
  probe = document.createElement('span');
  probe.setAttribute('aria-hidden', 'true');
  Object.assign(probe.style, {
    position: 'absolute',
    left: '-100000px',
    top: '0',
    visibility: 'hidden',
    whiteSpace: 'pre',
    pointerEvents: 'none',
  } satisfies Partial<CSSStyleDeclaration>);
  document.body.appendChild(probe);
  return probe;
}

function textMeasure(element: HTMLElement, text: string): (size: number) => number {
  const style = getComputedStyle(element);
  const span = measuringSpan();
  span.textContent = text;
  span.style.fontFamily = style.fontFamily;
  span.style.fontWeight = style.fontWeight;
  span.style.fontStyle = style.fontStyle;
  span.style.fontStretch = style.fontStretch;
  span.style.fontVariantNumeric = style.fontVariantNumeric;
  span.style.fontFeatureSettings = style.fontFeatureSettings;
  span.style.textTransform = style.textTransform;
  // Letter spacing is computed in pixels at the element's own size; it scales with the text.
  const ownSize = parseFloat(style.fontSize) || 1;
  const spacing = parseFloat(style.letterSpacing);
  const spacingPerPx = Number.isFinite(spacing) ? spacing / ownSize : 0;
  return (size) => {
    span.style.fontSize = `${size}px`;
    span.style.letterSpacing = `${spacingPerPx * size}px`;
    return span.getBoundingClientRect().width;
  };
}

/** The font size in pixels at which `text` fits the element's inner width. */
export function useFitFontSize(
  ref: RefObject<HTMLElement | null>,
  text: string,
  largest: number,
  smallest = 11,
): number {
  const [size, setSize] = useState(largest);

  const compute = useCallback(() => {
    const element = ref.current;
    if (!element || !text) return;
    const style = getComputedStyle(element);
    const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
    const available = element.clientWidth - padding - 2;
    if (available <= 0) return;
    setSize(fitFontSize(available, textMeasure(element, text), largest, smallest));
  }, [ref, text, largest, smallest]);

  useLayoutEffect(() => {
    compute();
    const element = ref.current;
    let frame = 0;
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        compute();
      });
    };
    const observer = element && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(schedule) : null;
    if (element) observer?.observe(element);
    const fonts = document.fonts;
    let live = true;
    fonts?.addEventListener?.('loadingdone', compute);
    void fonts?.ready?.then(() => {
      if (live) compute();
    });
    return () => {
      live = false;
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
      fonts?.removeEventListener?.('loadingdone', compute);
    };
  }, [compute, ref]);

  return size;
}
