// The one LTC source the rest of the front end uses (the store's LTC drive is its only
// caller): the back end's reader first, the page's own decoder when there is one and the back
// end's reader is absent or still fails after two more tries. It remembers which one runs; at
// most one runs at a time.

import { bridge, errorText } from '../bridge';
import { t } from '../i18n';
import { BrowserLtcDecoder } from './browserDecoder';
import { NativeLtcReader } from './nativeReader';
import {
  CANCELLED,
  type LtcCallback,
  type LtcReader,
  type LtcStartOptions,
  type LtcStartResult,
  type NativeStartReply,
  type PageStartReply,
} from './types';

export interface LtcSourceDeps {
  native: LtcReader<NativeStartReply>;
  /**
   * The page's own decoder, for a page without the back end or a back-end reader that fails
   * to start. Without one, a failed back-end start fails with the back end's text.
   */
  page?: LtcReader<PageStartReply> | null;
  /** Resolves once the back end is known to be present (true) or absent (false). */
  backendReady?: () => Promise<boolean>;
  /** Waits the pauses of `NATIVE_RETRY_MS` (tests pass their own). */
  sleep?: (ms: number) => Promise<void>;
}

/**
 * A back-end start that fails is tried again after these pauses before the page decoder takes
 * over. The page decoder hears the input through the web view's capture path, which lags it by
 * a tenth to a third of a second, varying from buffer to buffer: the cues it fires come that
 * late. A back-end reader that failed for a moment, as when a Save restarted it, must not leave
 * a whole show on it.
 */
export const NATIVE_RETRY_MS: readonly number[] = [300, 1000];

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function quietly(fn: () => unknown): void {
  try {
    fn();
  } catch {
    // A reader that fails to stop has nothing left to stop.
  }
}

export class LtcSource {
  active: LtcReader<unknown> | null = null;
  source: 'native' | 'web' | null = null;
  info: LtcStartResult | null = null;
  private gen = 0;

  constructor(private readonly deps: LtcSourceDeps) {}

  async start(onTimecode: LtcCallback, options: LtcStartOptions = {}): Promise<LtcStartResult> {
    this.stop();
    const gen = ++this.gen;
    const page = this.deps.page ?? null;
    // Without a page decoder the back end's reader is the only one; without a back end its
    // start fails at once with the bridge's text.
    if (page === null) return this.startNative(gen, onTimecode, options);

    let nativeError: string | null = null;
    const ready = await (this.deps.backendReady?.() ?? Promise.resolve(true));
    if (gen !== this.gen) throw CANCELLED;
    if (ready) {
      for (let attempt = 0; ; attempt += 1) {
        try {
          return await this.startNative(gen, onTimecode, options);
        } catch (error) {
          if (gen !== this.gen) throw errorText(error);
          nativeError = errorText(error);
        }
        if (attempt >= NATIVE_RETRY_MS.length) break;
        await (this.deps.sleep ?? pause)(NATIVE_RETRY_MS[attempt]);
        if (gen !== this.gen) throw CANCELLED;
      }
    }

    let reply: PageStartReply;
    try {
      reply = await page.start(onTimecode, options);
    } catch (error) {
      // A stop or a newer start overtook this one: its failure is no news.
      if (gen !== this.gen) throw CANCELLED;
      const fallbackError = errorText(error);
      if (nativeError === null) throw fallbackError;
      throw t('ltcAudio.bothReadersFailed', {
        error: nativeError,
        fallbackError,
      });
    }
    if (gen !== this.gen) {
      quietly(() => page.stop());
      throw CANCELLED;
    }
    const result: LtcStartResult = {
      source: 'web',
      nativeError,
      device: reply.device,
      channel: reply.channel,
      channels: reply.channels,
      sampleRate: reply.sampleRate,
    };
    this.active = page;
    this.source = 'web';
    this.info = result;
    return result;
  }

  private async startNative(gen: number, onTimecode: LtcCallback, options: LtcStartOptions): Promise<LtcStartResult> {
    const { native } = this.deps;
    let reply: NativeStartReply;
    try {
      reply = await native.start(onTimecode, options);
    } catch (error) {
      throw errorText(error);
    }
    if (gen !== this.gen) {
      quietly(() => native.stop());
      throw CANCELLED;
    }
    const result: LtcStartResult = { ...reply, source: 'native' };
    this.active = native;
    this.source = 'native';
    this.info = result;
    return result;
  }

  stop(): void {
    this.gen += 1;
    quietly(() => this.deps.native.stop());
    if (this.deps.page) {
      const page = this.deps.page;
      quietly(() => page.stop());
    }
    this.active = null;
    this.source = null;
    this.info = null;
  }
}

export const nativeLtcReader = new NativeLtcReader(bridge);

export const browserLtcDecoder = new BrowserLtcDecoder();

export const ltcSource = new LtcSource({
  native: nativeLtcReader,
  page: browserLtcDecoder,
  backendReady: () => bridge.whenReady(),
});
