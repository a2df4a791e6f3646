export * from './sessionMirror';
export { storedWebPort, storeWebPort, parsePort, WEB_PORT_KEY, DEFAULT_WEB_PORT } from './webPort';
