export { CountersBar } from './CountersBar';
export type { CounterTransport, CountersBarProps } from './CountersBar';
