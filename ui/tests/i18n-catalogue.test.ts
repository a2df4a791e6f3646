// The English table against the key catalogue, and the native texts against the back end's own
// English fallbacks. Every language shares the catalogue's keys and placeholders; texts the
// rest of the program depends on word for word (back-end fallbacks, the remote page's
// defaults, messages other modules and tests look for) are pinned in the fixture.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { keysOf, nativeStrings, translate } from '../src/i18n';
import { otherForms, pluralBlocks } from '../src/i18n/format';

interface CatalogueKey {
  name: string;
  placeholders: string[];
  /** The fixed English text, for keys whose wording is fixed. */
  text?: string;
}

interface Catalogue {
  namespaces: Array<{ name: string; keys: CatalogueKey[] }>;
}

const here = dirname(fileURLToPath(import.meta.url));
const catalogue: Catalogue = JSON.parse(readFileSync(join(here, 'fixtures/i18n-catalogue.json'), 'utf8'));
const entries = catalogue.namespaces.flatMap((namespace) =>
  namespace.keys.map((key) => ({ ...key, key: `${namespace.name}.${key.name}` })),
);

/** The parameters a text uses: its {placeholders}, those in its plural forms, and its counts. */
function placeholders(text: string): string[] {
  const counts = (pluralBlocks(text) ?? []).map((block) => block.name);
  const named = Array.from(otherForms(text).matchAll(/\{(\w+)\}/g), (match) => match[1]);
  return [...new Set([...named, ...counts])].sort();
}

describe('English table', () => {
  it('holds the 961 keys of the 36 namespaces, in catalogue order', () => {
    expect(catalogue.namespaces).toHaveLength(36);
    expect(entries).toHaveLength(961);
    expect(keysOf('en')).toEqual(entries.map((entry) => entry.key));
  });

  it('gives every key a non-blank text with exactly its placeholders', () => {
    const wrong = entries.flatMap(({ key, placeholders: expected }) => {
      const text = translate('en', key);
      if (text === key || text.trim() === '') return [`${key}: no text`];
      const found = placeholders(text);
      return found.join() === [...expected].sort().join() ? [] : [`${key}: {${found}} instead of {${expected}}`];
    });
    expect(wrong).toEqual([]);
  });

  it('keeps the fixed texts word for word', () => {
    const fixed = entries.filter((entry) => entry.text !== undefined);
    expect(fixed.length).toBeGreaterThan(400);
    const changed = fixed
      .filter(({ key, text }) => translate('en', key) !== text)
      .map(({ key, text }) => ({ key, expected: text, actual: translate('en', key) }));
    expect(changed).toEqual([]);
  });

  it('fixes all twenty native texts', () => {
    const native = entries.filter((entry) => entry.key.startsWith('native.'));
    expect(native).toHaveLength(20);
    expect(native.every((entry) => entry.text !== undefined)).toBe(true);
    expect(Object.keys(nativeStrings()).sort()).toEqual(native.map((entry) => entry.key).sort());
  });
});

// The back end keeps an English fallback beside every native key it reads, for the time before
// the interface hands its texts over; both sides must say the same.
describe('native texts and the back end', () => {
  const sourceRoot = join(here, '../../src');

  function cppFiles(dir: string): string[] {
    return readdirSync(dir, { withFileTypes: true }).flatMap((item) => {
      const path = join(dir, item.name);
      if (item.isDirectory()) return cppFiles(path);
      return /\.(cpp|h)$/.test(item.name) ? [path] : [];
    });
  }

  function unescapeCpp(literal: string): string {
    return literal.replace(/\\(u[0-9a-fA-F]{4}|n|t|"|\\)/g, (_whole, code: string) => {
      if (code.startsWith('u')) return String.fromCharCode(parseInt(code.slice(1), 16));
      return { n: '\n', t: '\t', '"': '"', '\\': '\\' }[code] ?? code;
    });
  }

  /** Each ui_text("native.…", "fallback" "continued") call of the back end, key to fallback. */
  function backEndFallbacks(): Map<string, string> {
    const call = /ui_text\(\s*"(native\.\w+)"\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)/g;
    const found = new Map<string, string>();
    for (const file of cppFiles(sourceRoot)) {
      for (const match of readFileSync(file, 'utf8').matchAll(call)) {
        const literals = Array.from(match[2].matchAll(/"((?:[^"\\]|\\.)*)"/g), (part) => unescapeCpp(part[1]));
        found.set(match[1], literals.join(''));
      }
    }
    return found;
  }

  it('match the fallbacks the back end shows before the interface speaks', () => {
    const fallbacks = backEndFallbacks();
    expect(fallbacks.size).toBeGreaterThan(0);
    const english = nativeStrings((key) => translate('en', key));
    const differing = [...fallbacks]
      .filter(([key, text]) => english[key] !== text)
      .map(([key, text]) => ({ key, backEnd: text, english: english[key] }));
    expect(differing).toEqual([]);
  });
});
