/// <reference types="vite/client" />
// Every language's texts as one flat map from full key to text, built once from the namespace
// tables. Lookups go through Map, so a key such as "__proto__" or "toString" is just a key.
import { en } from './en';
import { LANGUAGES, type LangCode } from './languages';
import type { LanguageTables, Namespace } from './types';

const NAMESPACES = Object.keys(en) as Namespace[];

function flatten(tables: LanguageTables): ReadonlyMap<string, string> {
  const texts = new Map<string, string>();
  // Namespace order, then each table's own order: keysOf lists the keys as the tables hold them.
  for (const namespace of NAMESPACES) {
    const table: Readonly<Record<string, string | undefined>> | undefined = tables[namespace];
    if (!table) continue;
    for (const [name, text] of Object.entries(table)) {
      if (typeof text === 'string') texts.set(`${namespace}.${name}`, text);
    }
  }
  return texts;
}

export const ENGLISH = flatten(en);

/**
 * The translated namespace tables, found by their place: <language>/<namespace>.ts, each typed
 * against its English table. That every language has all of them is the parity check's job.
 */
const TRANSLATED = import.meta.glob<Readonly<Record<string, string>>>(['./*/*.ts', '!./en/**'], {
  eager: true,
  import: 'default',
});

function tablesOf(code: LangCode): LanguageTables {
  const tables: Partial<Record<Namespace, Readonly<Record<string, string>>>> = {};
  for (const namespace of NAMESPACES) {
    const table = TRANSLATED[`./${code}/${namespace}.ts`];
    if (table) tables[namespace] = table;
  }
  return tables as LanguageTables;
}

export const TEXTS: ReadonlyMap<LangCode, ReadonlyMap<string, string>> = new Map(
  LANGUAGES.map(({ code }) => [code, code === 'en' ? ENGLISH : flatten(tablesOf(code))] as const),
);
