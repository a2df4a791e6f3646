export * from './types';
export * from './ids';
export * from './timecode';
export * from './constructors';
export * from './cleaners';
export * from './helpers';
export * from './live';
export { say } from './texts';
export * from './maps';
