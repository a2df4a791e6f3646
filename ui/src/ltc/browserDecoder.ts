// The page's own LTC decoder, on a capture stream of the web view. It serves a page without the
// back end (a plain browser during development) and a back-end reader that fails to start.
//
// The signal is biphase-mark code: a transition at every cell boundary and one more in the
// middle of a 1. The decoder learns the cell length from the edge intervals it sees, then reads
// a full cell as 0 and two half cells as 1, and takes the last 80 bits as a frame once they end
// with the sync word. It reports at most one frame per processor buffer, with `pos` advanced
// by that frame's age within the buffer.

import { errorText } from '../bridge';
import { t } from '../i18n';
import { CANCELLED, wholeRate, type LtcCallback, type LtcReader, type LtcStartOptions, type PageStartReply } from './types';

/** Samples between -DEAD_BAND and +DEAD_BAND keep the previous sign: noise makes no edges. */
const DEAD_BAND = 0.04;
const CALIBRATION_EDGES = 24;
/** Most intervals are full cells or halves; the 85th percentile is a full cell. */
const CALIBRATION_PERCENTILE = 0.85;
const FULL_MIN = 0.72;
const FULL_MAX = 1.45;
const HALF_MIN = 0.28;
/** How far each full cell moves the cell length toward its own length. */
const CELL_TRACKING = 0.04;
const FRAME_BITS = 80;
const SYNC_WORD = [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1];
const SYNC_AT = 64;
const WATCHDOG_MS = 150;
/** Without a valid frame for this long the decoder is no longer locked. */
const LOST_AFTER_MS = 400;
const BUFFER_SIZE = 2048;
const DEFAULT_SAMPLE_RATE = 48000;
const MAX_CHANNELS = 32;

/** A valid frame label found in a buffer, at the sample index where its sync word ends. */
export interface FoundFrame {
  h: number;
  m: number;
  s: number;
  f: number;
  drop: boolean;
  index: number;
}

/** The bit-level decoder: samples in, frame labels out. No audio graph, no clock. */
export class LtcBitDecoder {
  private readonly bits = new Uint8Array(FRAME_BITS);
  private received = 0;
  private lastSign = 0;
  private cell = 0;
  private sinceEdge = 0;
  private halfPending = false;
  private calibration: number[] = [];
  locked = false;

  reset(): void {
    this.bits.fill(0);
    this.received = 0;
    this.lastSign = 0;
    this.cell = 0;
    this.sinceEdge = 0;
    this.halfPending = false;
    this.calibration = [];
    this.locked = false;
  }

  /** Reads one buffer; the last valid frame whose end lies in it, or null. */
  feed(samples: ArrayLike<number>): FoundFrame | null {
    let found: FoundFrame | null = null;
    for (let i = 0; i < samples.length; i += 1) {
      const x = samples[i];
      const sign = x > DEAD_BAND ? 1 : x < -DEAD_BAND ? -1 : this.lastSign;
      this.sinceEdge += 1;
      if (sign !== this.lastSign && this.lastSign !== 0) {
        const interval = this.sinceEdge;
        this.sinceEdge = 0;
        found = this.edge(interval, i) ?? found;
      }
      this.lastSign = sign;
    }
    return found;
  }

  private edge(interval: number, index: number): FoundFrame | null {
    if (interval <= 0) return null;
    if (this.cell === 0) {
      this.calibration.push(interval);
      if (this.calibration.length === CALIBRATION_EDGES) {
        this.calibration.sort((a, b) => a - b);
        this.cell = this.calibration[Math.floor(CALIBRATION_EDGES * CALIBRATION_PERCENTILE)];
        this.calibration = [];
      }
      return null;
    }
    const ratio = interval / this.cell;
    if (ratio > FULL_MIN && ratio < FULL_MAX) {
      this.cell += (interval - this.cell) * CELL_TRACKING;
      this.halfPending = false;
      return this.shift(0, index);
    }
    if (ratio >= HALF_MIN && ratio <= FULL_MIN) {
      if (!this.halfPending) {
        this.halfPending = true;
        return null;
      }
      this.halfPending = false;
      return this.shift(1, index);
    }
    // Fits neither cell size: the rate changed or this was noise. Learn the cell afresh.
    this.calibration = [interval];
    this.cell = 0;
    this.halfPending = false;
    return null;
  }

  private shift(bit: number, index: number): FoundFrame | null {
    this.bits.copyWithin(0, 1);
    this.bits[FRAME_BITS - 1] = bit;
    if (this.received < FRAME_BITS) this.received += 1;
    if (this.received < FRAME_BITS) return null;
    for (let k = 0; k < SYNC_WORD.length; k += 1) if (this.bits[SYNC_AT + k] !== SYNC_WORD[k]) return null;
    const f = this.bcd(0, 4, 8, 2);
    const s = this.bcd(16, 4, 24, 3);
    const m = this.bcd(32, 4, 40, 3);
    const h = this.bcd(48, 4, 56, 2);
    if (f > 29 || s > 59 || m > 59 || h > 23) return null;
    this.locked = true;
    return { h, m, s, f, drop: this.bits[10] === 1, index };
  }

  /** Units and tens, each least significant bit first; units above 9 make the field 99. */
  private bcd(unitsAt: number, unitsBits: number, tensAt: number, tensBits: number): number {
    const units = this.value(unitsAt, unitsBits);
    return units > 9 ? 99 : units + 10 * this.value(tensAt, tensBits);
  }

  private value(at: number, count: number): number {
    let v = 0;
    for (let k = 0; k < count; k += 1) v |= this.bits[at + k] << k;
    return v;
  }
}

// The parts of the page's audio interfaces the decoder uses, so that tests can stand in for them.
export interface CaptureTrack {
  getSettings(): { channelCount?: number };
  stop(): void;
}

export interface CaptureStream {
  getTracks(): CaptureTrack[];
  getAudioTracks(): CaptureTrack[];
}

interface GraphNode {
  connect(target: GraphNode, output?: number, input?: number): unknown;
  disconnect(): void;
}

export interface ProcessorNode extends GraphNode {
  onaudioprocess: ((event: { inputBuffer: { length: number; getChannelData(channel: number): Float32Array } }) => void) | null;
}

export interface DecoderAudioContext {
  readonly sampleRate: number;
  readonly state: string;
  readonly destination: GraphNode;
  createMediaStreamSource(stream: CaptureStream): GraphNode;
  createChannelSplitter(outputs: number): GraphNode;
  createScriptProcessor(bufferSize: number, inputs: number, outputs: number): ProcessorNode;
  createGain(): GraphNode & { gain: { value: number } };
  resume(): Promise<unknown>;
  close(): Promise<unknown>;
}

export interface PageAudio {
  /** The page's capture interface, or none. */
  capture(): { getUserMedia(constraints: MediaStreamConstraints): Promise<CaptureStream> } | null;
  createContext(): DecoderAudioContext;
  timers: {
    now(): number;
    every(ms: number, callback: () => void): unknown;
    cancelEvery(handle: unknown): void;
  };
}

export const pageAudio: PageAudio = {
  capture: () => {
    const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    return devices && typeof devices.getUserMedia === 'function' ? devices : null;
  },
  createContext: () => new AudioContext() as unknown as DecoderAudioContext,
  timers: {
    now: () => performance.now(),
    every: (ms, callback) => setInterval(callback, ms),
    cancelEvery: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  },
};

interface Graph {
  stream: CaptureStream;
  context: DecoderAudioContext | null;
  nodes: GraphNode[];
  processor: ProcessorNode | null;
}

function quietly(fn: () => unknown): void {
  try {
    const result = fn();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // Tearing down what is half gone: nothing left to do.
  }
}

function tearDown(graph: Graph): void {
  if (graph.processor) {
    const processor = graph.processor;
    quietly(() => (processor.onaudioprocess = null));
  }
  for (const node of graph.nodes) quietly(() => node.disconnect());
  quietly(() => graph.stream.getTracks().forEach((track) => track.stop()));
  if (graph.context) {
    const context = graph.context;
    quietly(() => context.close());
  }
}

const two = (n: number): string => String(n).padStart(2, '0');

export class BrowserLtcDecoder implements LtcReader<PageStartReply> {
  private gen = 0;
  private graph: Graph | null = null;
  private watchdog: unknown = null;
  private onTimecode: LtcCallback | null = null;
  private readonly decoder = new LtcBitDecoder();
  private sampleRate = DEFAULT_SAMPLE_RATE;
  private lastValid = 0;
  running = false;
  deviceLabel = '';
  channel = 1;
  rate = 30;

  constructor(private readonly audio: PageAudio = pageAudio) {}

  get locked(): boolean {
    return this.decoder.locked;
  }

  async start(onTimecode: LtcCallback, options: LtcStartOptions = {}): Promise<PageStartReply> {
    this.stop();
    const gen = ++this.gen;
    this.onTimecode = onTimecode;
    this.deviceLabel = options.deviceLabel ?? '';
    const channel = Math.trunc(Number(options.channel ?? 1));
    this.channel = Number.isFinite(channel) ? Math.max(1, channel) : 1;
    this.rate = wholeRate(options.fps);

    const capture = this.audio.capture();
    if (!capture) throw t('ltcAudio.inputUnavailable');
    const audio: MediaTrackConstraints = {
      channelCount: { ideal: 64 },
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
    };
    if (options.deviceId) audio.deviceId = { exact: options.deviceId };
    let stream: CaptureStream;
    try {
      stream = await capture.getUserMedia({ audio, video: false });
    } catch (error) {
      throw gen === this.gen ? errorText(error) : CANCELLED;
    }
    const graph: Graph = { stream, context: null, nodes: [], processor: null };
    if (gen !== this.gen) {
      tearDown(graph);
      throw CANCELLED;
    }

    const reported = stream.getAudioTracks()[0]?.getSettings().channelCount;
    const channels =
      typeof reported === 'number' && Number.isFinite(reported) && reported > 0
        ? Math.min(MAX_CHANNELS, Math.max(1, Math.trunc(reported)))
        : 2;
    if (this.channel > channels) {
      tearDown(graph);
      throw t('ltcAudio.channelUnavailable', { n: channels, channel: this.channel });
    }

    try {
      const context = this.audio.createContext();
      graph.context = context;
      const source = context.createMediaStreamSource(stream);
      const splitter = context.createChannelSplitter(channels);
      const processor = context.createScriptProcessor(BUFFER_SIZE, 1, 1);
      // Silent, but connected to the output: a processor with nowhere to go is not run.
      const mute = context.createGain();
      mute.gain.value = 0;
      graph.nodes = [processor, splitter, source, mute];
      graph.processor = processor;
      source.connect(splitter);
      splitter.connect(processor, this.channel - 1, 0);
      processor.connect(mute);
      mute.connect(context.destination);
      processor.onaudioprocess = (event) => {
        if (gen === this.gen) this.process(event.inputBuffer.getChannelData(0));
      };
    } catch (error) {
      tearDown(graph);
      throw errorText(error);
    }
    this.graph = graph;
    this.decoder.reset();
    const context = graph.context;
    this.sampleRate = context.sampleRate > 0 ? context.sampleRate : DEFAULT_SAMPLE_RATE;
    if (context.state === 'suspended') {
      try {
        await context.resume();
      } catch {
        // A context that stays suspended delivers no buffers; the caller sees no frames.
      }
    }
    if (gen !== this.gen) {
      tearDown(graph);
      throw CANCELLED;
    }

    const { timers } = this.audio;
    this.watchdog = timers.every(WATCHDOG_MS, () => {
      if (gen !== this.gen || !this.decoder.locked) return;
      if (timers.now() - this.lastValid <= LOST_AFTER_MS) return;
      this.decoder.locked = false;
      this.onTimecode?.({ locked: false, fps: this.rate });
    });
    this.running = true;
    return { device: this.deviceLabel, channel: this.channel, channels, sampleRate: this.sampleRate };
  }

  /** One processor buffer. */
  private process(samples: Float32Array): void {
    const found = this.decoder.feed(samples);
    if (!found) return;
    const R = this.rate;
    const age = (samples.length - found.index) / this.sampleRate;
    const rawFrames = ((found.h * 60 + found.m) * 60 + found.s) * R + found.f;
    this.lastValid = this.audio.timers.now();
    this.onTimecode?.({
      tc: `${two(found.h)}:${two(found.m)}:${two(found.s)}:${two(found.f)}`,
      h: found.h,
      m: found.m,
      s: found.s,
      f: found.f,
      rawFrames,
      pos: rawFrames + 1 + age * R,
      fps: R,
      drop: found.drop,
      locked: true,
    });
  }

  stop(): void {
    this.gen += 1;
    this.running = false;
    this.decoder.locked = false;
    if (this.watchdog !== null) {
      const handle = this.watchdog;
      quietly(() => this.audio.timers.cancelEvery(handle));
      this.watchdog = null;
    }
    if (this.graph) tearDown(this.graph);
    this.graph = null;
  }
}
