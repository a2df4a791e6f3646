// Tests run without a page, so without its XML parser: this small reader gives the layout reader
// the same element shape for the hand-made layouts of the tests (elements, attributes, text,
// CDATA, comments, the five named entities and character references). Not used by the page.

import type { XmlDoc, XmlEl } from './layout';

class El implements XmlEl {
  children: El[] = [];
  private texts: Array<string | El> = [];
  constructor(
    readonly tagName: string,
    private readonly attrs: Map<string, string>,
  ) {}
  getAttribute(name: string): string | null {
    return this.attrs.get(name) ?? null;
  }
  add(part: string | El): void {
    this.texts.push(part);
    if (part instanceof El) this.children.push(part);
  }
  get textContent(): string {
    return this.texts.map((p) => (typeof p === 'string' ? p : p.textContent)).join('');
  }
}

const decode = (text: string): string =>
  text.replace(/&(#x[0-9a-f]+|#\d+|lt|gt|amp|quot|apos);/gi, (_, e: string) => {
    if (e[0] === '#') return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)));
    return { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" }[e.toLowerCase()] ?? '';
  });

function doc(root: El | null, error: boolean): XmlDoc {
  return {
    documentElement: root,
    getElementsByTagName: (name) => (error && name === 'parsererror' ? [root] : []),
  };
}

/** Parses XML text; malformed text gives a document holding a "parsererror", as the page does. */
export function testXmlParse(text: string): XmlDoc {
  const stack: El[] = [];
  let root: El | null = null;
  let i = 0;
  const fail = () => doc(new El('parsererror', new Map()), true);
  while (i < text.length) {
    if (text.startsWith('<?', i) || text.startsWith('<!--', i) || text.startsWith('<!DOCTYPE', i)) {
      const end = text.startsWith('<!--', i) ? text.indexOf('-->', i) : text.indexOf('>', i);
      if (end < 0) return fail();
      i = end + (text.startsWith('<!--', i) ? 3 : 1);
    } else if (text.startsWith('<![CDATA[', i)) {
      const end = text.indexOf(']]>', i);
      if (end < 0 || stack.length === 0) return fail();
      stack[stack.length - 1].add(text.slice(i + 9, end));
      i = end + 3;
    } else if (text.startsWith('</', i)) {
      const end = text.indexOf('>', i);
      const name = text.slice(i + 2, end).trim();
      const open = stack.pop();
      if (end < 0 || !open || open.tagName !== name) return fail();
      i = end + 1;
    } else if (text[i] === '<') {
      const m = /^<([A-Za-z_][\w.:-]*)((?:\s+[\w.:-]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>/.exec(text.slice(i));
      if (!m) return fail();
      const attrs = new Map<string, string>();
      for (const a of m[2].matchAll(/([\w.:-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) attrs.set(a[1], decode(a[2] ?? a[3]));
      const el = new El(m[1], attrs);
      if (stack.length > 0) stack[stack.length - 1].add(el);
      else if (root) return fail();
      else root = el;
      if (!m[3]) stack.push(el);
      i += m[0].length;
    } else {
      const end = text.indexOf('<', i);
      const chunk = text.slice(i, end < 0 ? text.length : end);
      if (stack.length > 0) stack[stack.length - 1].add(decode(chunk));
      else if (chunk.trim() !== '') return fail();
      i = end < 0 ? text.length : end;
    }
  }
  if (stack.length > 0 || !root) return fail();
  return doc(root, false);
}
