// The missing-glyph check shared by the Chromium and the real-window CJK tests: a short phrase of
// each language is drawn in the page's font and compared with as many unassigned code points,
// which every font draws as its missing-glyph box; and a fontconfig that knows only DejaVu, in
// which the check must report boxes, so it is shown able to fail.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A short phrase of each language in its own script; the space in the Korean one stays a space
// in the text it is compared with.
export const SAMPLES = {
  ja: 'キュー再生',
  ko: '큐 재생',
  'zh-CN': '提示点',
  'zh-TW': '提示點',
};

/**
 * Runs in the page: how `sample` is drawn in the page's font at 40 px, next to the same text with
 * every character beyond ASCII replaced by U+0378, a code point Unicode leaves unassigned, so no
 * font has a glyph for it and it is drawn as the missing-glyph box. Gives both advance widths
 * (laid out in the page) and whether both draw the same pixels (on a canvas in the same font).
 * The width alone cannot tell: Noto Sans CJK draws its box, like its ideographs, one em wide.
 */
export function measureGlyphs(sample) {
  const family = getComputedStyle(document.documentElement).getPropertyValue('--font-app');
  const measure = (text) => {
    const span = document.createElement('span');
    span.textContent = text;
    span.style.cssText = `position:absolute;left:0;top:0;visibility:hidden;white-space:pre;font:400 40px ${family}`;
    document.body.append(span);
    const width = span.getBoundingClientRect().width;
    span.remove();
    return width;
  };
  const draw = (text, width) => {
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(width) + 20;
    canvas.height = 80;
    canvas.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden';
    document.body.append(canvas);
    const ctx = canvas.getContext('2d');
    ctx.font = `400 40px ${family}`;
    ctx.fillText(text, 10, 56);
    const pixels = canvas.toDataURL();
    canvas.remove();
    return pixels;
  };
  const boxes = [...sample].map((ch) => (ch.codePointAt(0) > 0x7f ? '\u0378' : ch)).join('');
  const widths = { sample: measure(sample), boxes: measure(boxes) };
  const width = Math.max(widths.sample, widths.boxes);
  return { ...widths, sameInk: draw(sample, width) === draw(boxes, width) };
}

/** `measureGlyphs` as the body of a WebDriver script, the sample its first argument. */
export const MEASURE_SCRIPT = `return (${measureGlyphs.toString()})(arguments[0]);`;

/** Drawn as boxes: as wide as the boxes and the very same pixels. */
export const drawnAsBoxes = ({ sample, boxes, sameInk }) => Math.abs(sample - boxes) < 0.5 && sameInk;

/**
 * A fontconfig file that knows only DejaVu (no CJK face and nothing else to fall back to), for
 * FONTCONFIG_FILE; `remove` deletes it with its cache.
 */
export function latinOnlyFontconfig() {
  const dir = mkdtempSync(join(tmpdir(), 'orv-nocjk-'));
  const file = join(dir, 'fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${dir}/cache</cachedir>
</fontconfig>
`,
  );
  return { file, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
