// Transport and keyboard shortcuts of the main window.

export { createTransport, folderEnded, tickFrame, usableActiveFolder, type Transport } from './transport';
export { useTransport } from './useTransport';
export { KeyboardShortcuts, type KeyboardShortcutsProps } from './KeyboardShortcuts';
export { createShortcutHandler, SPACE_DEBOUNCE_MS, type ShortcutActions, type ShortcutKey } from './shortcuts';
export { toggleFullScreen } from './fullScreen';
