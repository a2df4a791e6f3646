// Subscription of a component to the shared scope feed for as long as it is mounted.

import { useEffect, useRef } from 'react';
import { scopeFeed, type ScopeListener } from './feed';

/** Calls `onResult` with every scope picture while the calling component is mounted. */
export function useScope(onResult: ScopeListener): void {
  const latest = useRef(onResult);
  latest.current = onResult;
  useEffect(() => scopeFeed.subscribe((result) => latest.current(result)), []);
}
