// The model helpers that read the store reach it through this reference, which the store sets
// when it is created; this keeps the helpers free of an import cycle with the store.

import type { StoreData } from './types';

let reader: (() => StoreData) | null = null;
let logger: ((dir: string, msg: string) => void) | null = null;

export function bindStore(read: () => StoreData, log: (dir: string, msg: string) => void): void {
  reader = read;
  logger = log;
}

export function storeState(): StoreData | null {
  return reader ? reader() : null;
}

export function storeLog(dir: string, msg: string): void {
  logger?.(dir, msg);
}
