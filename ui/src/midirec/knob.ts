// Knob recording, the pure half: a turned knob or moved fader becomes one Float clip per
// continuous move. When the controller has no address yet, the Resolume parameter it moves is
// found by correlating the knob's values with the parameter reports that arrive during the move,
// and the curve is then rebuilt from Resolume's own values (through a fitted straight line when
// one fits, so the recording plays back what Resolume did, not what the knob sent).
//
// Everything keyed by an address uses a Map: addresses come from the network.

import { fromNormalized } from '../catalogue/addressSpec';
import { addressSpecCached } from '../model/helpers';
import { longId } from '../model/ids';
import type { Clip, ClipId, CueId, FolderId, Keyframe } from '../model/types';
import type { TimerHandle } from './clock';

/** Tolerance of the simplified curve: just under one MIDI step. */
export const KNOB_EPS = 0.9 / 127;
/** A gesture ends this long after its last move. */
export const GESTURE_END_MS = 500;
/** Parameter reports this long after the last move still belong to the gesture. */
export const SAMPLE_AFTER_MS = 400;
/** Reports from this long before the gesture's start are taken as samples too. */
export const SAMPLE_BEFORE_MS = 150;
/** Clips are rebuilt at most this often while knobs move. */
export const FLUSH_MS = 50;
const TINY_VARIANCE = 0.000000001;
const MAPPING_LAGS_MS = [0, 4, 8, 12, 17, 25, 33, 50];

/** One value the knob sent: fractional frame, 0..1, page ms. */
export interface KnobPoint {
  f: number;
  n: number;
  at: number;
}

/** One parameter value Resolume reported during a gesture. */
export interface ParamSample {
  at: number;
  f: number;
  v: number;
}

export interface LearnEntry {
  /** Reports counted (with or without a usable value). */
  n: number;
  from: string;
  samples: ParamSample[];
  /** The parameter was already moving before the knob was touched. */
  busy: boolean;
}

/** A Resolume "param" report as the reporting side keeps it. */
export interface ParamReport {
  address: string;
  from: string;
  /** Page ms. */
  at: number;
  frame: number;
  running: boolean;
  value: number;
  /** Milliseconds since the parameter's previous change, when the back end knew it. */
  prevMs?: number;
}

export interface KnobGesture {
  key: string;
  clipId: ClipId;
  cueId: CueId;
  folderId: FolderId;
  /** Start frame of its clip. */
  start: number;
  pts: KnobPoint[];
  lastF: number;
  lastAt: number;
  t0: number;
  stopped: boolean;
  fromZero: boolean;
  firstF: number;
  /** Last reported value (0..1) of every parameter when the gesture started, by lower-case address. */
  before: Map<string, number>;
  /** Last knob value of the key's previous gesture. */
  prevN: number | null;
  learn: Map<string, LearnEntry>;
  early: string | null;
  earlyAt: number;
  earlyN: number;
  adopted: boolean;
  eps: number;
  /** Older clips cut by this gesture, as they were before the first cut. */
  punched: Map<ClipId, Clip>;
  /** Id of the split-off tail of each punched clip. */
  after: Map<ClipId, ClipId>;
  timer: TimerHandle | null;
}

export interface ScoredParam {
  address: string;
  from: string;
  n: number;
  ss: ParamSample[];
  r: number;
  score: number;
  busy: boolean;
  alias: boolean;
}

/** What a new gesture is made from; the rest of it starts from these. */
export type GestureStart = Pick<
  KnobGesture,
  'key' | 'clipId' | 'cueId' | 'folderId' | 'start' | 'pts' | 't0' | 'stopped' | 'fromZero'
> &
  Partial<Pick<KnobGesture, 'before' | 'prevN'>>;

export function newGesture(s: GestureStart): KnobGesture {
  const last = s.pts[s.pts.length - 1];
  return {
    key: s.key,
    clipId: s.clipId,
    cueId: s.cueId,
    folderId: s.folderId,
    start: s.start,
    pts: s.pts.map((p) => ({ ...p })),
    lastF: last ? last.f : s.start,
    lastAt: last ? last.at : s.t0,
    t0: s.t0,
    stopped: s.stopped,
    fromZero: s.fromZero,
    firstF: s.pts[0] ? s.pts[0].f : s.start,
    before: new Map(s.before ?? []),
    prevN: s.prevN ?? null,
    learn: new Map(),
    early: null,
    earlyAt: Number.NEGATIVE_INFINITY,
    earlyN: 0,
    adopted: false,
    eps: KNOB_EPS,
    punched: new Map(),
    after: new Map(),
    timer: null,
  };
}

const clamp01 = (n: number): number => Math.min(1, Math.max(0, n));
const round = (n: number, places: number): number => {
  const k = 10 ** places;
  return Math.round(n * k) / k;
};

/** 0..1 of a MIDI message: pitch bend with a fine value over 14 bits, else the 7-bit value. */
export function knobValue(ev: { kind: string; val: number; fine?: number }): number {
  const raw = ev.kind === 'pb' && Number.isFinite(ev.fine) ? (ev.fine as number) / 16383 : ev.val / 127;
  return Number.isFinite(raw) ? clamp01(raw) : 0;
}

/** Resolume's "selected" targets stand for whatever is selected, never for one fixed target. */
export function isSelectedAlias(address: string): boolean {
  return /^\/composition\/selected(?:clip|layer|group|column|deck)\//i.test(address);
}

/** A 0..1 value in the unit the address carries (what Float args and keyframes hold). */
export function valueInUnit(address: string | null | undefined, v: number): number {
  const spec = address ? (addressSpecCached(address)?.value ?? null) : null;
  if (!spec || spec.kind === 'string') return round(v, 4);
  const min = spec.min ?? 0;
  const max = spec.max ?? 1;
  const x = spec.curve ? fromNormalized(spec, v) : min + v * (max - min);
  return spec.kind === 'int' ? Math.round(x) : round(x, 4);
}

/** The means of the first `len` items of `a` and of `b`. */
function means(a: readonly number[], b: readonly number[], len: number): [number, number] {
  let ma = 0;
  let mb = 0;
  for (let i = 0; i < len; i++) {
    ma += a[i];
    mb += b[i];
  }
  return [ma / len, mb / len];
}

/** Pearson correlation; 0 when shorter than 2 or when either list hardly varies. */
export function corr(a: readonly number[], b: readonly number[]): number {
  const len = Math.min(a.length, b.length);
  if (len < 2) return 0;
  const [ma, mb] = means(a, b, len);
  let sab = 0;
  let saa = 0;
  let sbb = 0;
  for (let i = 0; i < len; i++) {
    const da = a[i] - ma;
    const db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  if (saa / len < TINY_VARIANCE || sbb / len < TINY_VARIANCE) return 0;
  return sab / Math.sqrt(saa * sbb);
}

/** The knob's value at a time: the last point at or before it (2 ms slack), else the first. */
export function knobAt(pts: readonly KnobPoint[], at: number): number {
  let v = pts.length ? pts[0].n : 0;
  for (const p of pts) {
    if (p.at <= at + 2) v = p.n;
    else break;
  }
  return v;
}

function span(pts: readonly KnobPoint[]): number {
  if (!pts.length) return 0;
  let lo = pts[0].n;
  let hi = pts[0].n;
  for (const p of pts) {
    if (p.n < lo) lo = p.n;
    if (p.n > hi) hi = p.n;
  }
  return hi - lo;
}

/** Frame of a value: stopped gestures run on real time from their start, running ones on the clock. */
export function gesturePos(
  g: Pick<KnobGesture, 'stopped' | 'start' | 't0'> | null,
  ev: { frame: number; stopped: boolean; at: number; pos?: number },
  fps: number,
): number {
  if (g && g.stopped && ev.stopped) return g.start + ((ev.at - g.t0) / 1000) * fps;
  if (!ev.stopped && typeof ev.pos === 'number' && Number.isFinite(ev.pos)) return ev.pos;
  return Math.max(0, Number.isFinite(ev.frame) ? ev.frame : 0);
}

/**
 * Adds one parameter report to the gesture (the caller has checked it is not another pad-light
 * pad's address). Reports later than 400 ms after the last move are ignored.
 */
export function addSample(g: KnobGesture, rep: ParamReport, fps: number): boolean {
  if (rep.at > g.lastAt + SAMPLE_AFTER_MS) return false;
  let entry = g.learn.get(rep.address);
  if (!entry) {
    const prev = rep.prevMs;
    const busy =
      typeof prev === 'number' && Number.isFinite(prev) && prev <= 1000 && rep.at - prev < g.t0 - 40;
    entry = { n: 0, from: rep.from, samples: [], busy };
    g.learn.set(rep.address, entry);
  }
  entry.n += 1;
  if (Number.isFinite(rep.value)) {
    const f = g.stopped || !rep.running ? g.start + ((rep.at - g.t0) / 1000) * fps : rep.frame;
    entry.samples.push({ at: rep.at, f, v: clamp01(rep.value) });
  }
  return true;
}

/** Steps up against steps down of a parameter that moved while the knob did not. */
function monotony(ss: readonly ParamSample[]): number {
  let ups = 0;
  let downs = 0;
  for (let i = 1; i < ss.length; i++) {
    const d = ss[i].v - ss[i - 1].v;
    if (d > 0.0001) ups++;
    else if (d < -0.0001) downs++;
  }
  return ups + downs ? Math.abs(ups - downs) / (ups + downs) : 0;
}

/** Every reported parameter of the gesture scored as the one the knob moves, best first. */
export function scoreParams(g: Pick<KnobGesture, 'pts' | 'learn'>): ScoredParam[] {
  const moved = span(g.pts) > 0.02;
  const out: ScoredParam[] = [];
  for (const [address, entry] of g.learn) {
    const ss = entry.samples;
    let r = 0;
    if (ss.length >= 2) {
      r = moved
        ? Math.abs(
            corr(
              ss.map((s) => knobAt(g.pts, s.at)),
              ss.map((s) => s.v),
            ),
          )
        : monotony(ss);
    }
    const alias = isSelectedAlias(address);
    const base = alias ? 0 : entry.busy ? 1 : 10;
    const score = base + (r >= 0.5 ? 5 + r : 0) + Math.min(entry.n, 50) / 100;
    out.push({ address, from: entry.from, n: entry.n, ss, r, score, busy: entry.busy, alias });
  }
  return out.sort((a, b) => b.score - a.score);
}

/** A parameter already moving before the knob is taken only when it clearly follows the knob. */
export function pickParam(g: Pick<KnobGesture, 'pts' | 'learn'>): ScoredParam | null {
  const scored = scoreParams(g);
  const calm = scored.find((s) => !s.busy);
  if (calm) return calm;
  return scored.find((s) => s.ss.length >= 4 && s.r >= 0.8) ?? null;
}

/**
 * The address learned while the knob still moves: the only candidate, or a clear winner once
 * every candidate has 4 samples. `taken` holds the early addresses of other running gestures.
 */
export function earlyPick(
  g: Pick<KnobGesture, 'pts' | 'learn'>,
  taken: ReadonlySet<string>,
): ScoredParam | null {
  const cands = scoreParams(g).filter((s) => !s.alias && !s.busy && !taken.has(s.address));
  if (cands.length === 0) return null;
  if (cands.length === 1) return cands[0];
  if (cands.some((c) => c.ss.length < 4)) return null;
  return cands[0].r >= 0.8 && cands[1].r <= 0.5 ? cands[0] : null;
}

export interface MappedPoints {
  pts: KnobPoint[];
  /** One knob step in Resolume's unit (0..1). */
  step: number;
}

/**
 * The knob curve mapped through a straight line fitted to Resolume's reports, with the lag that
 * fits best; null when there is too little to fit or the fit is worse than about one step.
 */
export function mappedPts(
  g: Pick<KnobGesture, 'pts' | 'learn' | 'prevN' | 'before' | 'start'>,
  address: string,
): MappedPoints | null {
  const ss = g.learn.get(address)?.samples ?? [];
  const pts = g.pts;
  if (ss.length < 3 || pts.length < 3 || span(pts) < 0.02) return null;
  const lastS = ss[ss.length - 1];
  const lastP = pts[pts.length - 1];
  if (lastS.at < lastP.at) return null;
  let known: number | null = null;
  const before = g.before.get(address.toLowerCase());
  if (g.prevN != null && before !== undefined && Math.abs(lastP.n - g.prevN) > 0.2) {
    known = (lastS.v - before) / (lastP.n - g.prevN);
  }
  let best: { a: number; b: number; err: number; lag: number } | null = null;
  for (const lag of MAPPING_LAGS_MS) {
    const xs = ss.map((s) => knobAt(pts, s.at - lag));
    const b = known ?? lsqSlope(xs, ss.map((s) => s.v));
    if (b === null || !Number.isFinite(b) || Math.abs(b) < 0.0001) continue;
    const a = lastS.v - b * lastP.n;
    const res = ss.map((s, i) => Math.abs(s.v - (a + b * xs[i]))).sort((x, y) => x - y);
    const err = res[Math.min(res.length - 1, Math.floor(res.length * 0.95))];
    if (!best || err < best.err) best = { a, b, err, lag };
  }
  if (!best) return null;
  const step = Math.abs(best.b) / 127;
  if (best.err > 1.6 * step + 0.0001) return null;
  const { a, b, lag } = best;
  const firstMapped = clamp01(a + b * pts[0].n);
  const keepAll = Math.abs(ss[0].v - firstMapped) <= 2 * step + 0.0001;
  const cutoff = ss[0].at - lag - 150;
  const out: KnobPoint[] = [];
  pts.forEach((p, i) => {
    if (!keepAll && p.at < cutoff && i < pts.length - 1) return;
    const q = { f: Math.max(g.start, p.f), n: clamp01(a + b * p.n), at: p.at };
    const prev = out[out.length - 1];
    if (prev && q.f <= prev.f) prev.n = q.n;
    else out.push(q);
  });
  return { pts: out, step };
}

function lsqSlope(xs: readonly number[], ys: readonly number[]): number | null {
  const len = xs.length;
  const [mx, my] = means(xs, ys, len);
  let sxx = 0;
  let sxy = 0;
  for (let i = 0; i < len; i++) {
    sxx += (xs[i] - mx) ** 2;
    sxy += (xs[i] - mx) * (ys[i] - my);
  }
  if (sxx / len < TINY_VARIANCE) return null;
  return sxy / sxx;
}

/**
 * Resolume's samples of an address as the curve, in order; a point in front carries the value the
 * parameter had before the gesture when the first report came after the gesture's first frame.
 */
export function resolumePoints(
  g: Pick<KnobGesture, 'learn' | 'start' | 'firstF' | 'before'>,
  address: string,
): KnobPoint[] {
  const ss = g.learn.get(address)?.samples ?? [];
  const out: KnobPoint[] = [];
  for (const s of ss) {
    const f = Math.max(g.start, s.f);
    const prev = out[out.length - 1];
    if (prev && f <= prev.f) prev.n = s.v;
    else out.push({ f, n: s.v, at: s.at });
  }
  if (!out.length) return out;
  const from = Number.isFinite(g.firstF) ? g.firstF : g.start;
  if (out[0].f > from) {
    out.unshift({ f: from, n: g.before.get(address.toLowerCase()) ?? ss[0].v, at: ss[0].at });
  }
  return out;
}

/**
 * The gesture's curve replaced by Resolume's values for an address: fitted when possible, else
 * the raw reports. Returns what changes on the gesture; null when Resolume reported nothing.
 */
export function curveFromResolume(
  g: Pick<KnobGesture, 'pts' | 'learn' | 'prevN' | 'before' | 'start' | 'firstF' | 'lastF'>,
  address: string,
): Pick<KnobGesture, 'pts' | 'eps' | 'lastF'> | null {
  const mapped = mappedPts(g, address);
  const pts = mapped ? mapped.pts : resolumePoints(g, address);
  if (!pts.length) return null;
  const eps = mapped ? Math.min(KNOB_EPS, 0.9 * mapped.step) : KNOB_EPS;
  return { pts, eps, lastF: Math.max(g.lastF, pts[pts.length - 1].f) };
}

/** Douglas–Peucker on (frame, value); both ends always kept. */
export function simplifyPoints<P extends { f: number; n: number }>(points: readonly P[], eps: number): P[] {
  if (points.length <= 2) return points.slice();
  const keep = new Array<boolean>(points.length).fill(false);
  keep[0] = true;
  keep[points.length - 1] = true;
  const stack: Array<[number, number]> = [[0, points.length - 1]];
  while (stack.length) {
    const [i, j] = stack.pop() as [number, number];
    const a = points[i];
    const b = points[j];
    const width = b.f - a.f;
    let far = -1;
    let dist = -1;
    for (let k = i + 1; k < j; k++) {
      const frac = width === 0 ? 0 : (points[k].f - a.f) / width;
      const d = Math.abs(points[k].n - (a.n + (b.n - a.n) * frac));
      if (d > dist) {
        dist = d;
        far = k;
      }
    }
    if (far >= 0 && dist > eps) {
      keep[far] = true;
      stack.push([i, far], [far, j]);
    }
  }
  return points.filter((_, i) => keep[i]);
}

export interface GestureClipShape {
  startFrame: number;
  durationFrames: number;
  keyframes: Keyframe[];
}

/**
 * The clip a gesture records: while it runs and the cue has an address Resolume's reports show,
 * else the knob; the final clip is simplified. Keyframes always span t 0 to t 1.
 */
export function gestureClip(
  g: Pick<KnobGesture, 'pts' | 'learn' | 'start' | 'firstF' | 'before' | 'lastF' | 'eps'>,
  address: string,
  final: boolean,
): GestureClipShape {
  let pts: KnobPoint[] = g.pts;
  if (!final && address) {
    const res = resolumePoints(g, address);
    if (res.length) pts = res;
  }
  if (final) pts = simplifyPoints(pts, g.eps);
  const lastPt = pts.length ? pts[pts.length - 1].f : g.start;
  const durationFrames = Math.max(1, Math.ceil(Math.max(g.lastF, lastPt) - g.start - 0.000001));
  const keyframes: Keyframe[] = pts.map((p) => ({
    t: clamp01(round((p.f - g.start) / durationFrames, 6)),
    v: valueInUnit(address, p.n),
  }));
  if (!keyframes.length) keyframes.push({ t: 0, v: valueInUnit(address, 0) });
  if (keyframes[0].t > 0) keyframes.unshift({ t: 0, v: keyframes[0].v });
  if (keyframes[keyframes.length - 1].t < 1) keyframes.push({ t: 1, v: keyframes[keyframes.length - 1].v });
  return { startFrame: g.start, durationFrames, keyframes };
}

/** Linear between neighbouring keyframes; the first value before the first, the last after. */
export function valueAt(kfs: readonly Keyframe[], t: number): number {
  if (!kfs.length) return 0;
  if (t <= kfs[0].t) return kfs[0].v;
  for (let i = 1; i < kfs.length; i++) {
    const b = kfs[i];
    if (t <= b.t) {
      const a = kfs[i - 1];
      return b.t === a.t ? b.v : a.v + ((b.v - a.v) * (t - a.t)) / (b.t - a.t);
    }
  }
  return kfs[kfs.length - 1].v;
}

/** A clip cut to the frames [s, e), its keyframes cut at the window's edges. */
export function trimClip(clip: Clip, s: number, e: number): Clip {
  const out: Clip = { ...clip, startFrame: s, durationFrames: Math.max(1, e - s) };
  const kfs = clip.keyframes;
  if (kfs && kfs.length) {
    const dur = clip.durationFrames || 1;
    const ts = (s - clip.startFrame) / dur;
    const te = (e - clip.startFrame) / dur;
    const width = te - ts || 1;
    const cut: Keyframe[] = [{ t: 0, v: valueAt(kfs, ts) }];
    for (const k of kfs) {
      if (k.t > ts && k.t < te) cut.push({ t: round((k.t - ts) / width, 6), v: k.v });
    }
    cut.push({ t: 1, v: valueAt(kfs, te) });
    out.keyframes = cut;
  }
  return out;
}

/** id -> the clip as it should now be, or null to delete it. */
export type ClipPatch = Map<ClipId, Clip | null>;

function sameClip(a: Clip | undefined, b: Clip | null): boolean {
  if (!a || !b) return !a && !b;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    if (k === 'keyframes') {
      if (JSON.stringify(a.keyframes) !== JSON.stringify(b.keyframes)) return false;
    } else if (a[k] !== b[k]) return false;
  }
  return true;
}

/**
 * Cuts the gesture's new clip out of older clips of the same cue on its lane. While the gesture
 * runs a margin after its end is kept clear too, so a knob still turning is not overwritten by
 * the older curve. Each older clip is remembered as it was before the first cut (on the gesture),
 * so every rebuild cuts from the original and a gesture that records nothing can put it back.
 * Returns only real changes against `clips`.
 */
export function punchFloat(
  clips: Readonly<Record<ClipId, Clip>>,
  g: Pick<KnobGesture, 'clipId' | 'cueId' | 'folderId' | 'punched' | 'after'>,
  newClip: Pick<Clip, 'startFrame' | 'durationFrames' | 'track'>,
  final: boolean,
  fps: number,
): ClipPatch {
  const margin = final ? 0 : Math.ceil(0.62 * fps);
  const s0 = newClip.startFrame;
  const e0 = s0 + newClip.durationFrames + margin;
  const tails = new Set(g.after.values());
  for (const c of Object.values(clips)) {
    if (c.id === g.clipId || tails.has(c.id) || c.isMusic) continue;
    if (c.cueId !== g.cueId || c.folderId !== g.folderId || c.track !== newClip.track) continue;
    if (c.startFrame < e0 && c.startFrame + c.durationFrames > s0 && !g.punched.has(c.id)) {
      g.punched.set(c.id, c);
    }
  }
  const patch: ClipPatch = new Map();
  const put = (id: ClipId, next: Clip | null): void => {
    const cur = Object.prototype.hasOwnProperty.call(clips, id) ? clips[id] : undefined;
    if (next === null ? cur !== undefined : !sameClip(cur, next)) patch.set(id, next);
  };
  for (const [id, orig] of g.punched) {
    const end = orig.startFrame + orig.durationFrames;
    const tailId = g.after.get(id);
    if (end <= s0 || orig.startFrame >= e0) {
      // The new clip shrank away from it: it is whole again.
      put(id, orig);
      if (tailId) put(tailId, null);
      continue;
    }
    const head = orig.startFrame < s0 ? trimClip(orig, orig.startFrame, s0) : null;
    const tailFrom = Math.max(orig.startFrame, e0);
    const tail = end > tailFrom ? trimClip(orig, tailFrom, end) : null;
    if (head) {
      put(id, head);
      if (tail) {
        const tid = tailId ?? longId();
        g.after.set(id, tid);
        put(tid, { ...tail, id: tid });
      } else if (tailId) put(tailId, null);
    } else {
      put(id, tail);
      if (tailId) put(tailId, null);
    }
  }
  return patch;
}

/** Puts every clip the gesture cut back as it was and removes the split-off tails. */
export function restorePunched(
  clips: Readonly<Record<ClipId, Clip>>,
  g: Pick<KnobGesture, 'punched' | 'after'>,
): ClipPatch {
  const patch: ClipPatch = new Map();
  for (const [id, orig] of g.punched) {
    const cur = Object.prototype.hasOwnProperty.call(clips, id) ? clips[id] : undefined;
    if (!sameClip(cur, orig)) patch.set(id, orig);
  }
  for (const tid of g.after.values()) {
    if (Object.prototype.hasOwnProperty.call(clips, tid)) patch.set(tid, null);
  }
  return patch;
}
