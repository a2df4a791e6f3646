export { drawScope, scopeBadge, scopeColor, type DrawScopeOptions } from './drawScope';
export { scopeFeed, ScopeFeed, SCOPE_POLL_MS, type ScopeFeedEnv, type ScopeListener } from './feed';
export { LtcScope, LtcScopeBig, MiniScopeKeeper, ScopeKeeper, type LtcScopeProps } from './LtcScope';
export { readScopeResult, scopeStatus, type ScopeResult } from './result';
export { useScope } from './useScope';
