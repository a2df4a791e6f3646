// The back-end commands the model and the store send. They go through the bridge; tests put a
// recorder in its place.

import { bridge } from '../bridge';

export type CommandCaller = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

let caller: CommandCaller = (cmd, args) => bridge.call(cmd, args);

export function setCommandCaller(next: CommandCaller | null): void {
  caller = next ?? ((cmd, args) => bridge.call(cmd, args));
}

export function callBackend(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return caller(cmd, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Fire-and-forget: the store stays authoritative and the next operation sends again. */
export function tellBackend(cmd: string, args?: Record<string, unknown>): Promise<void> {
  return callBackend(cmd, args).then(
    () => undefined,
    () => undefined,
  );
}
