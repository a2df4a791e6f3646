// The page's LTC source alone, as the LTC drive uses it. `window.__ltc` starts and stops it,
// keeps every record, and lists every capture stream the page opened, so a test can see that
// none is left running.
import { browserLtcDecoder, ltcSource } from '../../src/ltc/source';
import type { LtcRecord, LtcStartOptions } from '../../src/ltc/types';

declare global {
  interface Window {
    __ltc: {
      records: LtcRecord[];
      /** Resolves to {ok, result} or {ok: false, error}. */
      start(options: LtcStartOptions, decoderOnly?: boolean): Promise<{ ok: boolean; result?: unknown; error?: unknown }>;
      stop(): void;
      /** Called when the page asks for a capture stream, before it has one. */
      onCapture: (() => void) | null;
      captures: number;
      liveTracks(): number;
      settings(): unknown[];
    };
  }
}

const streams: MediaStream[] = [];
const devices = navigator.mediaDevices;
const getUserMedia = devices.getUserMedia.bind(devices);
devices.getUserMedia = async (constraints) => {
  window.__ltc.captures += 1;
  window.__ltc.onCapture?.();
  const stream = await getUserMedia(constraints);
  streams.push(stream);
  return stream;
};

window.__ltc = {
  records: [],
  async start(options, decoderOnly = false) {
    const reader = decoderOnly ? browserLtcDecoder : ltcSource;
    try {
      const result = await reader.start((record) => window.__ltc.records.push(record), options);
      return { ok: true, result };
    } catch (error) {
      return { ok: false, error };
    }
  },
  stop: () => ltcSource.stop(),
  onCapture: null,
  captures: 0,
  liveTracks: () => streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length,
  settings: () => streams.flatMap((s) => s.getAudioTracks()).map((t) => t.getSettings()),
};
