export { LtcSettings } from './LtcSettings';
