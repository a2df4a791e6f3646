export { useStore, installEditCloser } from './useStore';
export { HISTORY_LIMIT, COALESCE_MS, getEditSeq, setHistoryClock, type HistoryClock } from './history';
export { setStoreHooks, type StoreHooks } from './hooks';
export type { Store, CoreActions, EditingActions, DocumentActions, LoadOptions } from './types';
