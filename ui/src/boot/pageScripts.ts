// The inline scripts of the two pages, as the build sees them: the accent step is written into
// each page at its marker, and the text of every inline script is what the desktop program's
// Content-Security-Policy names by hash. Used by vite.config.ts and by the tests.

import { accentPrePaintScript } from '../theme/prePaintScript';

/** Where a page wants the accent pre-paint script. */
export const ACCENT_MARKER = '<!-- prepaint:accent -->';

/** The page with the accent script in place of its one marker; a page without it is an error. */
export function withPrePaintAccent(html: string, script: string = accentPrePaintScript()): string {
  const at = html.indexOf(ACCENT_MARKER);
  if (at < 0 || html.includes(ACCENT_MARKER, at + ACCENT_MARKER.length)) {
    throw new Error(`a page needs exactly one "${ACCENT_MARKER}"`);
  }
  return html.slice(0, at) + `<script>${script}</script>` + html.slice(at + ACCENT_MARKER.length);
}

const COMMENT = /<!--[\s\S]*?-->/g;
const SCRIPT = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const HAS_SRC = /\ssrc\s*=/i;

/** The text of every inline script of a page (those without `src`), in document order. */
export function inlineScripts(html: string): string[] {
  const scripts: string[] = [];
  for (const match of html.replace(COMMENT, '').matchAll(SCRIPT)) {
    if (!HAS_SRC.test(match[1])) scripts.push(match[2]);
  }
  return scripts;
}
