// The main window's own settings in the webview's local storage. Storage can be switched off or
// full; every access is guarded, an unreadable value counts as absent and a failed write is
// dropped (the setting is then simply not remembered).

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Not remembered: the defaults apply at the next start.
  }
}

/** The stored text parsed as JSON; null when absent or not JSON. */
export function readStoredJson(key: string): unknown {
  const text = readStored(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
