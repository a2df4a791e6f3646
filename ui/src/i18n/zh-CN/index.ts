import type { LanguageTables } from '../types';

// The Simplified Chinese tables, one per namespace as they are translated;
// every key not given here is shown in English.
export const tables: LanguageTables = {};
