export { Inspector, playNow } from './Inspector';
export { CueRoute } from './CueRoute';
export { FollowBox } from './FollowBox';
export { PortCheckItem, applyPortFix } from './PortCheckItem';
export { fetchFollow, type FollowFetchDeps, type FollowMessage } from './followFetch';
