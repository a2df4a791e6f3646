export { OSC_PRESETS, presetById, type OscPreset } from './presets';
export {
  oscAddressSpec,
  isFloatAddress,
  toNormalized,
  fromNormalized,
  type OscAddressSpec,
  type OscValueSpec,
  type OscValueKind,
} from './addressSpec';
