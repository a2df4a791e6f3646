// The curve arithmetic of clip cuts, under the module name earlier callers import it by. The
// clip, keyframe and song actions live in slices/.

export { keyframesBeforeCut, valueAt } from './slices/keyframes';
