export { WebRemotePanel } from './WebRemotePanel';
