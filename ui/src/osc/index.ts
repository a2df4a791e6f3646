export { BottomDock } from './BottomDock';
export { LiquidBackground } from './LiquidBackground';
export { LtcWaveformPanel } from './LtcWaveformPanel';
export { OscMonitor } from './OscMonitor';
export { OscOutStatus } from './OscOutStatus';
export { OscPanel } from './OscPanel';
export { InputPortChecks, OutputPortChecks } from './PortChecks';
export { UnmatchedResolume } from './UnmatchedResolume';
