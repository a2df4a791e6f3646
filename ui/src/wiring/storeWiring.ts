// Connects the project store to the back end as soon as the main script loads, before any
// component renders. Each listener lives as long as the page.

import type { LtcSettings } from '../model/types';

export interface WiredStore<S> {
  getState(): S;
  subscribe(listener: (state: S, prev: S) => void): () => void;
}

export interface WiringBridge {
  whenReady(): Promise<boolean>;
  ltcSetComp(ms: number): Promise<unknown>;
  onClockCues(handler: (payload: unknown) => void): Promise<unknown>;
}

export type WiringState = { ltc: Pick<LtcSettings, 'delayMs' | 'videoMs'> };

export interface WiringDeps<S extends WiringState> {
  store: WiredStore<S>;
  bridge: WiringBridge;
  /** The store's OSC log (`_pushOscLog`). */
  pushOscLog(dir: string, msg: string): void;
  /** Hands the OSC send function a reporter for rejected sends. */
  connectOscErrors?(report: (msg: string) => void): void;
  /** The store's dirty tracking rule, after every change. */
  trackDirty?(state: S, prev: S): void;
  /** The schedule push trigger, after every change. */
  pushTrigger?(state: S, prev: S): void;
  pushNative(): Promise<unknown>;
  mirrorNative(report: unknown): void;
  /** Closes an open coalesced edit (`_flushEdit`). */
  flushEdit?(): void;
  /** Where the capture-phase pointer listener goes; the window by default. */
  target?: Pick<Window, 'addEventListener'> | null;
}

/** Positive values make cues fire earlier; kept within ±5 s. */
export const LTC_COMPENSATION_LIMIT_MS = 5000;

export function ltcCompensation(
  ltc: Partial<Pick<LtcSettings, 'delayMs' | 'videoMs'>> | null | undefined,
): number {
  const part = (value: unknown) => (typeof value === 'number' && !Number.isNaN(value) ? value : 0);
  const total = part(ltc?.delayMs) + part(ltc?.videoMs);
  return Math.min(LTC_COMPENSATION_LIMIT_MS, Math.max(-LTC_COMPENSATION_LIMIT_MS, total));
}

const quietly = (fn: () => unknown) => {
  try {
    const result = fn();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // Each listener stands alone; a failure in one must not stop the others.
  }
};

export function installStoreWiring<S extends WiringState>(deps: WiringDeps<S>): void {
  const { store, bridge } = deps;

  deps.connectOscErrors?.((msg) => quietly(() => deps.pushOscLog('!', msg)));

  if (deps.trackDirty) store.subscribe((state, prev) => quietly(() => deps.trackDirty?.(state, prev)));
  if (deps.pushTrigger) store.subscribe((state, prev) => quietly(() => deps.pushTrigger?.(state, prev)));

  // The value is sent again only when it changes; a failed send is not retried.
  let lastSent: number | undefined;
  const sendCompensation = () => {
    const ms = ltcCompensation(store.getState().ltc);
    if (ms === lastSent) return;
    lastSent = ms;
    void bridge.ltcSetComp(ms).catch(() => undefined);
  };
  store.subscribe(() => quietly(sendCompensation));

  void bridge.whenReady().then((present) => {
    if (!present) return;
    quietly(() => deps.pushNative());
    quietly(sendCompensation);
  });
  void bridge.onClockCues((payload) => quietly(() => deps.mirrorNative(payload))).catch(() => undefined);

  const target = deps.target === undefined ? (typeof window === 'undefined' ? null : window) : deps.target;
  if (deps.flushEdit && target) {
    target.addEventListener('pointerdown', () => quietly(() => deps.flushEdit?.()), true);
  }
}
