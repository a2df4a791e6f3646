export { TitleBar, type TitleBarFileOps, type TitleBarProps } from './TitleBar';
