// Guarded access to the webview's local storage: storage that is missing, disabled or full
// reads as absent and drops writes, so a broken profile starts with defaults instead of failing.

/** The part of the Storage interface the settings use. */
export interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The page's local storage, or null when there is none or it cannot be opened. */
export function pageStorage(): KeyStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string, store: KeyStore | null = pageStorage()): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, store: KeyStore | null = pageStorage()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Not remembered; the setting still applies for this page life.
  }
}

/** The stored text parsed as JSON; null when absent or not JSON. */
export function readStoredJson(key: string, store: KeyStore | null = pageStorage()): unknown {
  const text = readStored(key, store);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
