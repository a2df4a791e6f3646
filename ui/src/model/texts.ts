// The store's own texts (default names, log lines, dialogs), from the translation tables.

import { t } from '../i18n';

/** The text of key with its {placeholders} filled. */
export function say(key: string, vars: Record<string, string | number> = {}): string {
  return t(key, vars);
}
