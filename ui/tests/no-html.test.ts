// Page sources never turn text into HTML: the check run before the tests, and RichText's
// refusal of raw markup.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { RichText } from '../src/i18n';

const script = join(dirname(fileURLToPath(import.meta.url)), '../scripts/check-no-html.mjs');

function check(...folders: string[]) {
  const run = spawnSync(process.execPath, [script, ...folders], { encoding: 'utf8' });
  return { status: run.status, lines: run.stderr.split('\n').filter((line) => /:\d+: /.test(line)) };
}

// Each case starts the check as its own node process, which a loaded machine may take seconds
// to start and finish: the cases get a minute instead of the default five seconds.
describe('HTML text check', { timeout: 60000 }, () => {
  let scratch = '';

  function files(tree: Record<string, string>): string {
    scratch = mkdtempSync(join(tmpdir(), 'no-html-'));
    for (const [path, text] of Object.entries(tree)) {
      mkdirSync(dirname(join(scratch, path)), { recursive: true });
      writeFileSync(join(scratch, path), text);
    }
    return scratch;
  }

  afterEach(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
    scratch = '';
  });

  it('names the file and line of every use, in every source kind and sub-folder', () => {
    const root = files({
      'a.ts': 'const a = 1;\n\nel.innerHTML = label;\n',
      'b.tsx': '<div dangerouslySetInnerHTML={{ __html: x }} />\nnode.outerHTML;\n',
      'deep/c.js': "el.insertAdjacentHTML('beforeend', x);\n",
      'page.html': '<script>document.body.innerHTML = location.hash</script>\n',
      'style.css': '/* innerHTML in a style sheet is no script */\n',
    });
    const { status, lines } = check(root);
    expect(status).toBe(1);
    expect(lines.map((line) => line.replace(/^.*no-html-[^/\\]+[/\\]/, '').replace(/\\/g, '/')).sort()).toEqual([
      'a.ts:3: innerHTML',
      'b.tsx:1: dangerouslySetInnerHTML',
      'b.tsx:2: outerHTML',
      'deep/c.js:1: insertAdjacentHTML',
      'page.html:1: innerHTML',
    ]);
  });

  it('passes sources that build text nodes', () => {
    const root = files({ 'ok.ts': 'el.textContent = label;\nconst innerHTMLish = 1;\n' });
    expect(check(root)).toEqual({ status: 0, lines: [] });
  });

  it('passes the page sources', () => {
    expect(check()).toEqual({ status: 0, lines: [] });
  });
});

describe('RichText and raw markup', () => {
  it('refuses a raw-markup property instead of rendering it', () => {
    const props = { text: 'safe', dangerouslySetInnerHTML: { __html: '<img src=x onerror=alert(1)>' } };
    expect(() => renderToStaticMarkup(createElement(RichText, props as never))).toThrow(/only set one/);
  });

  it('refuses it even without text', () => {
    const props = { text: '', dangerouslySetInnerHTML: { __html: '<i>x</i>' } };
    expect(() => renderToStaticMarkup(createElement(RichText, props as never))).toThrow(/only set one/);
  });
});
