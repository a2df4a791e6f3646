// The one poll of the back end's input scope behind every scope on screen. The first subscriber
// switches the scope on for the LTC input, the last one switches it off; between them one timer
// asks for a picture every 70 ms and hands it to all of them, whatever their number.

import { bridge } from '../bridge';
import { useStore } from '../store/useStore';
import { readScopeResult, type ScopeResult } from './result';

export const SCOPE_POLL_MS = 70;
const DEFAULT_CHANNEL = 'Input channel 1';

export type ScopeListener = (result: ScopeResult | null) => void;

export interface ScopeInput {
  device: string;
  channel: string;
}

export interface ScopeFeedEnv {
  scopeSet(on: boolean, device: string, channel: string): Promise<unknown>;
  scopeGet(): Promise<unknown>;
  /** The LTC input as the store holds it now. */
  input(): ScopeInput;
  /** Calls `listener` whenever the LTC input or its channel changes; returns the unsubscribe. */
  onInputChange(listener: () => void): () => void;
  /** Calls `tick` every `ms`; returns the stop. */
  every(ms: number, tick: () => void): () => void;
}

/** The store's LTC input; an empty channel means the first. */
export function scopeInputOf(ltc: { audioInput?: string; channel?: string }): ScopeInput {
  return { device: ltc.audioInput || '', channel: ltc.channel || DEFAULT_CHANNEL };
}

export function pageScopeEnv(): ScopeFeedEnv {
  return {
    scopeSet: (on, device, channel) => bridge.scopeSet(on, device, channel),
    scopeGet: () => bridge.scopeGet(),
    input: () => scopeInputOf(useStore.getState().ltc),
    onInputChange: (listener) =>
      useStore.subscribe((state, prev) => {
        if (state.ltc.audioInput !== prev.ltc.audioInput || state.ltc.channel !== prev.ltc.channel) listener();
      }),
    every: (ms, tick) => {
      const timer = setInterval(tick, ms);
      return () => clearInterval(timer);
    },
  };
}

/** Scope commands are fire and forget: a failure only shows as the "no result" state. */
function quietly(send: () => Promise<unknown>): Promise<unknown> {
  try {
    return send().catch(() => null);
  } catch {
    return Promise.resolve(null);
  }
}

export class ScopeFeed {
  private readonly listeners = new Set<ScopeListener>();
  /** The latest picture of this run; undefined before the first reply. */
  private last: ScopeResult | null | undefined = undefined;
  private stopTimer: (() => void) | null = null;
  private stopWatch: (() => void) | null = null;
  private polling = false;
  /** Bumped at every stop, so that a reply to a poll of an earlier run is dropped. */
  private run = 0;

  constructor(private readonly env: ScopeFeedEnv) {}

  get subscriberCount(): number {
    return this.listeners.size;
  }

  /** Registers `listener` for every picture; returns its removal. */
  subscribe(listener: ScopeListener): () => void {
    // A wrapper of its own, so that one function subscribed twice is also counted twice.
    const entry: ScopeListener = (result) => listener(result);
    this.listeners.add(entry);
    if (this.listeners.size === 1) this.start();
    else if (this.last !== undefined) this.deliver(entry, this.last);
    return () => {
      if (!this.listeners.delete(entry)) return;
      if (this.listeners.size === 0) this.stop();
    };
  }

  private start(): void {
    this.sendInput();
    this.stopWatch = this.env.onInputChange(() => this.sendInput());
    this.stopTimer = this.env.every(SCOPE_POLL_MS, () => this.poll());
  }

  private stop(): void {
    this.run += 1;
    this.stopTimer?.();
    this.stopWatch?.();
    this.stopTimer = this.stopWatch = null;
    this.polling = false;
    this.last = undefined;
    void quietly(() => this.env.scopeSet(false, '', ''));
  }

  private sendInput(): void {
    const { device, channel } = this.env.input();
    void quietly(() => this.env.scopeSet(true, device, channel));
  }

  private poll(): void {
    // A reply slower than the period skips rounds rather than piling requests up.
    if (this.polling) return;
    this.polling = true;
    const run = this.run;
    void quietly(() => this.env.scopeGet()).then((reply) => {
      if (run !== this.run) return;
      this.polling = false;
      const result = readScopeResult(reply);
      this.last = result;
      for (const listener of [...this.listeners]) this.deliver(listener, result);
    });
  }

  private deliver(listener: ScopeListener, result: ScopeResult | null): void {
    try {
      listener(result);
    } catch (error) {
      console.error('scope subscriber:', error);
    }
  }
}

/** The page's one feed (it polls only while something subscribes). */
export const scopeFeed = new ScopeFeed(pageScopeEnv());
