// The web remote's port as the user last chose it. The web remote panel writes it; the panel,
// the restored interface state and the help links all read it through storedWebPort, so they
// agree on one value and one default.

import { pageStorage, readStored, writeStored, type KeyStore } from '../host/storage';

export const WEB_PORT_KEY = 'orvl.webPort';
export const DEFAULT_WEB_PORT = 4040;

/** A port of 1..65535, written as a decimal number (an optional leading "+"); else null. */
export function parsePort(value: unknown): number | null {
  const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : '';
  if (!/^\+?\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

/** The stored port when it is a valid one, else 4040 (also when storage cannot be read). */
export function storedWebPort(store: KeyStore | null = pageStorage()): number {
  return parsePort(readStored(WEB_PORT_KEY, store)) ?? DEFAULT_WEB_PORT;
}

/** Remembers the port as typed, unchecked: a port out of range gives 4040 at the next read. */
export function storeWebPort(port: number, store: KeyStore | null = pageStorage()): void {
  writeStored(WEB_PORT_KEY, String(port), store);
}
