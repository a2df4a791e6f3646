// The built-in interface languages, in the order of the Language menu, each with the name it
// shows there (its own name for itself).
export const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'vi', name: 'Tiếng Việt' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'zh-CN', name: '简体中文' },
  { code: 'zh-TW', name: '繁體中文' },
  { code: 'de', name: 'Deutsch' },
  { code: 'fr', name: 'Français' },
  { code: 'es', name: 'Español' },
  { code: 'it', name: 'Italiano' },
  { code: 'pt', name: 'Português' },
] as const;

export type LangCode = (typeof LANGUAGES)[number]['code'];

const CODES: ReadonlySet<string> = new Set(LANGUAGES.map((language) => language.code));

export function isLangCode(value: unknown): value is LangCode {
  return typeof value === 'string' && CODES.has(value);
}

/** Where the starting language is read from; either reader may throw. */
export interface LangSources {
  /** The code stored under "orvl.lang", or null. */
  stored(): string | null;
  /** The browser's preferred language tags, most preferred first. */
  preferred(): readonly string[];
}

/**
 * The language a page starts in: the stored choice when it is a known code, else the first
 * browser language that maps to one, else English. A failing reader counts as giving nothing.
 */
export function startLanguage(sources: LangSources): LangCode {
  try {
    const stored = sources.stored();
    if (isLangCode(stored)) return stored;
  } catch {
    // Unreadable storage: the browser languages decide.
  }
  try {
    for (const tag of sources.preferred()) {
      const code = browserTagToCode(tag);
      if (code) return code;
    }
  } catch {
    // Unreadable browser languages: English.
  }
  return 'en';
}

function browserTagToCode(tag: unknown): LangCode | null {
  if (typeof tag !== 'string') return null;
  const lower = tag.toLowerCase();
  // Chinese splits by script; Taiwan, Hong Kong and Macau write the traditional one.
  if (lower.startsWith('zh')) return /tw|hk|mo|hant/.test(lower) ? 'zh-TW' : 'zh-CN';
  const primary = lower.split(/[-_]/)[0];
  return isLangCode(primary) ? primary : null;
}
