import type { en } from './en';

type English = typeof en;

/** A namespace of the English table. */
export type Namespace = keyof English & string;

/** A full key: namespace, a point and a name. */
export type TextKey = {
  [N in Namespace]: `${N}.${keyof English[N] & string}`;
}[Namespace];

/**
 * The tables of a translated language: per namespace, texts for keys of the English table only;
 * a key or namespace left out falls back to English.
 */
export type LanguageTables = {
  readonly [N in Namespace]?: { readonly [K in keyof English[N]]?: string };
};

/** A translated namespace table that gives every key of its English table, and only those. */
export type FullTable<N extends Namespace> = { readonly [K in keyof English[N]]: string };
