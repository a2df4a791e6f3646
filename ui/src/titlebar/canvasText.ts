// A one-line text drawn on a canvas in the font and colour of the element around it. Text that
// changes many times a second (the title bar's timecode) is drawn this way because a changed
// text node needs a layout, and WebKit lays out one subtree at a time: when the counters under
// the timeline changed on the same tick, it laid out and repainted the whole window instead of
// the two texts. A canvas repaints its own pixels and nothing else.

/**
 * Draws its text; `restyle` takes the host's font and colour again (a theme or a font that
 * arrived later). The canvas is sized (a layout) only when the text's width or the font changes.
 */
export interface CanvasTextPainter {
  draw(text: string): void;
  restyle(): void;
}

/**
 * A painter for `canvas`, in the computed font and colour of `host`; null where the page has no
 * 2D canvas (a DOM without one), for the caller to show the text itself.
 */
export function canvasTextPainter(canvas: HTMLCanvasElement, host: Element): CanvasTextPainter | null {
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d');
  } catch {
    context = null;
  }
  if (!context) return null;
  const ctx = context;
  let font = '';
  let color = '';
  let sizedFor = '';
  const restyle = () => {
    const style = getComputedStyle(host);
    font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    color = style.color;
  };
  restyle();
  return {
    restyle,
    draw(text) {
      const scale = window.devicePixelRatio || 1;
      ctx.font = font;
      const metrics = ctx.measureText(text);
      const ascent = metrics.fontBoundingBoxAscent ?? metrics.actualBoundingBoxAscent;
      const descent = metrics.fontBoundingBoxDescent ?? metrics.actualBoundingBoxDescent;
      const size = `${font}|${metrics.width}|${ascent + descent}|${scale}`;
      if (size !== sizedFor) {
        sizedFor = size;
        canvas.style.width = `${metrics.width}px`;
        canvas.style.height = `${ascent + descent}px`;
        canvas.width = Math.ceil(metrics.width * scale);
        canvas.height = Math.ceil((ascent + descent) * scale);
      }
      ctx.setTransform(scale, 0, 0, scale, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.font = font;
      ctx.fillStyle = color;
      ctx.textBaseline = 'alphabetic';
      ctx.fillText(text, 0, ascent);
    },
  };
}
