// OSC queries to Resolume, the OSC network status and the OSC port checks.

export * from './oscNet';
export * from './oscWait';
export * from './portChecks';
export { slotLabel } from './slotLabel';
