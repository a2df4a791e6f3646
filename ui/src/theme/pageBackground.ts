// The main window's background glows, drawn once into an image: the page's own three radial
// gradients and the three soft discs of the decorative layer above them (`.liquid-bg`). The
// style sheet paints them as gradients, which WebKit works out again, pixel by pixel, under
// every area it repaints: while the timeline follows the playhead that is most of the window,
// every frame. An image of the same glows is copied instead. The style sheet's gradients stay
// as they are: they show until the image is ready and wherever a page has no canvas.

/** The base colour under the glows, as in the style sheet's `--page-bg`. */
const PAGE_BASE = '#060608';

interface Glow {
  /** Centre, in the page's pixels. */
  x: number;
  y: number;
  /** The circle's radius: to the page's farthest corner, as a CSS `circle` sizes it. */
  radius: number;
  /** "r,g,b" of the centre. */
  rgb: string;
  alpha: number;
  /** Where, as a share of the radius, the glow has faded to nothing. */
  fadeAt: number;
}

interface GlowSpec {
  at: [number, number];
  rgb: string | null;
  alpha: number;
  fadeAt: number;
}

// The style sheet's `--page-bg`, top layer first; null stands for the accent.
const GLOWS: GlowSpec[] = [
  { at: [0.88, 0.06], rgb: null, alpha: 0.16, fadeAt: 0.42 },
  { at: [0.08, 0.96], rgb: '160,107,255', alpha: 0.12, fadeAt: 0.45 },
  { at: [0.5, 0.5], rgb: '56,216,255', alpha: 0.06, fadeAt: 0.6 },
];

/** The glows of a page of `width` × `height` in the order they are painted (bottom first). */
function pageGlows(width: number, height: number, accentRgb: string): Glow[] {
  return GLOWS.map(({ at, rgb, alpha, fadeAt }) => {
    const x = at[0] * width;
    const y = at[1] * height;
    const radius = Math.max(Math.hypot(x, y), Math.hypot(width - x, y), Math.hypot(x, height - y), Math.hypot(width - x, height - y));
    return { x, y, radius, rgb: rgb ?? accentRgb, alpha, fadeAt };
  }).reverse();
}

// The decorative layer's discs as its style sheet places them (osc.css, `.lq-blob`), in the
// order they are painted. Each is a square of side 2r + 360 px (r = 23 % of the larger viewport
// side) holding a gradient to its closest side: full at r - 180 px from the centre, fading as
// listed to nothing at r + 180 px. `left` and `top` give the square's corner from the
// viewport's width, height and larger side; null rgb stands for the accent.
interface DiscSpec {
  rgb: string | null;
  alphas: [number, number, number, number];
  left: (w: number, h: number, vmax: number, side: number) => number;
  top: (w: number, h: number, vmax: number, side: number) => number;
}

const DISCS: DiscSpec[] = [
  { rgb: null, alphas: [0.162, 0.136, 0.081, 0.026], left: (_w, _h, m) => -0.12 * m - 180, top: (_w, _h, m) => -0.14 * m - 180 },
  {
    rgb: '160,107,255',
    alphas: [0.18, 0.151, 0.09, 0.029],
    left: (w, _h, m, side) => w - side + 0.16 * m + 180,
    top: (_w, h) => 0.2 * h - 180,
  },
  {
    rgb: '56,216,255',
    alphas: [0.18, 0.151, 0.09, 0.029],
    left: (w) => 0.3 * w - 180,
    top: (_w, h, m, side) => h - side + 0.2 * m + 180,
  },
];

export interface Disc {
  /** Centre, in the page's pixels. */
  x: number;
  y: number;
  /** To the square's side: where the gradient ends. */
  radius: number;
  rgb: string;
  /** Offsets from 0 (centre) to 1 (radius), rising, with the alpha at each. */
  stops: { offset: number; alpha: number }[];
}

/**
 * The gradient's stops on [0, 1]. On a viewport whose larger side is under 783 px the first
 * stops fall before the centre; the gradient then starts with the alpha it has at the centre,
 * as CSS draws a stop list that begins before the ray's start.
 */
export function discStops(r: number, alphas: readonly number[]): { offset: number; alpha: number }[] {
  const radius = r + 180;
  const points = [r - 180, r - 90, r, r + 90, r + 180].map((px, i) => ({ offset: px / radius, alpha: alphas[i] ?? 0 }));
  const stops: { offset: number; alpha: number }[] = [];
  for (let i = 0; i < points.length; i += 1) {
    const point = points[i];
    if (point.offset >= 0) {
      stops.push(point);
      continue;
    }
    const next = points[i + 1];
    if (next && next.offset > 0) {
      const share = -point.offset / (next.offset - point.offset);
      stops.push({ offset: 0, alpha: point.alpha + (next.alpha - point.alpha) * share });
    }
  }
  return stops;
}

/** The decorative layer's discs on a page of `width` × `height`, in the order they are painted. */
export function pageDiscs(width: number, height: number, accentRgb: string): Disc[] {
  const vmax = Math.max(width, height);
  const r = 0.23 * vmax;
  const side = 2 * r + 360;
  return DISCS.map((disc) => ({
    x: disc.left(width, height, vmax, side) + side / 2,
    y: disc.top(width, height, vmax, side) + side / 2,
    radius: side / 2,
    rgb: disc.rgb ?? accentRgb,
    stops: discStops(r, [...disc.alphas, 0]),
  }));
}

/** Paints the background of a page of `width` × `height` CSS pixels at `scale` device pixels each. */
function paintPageBackground(ctx: CanvasRenderingContext2D, width: number, height: number, scale: number, accentRgb: string): void {
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.fillStyle = PAGE_BASE;
  ctx.fillRect(0, 0, width, height);
  for (const glow of pageGlows(width, height, accentRgb)) {
    const gradient = ctx.createRadialGradient(glow.x, glow.y, 0, glow.x, glow.y, glow.radius);
    // A canvas blends its stops without premultiplying: fading to the same colour at alpha 0
    // matches the style sheet's fade to "transparent", which CSS blends premultiplied.
    gradient.addColorStop(0, `rgba(${glow.rgb},${glow.alpha})`);
    gradient.addColorStop(glow.fadeAt, `rgba(${glow.rgb},0)`);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, width, height);
  }
  for (const disc of pageDiscs(width, height, accentRgb)) {
    const gradient = ctx.createRadialGradient(disc.x, disc.y, 0, disc.x, disc.y, disc.radius);
    // All of a disc's stops share its colour, so blending them unpremultiplied, as a canvas
    // does, gives what the style sheet's premultiplied blend gives.
    for (const stop of disc.stops) gradient.addColorStop(stop.offset, `rgba(${disc.rgb},${stop.alpha})`);
    ctx.fillStyle = gradient;
    // The square's gradient ends at its sides and is nothing beyond them.
    ctx.fillRect(disc.x - disc.radius, disc.y - disc.radius, 2 * disc.radius, 2 * disc.radius);
  }
}

/** Set on the body while its image shows the decorative discs, which the style sheet then hides. */
export const DISCS_DRAWN_ATTRIBUTE = 'data-glows-drawn';

/** After a resize the image is drawn again once the size has held this long. */
const RESIZE_SETTLE_MS = 200;

/**
 * Keeps the body's background an image of the glows, drawn again when the window's size or the
 * accent changes. Returns the function that stops it and gives the style sheet's gradients back.
 */
export function startPageBackground(win: Window): () => void {
  const doc = win.document;
  const canvas = doc.createElement('canvas');
  if (!doc.body || typeof canvas.getContext !== 'function' || typeof canvas.toBlob !== 'function') return () => undefined;
  let url: string | null = null;
  let drawn = '';
  let generation = 0;
  let stopped = false;
  let settle = 0;

  const draw = () => {
    const width = win.innerWidth;
    const height = win.innerHeight;
    const scale = win.devicePixelRatio || 1;
    const rgb = win.getComputedStyle(doc.documentElement).getPropertyValue('--accent-rgb').trim();
    const key = `${width}x${height}@${scale}:${rgb}`;
    if (key === drawn || !rgb || width < 1 || height < 1) return;
    drawn = key;
    const mine = ++generation;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    paintPageBackground(ctx, width, height, scale, rgb);
    canvas.toBlob((blob) => {
      if (!blob || stopped || mine !== generation) return;
      const next = URL.createObjectURL(blob);
      const image = new Image();
      image.src = next;
      // Shown once decoded, so the page never shows a frame without its background; an image
      // that cannot be decoded leaves the one shown (or the style sheet's gradients) in place.
      image
        .decode()
        .then(
          () => true,
          () => false,
        )
        .then((decoded) => {
          if (!decoded || stopped || mine !== generation) {
            URL.revokeObjectURL(next);
            return;
          }
          const style = doc.body.style;
          style.backgroundImage = `url("${next}")`;
          style.backgroundSize = '100% 100%';
          style.backgroundRepeat = 'no-repeat';
          doc.body.setAttribute(DISCS_DRAWN_ATTRIBUTE, '');
          if (url) URL.revokeObjectURL(url);
          url = next;
        });
    });
  };

  const onResize = () => {
    win.clearTimeout(settle);
    settle = win.setTimeout(draw, RESIZE_SETTLE_MS);
  };
  // The accent lives in the root's style properties; the theme writes them there.
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(draw);
  observer?.observe(doc.documentElement, { attributes: true, attributeFilter: ['style'] });
  win.addEventListener('resize', onResize);
  draw();

  return () => {
    stopped = true;
    win.clearTimeout(settle);
    win.removeEventListener('resize', onResize);
    observer?.disconnect();
    const style = doc.body.style;
    style.backgroundImage = '';
    style.backgroundSize = '';
    style.backgroundRepeat = '';
    doc.body.removeAttribute(DISCS_DRAWN_ATTRIBUTE);
    if (url) URL.revokeObjectURL(url);
    url = null;
  };
}
