export * from './sessionMirror';
export { storedWebPort, parsePort, WEB_PORT_KEY, DEFAULT_WEB_PORT } from './webPort';
