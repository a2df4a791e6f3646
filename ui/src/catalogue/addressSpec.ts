// What value a Resolume OSC address carries: kind, range, default, display unit, whether
// Resolume wants it as 0..1 (and on which curve), the equivalent address on Resolume's
// "selected" target, and a short type text. The rules are tried in order; the first match wins,
// so a more specific rule must come before a more general one.

export type OscValueKind = 'int' | 'float' | 'string';

export interface OscValueSpec {
  kind: OscValueKind;
  min?: number;
  max?: number;
  step?: number;
  def: number | string;
  unit?: string;
  norm?: boolean;
  curve?: 'speed';
}

export interface OscAddressSpec {
  selected: string | null;
  tag: string | null;
  value: OscValueSpec | null;
}

const unit = (def = 1): OscValueSpec => ({ kind: 'float', min: 0, max: 1, step: 0.001, def, norm: true });
const range = (min: number, max: number, def: number, u: string): OscValueSpec => ({
  kind: 'float',
  min,
  max,
  step: 0.001,
  def,
  unit: u,
  norm: true,
});
const speed = (): OscValueSpec => ({
  kind: 'float',
  min: 0,
  max: 10,
  step: 0.001,
  def: 1,
  unit: '×',
  norm: true,
  curve: 'speed',
});
const trigger = (): OscValueSpec => ({ kind: 'int', min: 0, max: 1, step: 1, def: 1, norm: false });
const toggle = (): OscValueSpec => ({ kind: 'int', min: 0, max: 1, step: 1, def: 0, norm: false });
const index = (max: number, def: number): OscValueSpec => ({ kind: 'int', min: 0, max, step: 1, def, norm: false });
const text = (): OscValueSpec => ({ kind: 'string', def: '' });
const tempo = (): OscValueSpec => ({ kind: 'float', min: 20, max: 500, step: 0.01, def: 120, unit: ' bpm', norm: true });

const SELECTED_FORMS: ReadonlyArray<[RegExp, string]> = [
  [/\/composition\/layers\/\d+\/clips\/\d+\//, '/composition/selectedclip/'],
  [/\/composition\/layers\/\d+\//, '/composition/selectedlayer/'],
  [/\/composition\/groups\/\d+\//, '/composition/selectedgroup/'],
  [/\/composition\/columns\/\d+\//, '/composition/selectedcolumn/'],
  [/\/composition\/decks\/\d+\//, '/composition/selecteddeck/'],
];

/** The address on Resolume's "selected" target, or null when it names no numbered target. */
function selectedForm(address: string): string | null {
  let out = address;
  let replaced = false;
  for (const [pattern, replacement] of SELECTED_FORMS) {
    if (pattern.test(out)) {
      out = out.replace(pattern, replacement);
      replaced = true;
    }
  }
  return replaced ? out : null;
}

const SEL = Symbol('selected form');
type Selected = string | null | typeof SEL | ((match: RegExpMatchArray) => string);

interface Rule {
  test: RegExp;
  selected: Selected;
  tag: string | ((match: RegExpMatchArray) => string);
  value: (match: RegExpMatchArray) => OscValueSpec;
}

const INT01 = 'Int 0 or 1';
const TOGGLE = 'Int 0 or 1 (toggle)';
const F01 = 'Float 0.0 - 1.0';
const SPEED_TAG = 'Float 0.0 - 1.0 (range 0.0 - 10.0)';
const DB_TAG = 'Float 0.0 - 1.0 (range -192.0 - 0.0)';
const PAN_TAG = 'Float 0.0 - 1.0 (center 0.5)';
const WIDE_TAG = 'Float 0.0 - 1.0 (range 0.0 - 16384.0)';
const DEG_TAG = 'Float 0.0 - 1.0 (range -180.0 - 180.0)';

const LAYER = '(?:/layers/\\d+|/selectedlayer)';
const GROUP = '(?:/groups/\\d+|/selectedgroup)';
const CLIP = '(?:/clips/\\d+|/selectedclip)';
const ANY_TARGET = `(?:${CLIP}|${LAYER}|${GROUP})`;
const NAME = '[a-z0-9_]+';

const re = (source: string): RegExp => new RegExp(source);
const DEGREE_WORDS = new Set(['huerotate', 'rotation', 'rotationx', 'rotationy', 'rotationz', 'hue']);

const RULES: readonly Rule[] = [
  { test: re(`${LAYER}/connectspecificclip$`), selected: '/composition/selectedlayer/connectspecificclip', tag: 'Int (clip index)', value: () => index(512, 0) },
  { test: re('/composition/connectspecificcolumn$'), selected: null, tag: 'Int (column index)', value: () => index(512, 0) },
  { test: re('/clips/\\d+/connect$'), selected: '/composition/selectedclip/connect', tag: INT01, value: trigger },
  { test: re('/selectedclip/connect$'), selected: null, tag: INT01, value: trigger },
  { test: re('/columns/\\d+/connect$'), selected: '/composition/selectedcolumn/connect', tag: INT01, value: trigger },
  { test: re('/selectedcolumn/connect$'), selected: null, tag: INT01, value: trigger },
  { test: re('(?:/columns/\\d+|/selectedcolumn)/select$'), selected: '/composition/selectedcolumn/select', tag: INT01, value: trigger },
  { test: re(`${CLIP}/select$`), selected: '/composition/selectedclip/select', tag: INT01, value: trigger },
  { test: re(`${CLIP}/clear$`), selected: '/composition/selectedclip/clear', tag: INT01, value: trigger },
  { test: re(`${LAYER}/select$`), selected: '/composition/selectedlayer/select', tag: INT01, value: trigger },
  { test: re(`${LAYER}/clear$`), selected: '/composition/selectedlayer/clear', tag: INT01, value: trigger },
  { test: re(`${GROUP}/select$`), selected: '/composition/selectedgroup/select', tag: INT01, value: trigger },
  { test: re('(?:/decks/\\d+|/selecteddeck)/select$'), selected: '/composition/selecteddeck/select', tag: INT01, value: trigger },
  {
    test: re(
      '(?:/composition/(?:connectnextcolumn|connectprevcolumn|disconnectall)' +
        `|${GROUP}/(?:connectnextcolumn|connectprevcolumn|disconnectlayers|clear)` +
        `|${LAYER}/(?:connectnextclip|connectprevclip)` +
        '|tempocontroller/(?:resync|tempotap|tempoinc|tempodec|tempopush|tempopull|tempodividetwo|tempomultiplytwo|pause))$',
    ),
    selected: null,
    tag: INT01,
    value: trigger,
  },
  { test: re('/dashboard/link\\d+$'), selected: null, tag: F01, value: () => unit(0) },
  { test: re('transport/controls/playdirection$'), selected: '/composition/selectedclip/transport/controls/playdirection', tag: 'Int (index)', value: () => index(2, 0) },
  { test: re('transport/controls/(play|pause|restart)$'), selected: (m) => `/composition/selectedclip/transport/controls/${m[1]}`, tag: INT01, value: trigger },
  {
    test: re(`(?:${ANY_TARGET}/bypassed|(?:${LAYER}|${GROUP})/solo|transport/controls/loop|video/effects/${NAME}/bypassed)$`),
    selected: null,
    tag: TOGGLE,
    value: toggle,
  },
  { test: re('mixer/blendmode(?:/|$)'), selected: null, tag: 'Int (blend mode index)', value: () => index(40, 0) },
  { test: re('crossfader/behaviour$'), selected: null, tag: 'Int (behaviour index)', value: () => index(8, 0) },
  { test: re('autopilot(?:/|$)'), selected: null, tag: 'Int (autopilot action index)', value: () => index(8, 0) },
  { test: re('/name$'), selected: null, tag: 'String', value: text },
  { test: re('/connected$'), selected: null, tag: 'Int 0 or 1 (feedback)', value: toggle },
  { test: re('transform/(?:effect/)?(?:positionx|positiony)$'), selected: SEL, tag: 'Float 0.0 - 1.0 (range -16384.0 - 16384.0)', value: () => range(-16384, 16384, 0, ' px') },
  { test: re('transform/(?:effect/)?(?:anchorx|anchory|anchorz)$'), selected: SEL, tag: 'Float 0.0 - 1.0 (range -8192.0 - 8192.0)', value: () => range(-8192, 8192, 0, ' px') },
  { test: re('transform/(?:effect/)?(?:scale|scalew|scaleh|scalex|scaley)$'), selected: SEL, tag: 'Float 0.0 - 1.0 (range 0.0 - 1000.0)', value: () => range(0, 1000, 100, ' %') },
  { test: re('transform/(?:effect/)?(?:rotationx|rotationy|rotationz)$'), selected: SEL, tag: DEG_TAG, value: () => range(-180, 180, 0, '°') },
  { test: re('screenlayertransform/opacity$'), selected: SEL, tag: F01, value: () => unit(1) },
  { test: re(`${CLIP}/video/(?:resize/)?width$`), selected: '/composition/selectedclip/video/width', tag: WIDE_TAG, value: () => range(0, 16384, 1920, ' px') },
  { test: re(`${CLIP}/video/(?:resize/)?height$`), selected: '/composition/selectedclip/video/height', tag: WIDE_TAG, value: () => range(0, 16384, 1080, ' px') },
  { test: re(`${CLIP}/video/opacity$`), selected: '/composition/selectedclip/video/opacity', tag: F01, value: () => unit(1) },
  { test: re('transport/position$'), selected: '/composition/selectedclip/transport/position', tag: F01, value: () => unit(0) },
  { test: re('(?:transport/controls/speed|transport/position/behaviour/speed)$'), selected: '/composition/selectedclip/transport/controls/speed', tag: SPEED_TAG, value: speed },
  { test: re('transport/controls/duration$'), selected: null, tag: 'Float 0.0 - 1.0 (range 0.0 - 3600.0)', value: () => range(0, 3600, 20, ' s') },
  { test: re('transport/controls/cuepoint(?:/|$)'), selected: null, tag: F01, value: () => unit(0) },
  {
    test: re('(?:transport/cuepoints/setparams/set\\d+|transport/cuepoints/jumpparams/jump\\d+|transport/position/behaviour/(?:dividetwo|multiplytwo))$'),
    selected: null,
    tag: 'Int 0 or 1 (trigger)',
    value: trigger,
  },
  { test: re('transport/position/behaviour/playdirection$'), selected: null, tag: 'Int (index)', value: () => index(2, 0) },
  { test: re('transport/position/behaviour/(?:playmode|playmodeaway|syncmode)$'), selected: null, tag: 'Int (index)', value: () => index(8, 0) },
  { test: re(`${ANY_TARGET}/audio/volume$`), selected: SEL, tag: DB_TAG, value: () => range(-192, 0, 0, ' dB') },
  { test: re(`${ANY_TARGET}/audio/pan$`), selected: '/composition/selectedclip/audio/pan', tag: PAN_TAG, value: () => unit(0.5) },
  { test: re(`${LAYER}/video/opacity$`), selected: '/composition/selectedlayer/video/opacity', tag: F01, value: () => unit(1) },
  { test: re(`${GROUP}/video/opacity$`), selected: '/composition/selectedgroup/video/opacity', tag: F01, value: () => unit(1) },
  { test: re(`${LAYER}/master$`), selected: '/composition/selectedlayer/master', tag: F01, value: () => unit(1) },
  { test: re(`${GROUP}/master$`), selected: '/composition/selectedgroup/master', tag: F01, value: () => unit(1) },
  { test: re(`${LAYER}/speed$`), selected: '/composition/selectedlayer/speed', tag: SPEED_TAG, value: speed },
  { test: re(`${GROUP}/speed$`), selected: '/composition/selectedgroup/speed', tag: SPEED_TAG, value: speed },
  { test: re(`${GROUP}/video/(?:resize/)?width$`), selected: null, tag: WIDE_TAG, value: () => range(0, 16384, 1920, ' px') },
  { test: re(`${GROUP}/video/(?:resize/)?height$`), selected: null, tag: WIDE_TAG, value: () => range(0, 16384, 1080, ' px') },
  { test: re(`${LAYER}/transition/duration$`), selected: '/composition/selectedlayer/transition/duration', tag: SPEED_TAG, value: () => range(0, 10, 1, ' s') },
  { test: re('/composition/video/opacity$'), selected: null, tag: F01, value: () => unit(1) },
  { test: re('/composition/audio/volume$'), selected: null, tag: DB_TAG, value: () => range(-192, 0, 0, ' dB') },
  { test: re('/composition/audio/pan$'), selected: null, tag: PAN_TAG, value: () => unit(0.5) },
  { test: re('/composition/(?:master|opacity)$'), selected: null, tag: F01, value: () => unit(1) },
  { test: re('/composition/speed$'), selected: null, tag: SPEED_TAG, value: speed },
  { test: re('tempocontroller/tempo$'), selected: null, tag: 'Float (BPM — sent as 0–1 of 20–500)', value: tempo },
  { test: re('tempocontroller/metronome$'), selected: null, tag: TOGGLE, value: toggle },
  { test: re('crossfader/phase$'), selected: null, tag: F01, value: () => unit(0.5) },
  { test: re(`(?:/composition/recorder/record|${LAYER}/smpte[12]quickselect)$`), selected: null, tag: TOGGLE, value: toggle },
  { test: re(`video/effects/${NAME}/opacity$`), selected: null, tag: F01, value: () => unit(1) },
  {
    test: re(`(?:/effects/${NAME}/effect/${NAME}(?:/${NAME})*|video/effects/${NAME}/${NAME}(?:/${NAME})*)$`),
    selected: null,
    tag: (m) => (DEGREE_WORDS.has(lastWord(m.input ?? '')) ? DEG_TAG : F01),
    value: (m) => (DEGREE_WORDS.has(lastWord(m.input ?? '')) ? range(-180, 180, 0, '°') : unit(0.5)),
  },
];

function lastWord(address: string): string {
  return address.slice(address.lastIndexOf('/') + 1);
}

const NO_SPEC: OscAddressSpec = Object.freeze({ selected: null, tag: null, value: null });

/** The value spec of any address; never fails (no match, or no text, gives all parts null). */
export function oscAddressSpec(address: unknown): OscAddressSpec {
  if (typeof address !== 'string' || address === '') return { ...NO_SPEC };
  const lower = address.toLowerCase();
  for (const rule of RULES) {
    const match = lower.match(rule.test);
    if (!match) continue;
    let selected: string | null;
    if (rule.selected === SEL) selected = selectedForm(lower);
    else if (typeof rule.selected === 'function') selected = rule.selected(match);
    else selected = rule.selected;
    const tag = typeof rule.tag === 'function' ? rule.tag(match) : rule.tag;
    return { selected, tag, value: rule.value(match) };
  }
  return { ...NO_SPEC };
}

export function isFloatAddress(address: unknown): boolean {
  try {
    return oscAddressSpec(address).value?.kind === 'float';
  } catch {
    return false;
  }
}

const SPEED_EXPONENT = Math.log10(4);

function clamp01(n: number): number {
  return Math.min(1, Math.max(0, n));
}

/** The number Resolume is sent for a value in the unit its oscAddressSpec gives. */
export function toNormalized(spec: OscValueSpec | null | undefined, value: number): number {
  if (!spec || !spec.norm) return value;
  let n: number;
  if (spec.curve === 'speed') {
    n = value > 0 ? 0.25 * Math.pow(value, SPEED_EXPONENT) : 0;
  } else {
    const min = spec.min ?? 0;
    const max = spec.max ?? 1;
    n = (value - min) / (max === min ? 1 : max - min);
  }
  if (Number.isNaN(n)) n = 0;
  return Math.round(clamp01(n) * 1e6) / 1e6;
}

/** A value Resolume reports as 0..1, in the unit its oscAddressSpec gives. */
export function fromNormalized(spec: OscValueSpec | null | undefined, normalized: unknown): number {
  let n = Number(normalized);
  if (!Number.isFinite(n)) n = 0;
  n = clamp01(n);
  if (!spec || !spec.norm) return Number(normalized);
  const min = spec.min ?? 0;
  const max = spec.max ?? 1;
  if (spec.curve === 'speed') {
    const v = Math.pow(4 * n, Math.log(10) / Math.log(4));
    return Math.min(max, Math.max(min, v));
  }
  return min + n * (max - min);
}
