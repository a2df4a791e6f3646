/** Values for the {placeholders} of a text; undefined and null leave a placeholder as it is. */
export type TextParams = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\{(\w+)\}/g;

/**
 * The text with every {name} whose parameter has a value replaced by that value as text. One
 * pass: a value that itself looks like a placeholder is not expanded again. Only the caller's
 * own members count, so {constructor} or {__proto__} never reach Object.prototype.
 */
export function fillPlaceholders(text: string, params: TextParams): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(params, name)) return whole;
    const value = params[name];
    return value === undefined || value === null ? whole : String(value);
  });
}

