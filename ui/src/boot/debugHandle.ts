// The debug handle: on request, the main window's modules hang off `window.__ORVL__` so that
// they can be driven from the developer console and from tests.

export const DEBUG_STORAGE_KEY = 'orvl.debug';

/** "?debug" or "&debug=1" asks for the handle; "?debugger" does not. */
const DEBUG_QUERY = /[?&]debug\b/;

export type DebugHandle = Record<string, unknown>;

declare global {
  interface Window {
    __ORVL__?: DebugHandle;
  }
}

/** Whether the page address's query or the stored flag asks for the handle. */
export function wantsDebugHandle(search: string, storedFlag: string | null): boolean {
  return DEBUG_QUERY.test(search) || storedFlag === '1';
}

/** The stored flag; storage that cannot be read counts as no flag. */
export function readDebugFlag(storage: Pick<Storage, 'getItem'> | null): string | null {
  try {
    return storage ? storage.getItem(DEBUG_STORAGE_KEY) : null;
  } catch {
    return null;
  }
}

/** Installs the handle with `members` when asked for; returns it, or null when not. */
export function installDebugHandle(
  target: { __ORVL__?: DebugHandle },
  asked: boolean,
  members: () => DebugHandle,
): DebugHandle | null {
  if (!asked) return null;
  const handle = Object.assign(target.__ORVL__ ?? {}, members());
  target.__ORVL__ = handle;
  return handle;
}
