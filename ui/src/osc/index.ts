export { BottomDock } from './BottomDock';
export { LiquidBackground } from './LiquidBackground';
export { OscPanel } from './OscPanel';
