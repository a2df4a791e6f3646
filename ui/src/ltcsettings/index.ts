export { LtcSettings } from './LtcSettings';
export { LtcDelayPanel } from './LtcDelayPanel';
