// Every language's texts as one flat map from full key to text, built once from the namespace
// tables. Lookups go through Map, so a key such as "__proto__" or "toString" is just a key.
import { en } from './en';
import { tables as de } from './de';
import { tables as es } from './es';
import { tables as fr } from './fr';
import { tables as it } from './it';
import { tables as ja } from './ja';
import { tables as ko } from './ko';
import { tables as pt } from './pt';
import type { LangCode } from './languages';
import type { LanguageTables, Namespace } from './types';
import { tables as vi } from './vi';
import { tables as zhCN } from './zh-CN';
import { tables as zhTW } from './zh-TW';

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

export const TEXTS: ReadonlyMap<LangCode, ReadonlyMap<string, string>> = new Map<
  LangCode,
  ReadonlyMap<string, string>
>([
  ['en', ENGLISH],
  ['vi', flatten(vi)],
  ['ja', flatten(ja)],
  ['ko', flatten(ko)],
  ['zh-CN', flatten(zhCN)],
  ['zh-TW', flatten(zhTW)],
  ['de', flatten(de)],
  ['fr', flatten(fr)],
  ['es', flatten(es)],
  ['it', flatten(it)],
  ['pt', flatten(pt)],
]);
