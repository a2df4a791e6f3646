// Reading a TouchOSC layout: the XML the back end unpacks from a .tosc file becomes a flat list
// of nodes with absolute positions, the pages they sit on, their MIDI and OSC messages and how
// many MIDI receivers can light up. The file is the user's: ids and names are kept as data only.

import type { Layout, LayoutMidi, LayoutMidiKind, LayoutNode, LayoutOsc, LayoutPager, PagePath } from './types';

/** The few element features the reader uses; the page's DOM elements have them. */
export interface XmlEl {
  readonly tagName: string;
  readonly children: ArrayLike<XmlEl>;
  readonly textContent: string | null;
  getAttribute(name: string): string | null;
}

export interface XmlDoc {
  readonly documentElement: XmlEl | null;
  getElementsByTagName(name: string): ArrayLike<unknown>;
}

export type XmlParse = (text: string) => XmlDoc;

const pageParse: XmlParse = (text) => new DOMParser().parseFromString(text, 'application/xml') as unknown as XmlDoc;

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

type PropValue = Rect | Rgba | boolean | number | string;

const NON_INTERACTIVE = new Set(['GROUP', 'PAGER', 'GRID', 'LABEL', 'BOX', 'TEXT']);

function kids(el: XmlEl, name?: string): XmlEl[] {
  const out: XmlEl[] = [];
  for (let i = 0; i < el.children.length; i += 1) {
    const child = el.children[i];
    if (!name || child.tagName === name) out.push(child);
  }
  return out;
}

function kid(el: XmlEl | undefined, name: string): XmlEl | undefined {
  if (!el) return undefined;
  for (let i = 0; i < el.children.length; i += 1) {
    if (el.children[i].tagName === name) return el.children[i];
  }
  return undefined;
}

const textOf = (el: XmlEl | undefined): string => (el ? (el.textContent ?? '').trim() : '');

function num(text: string, fallback = 0): number {
  if (text === '') return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
}

const childNum = (el: XmlEl | undefined, name: string, fallback = 0): number => num(textOf(kid(el, name)), fallback);

/** The node's properties by key; a Map, since the keys are the file's. */
function properties(node: XmlEl): Map<string, PropValue> {
  const props = new Map<string, PropValue>();
  for (const prop of kids(kid(node, 'properties') ?? node, 'property')) {
    const key = textOf(kid(prop, 'key'));
    const value = kid(prop, 'value');
    const type = (prop.getAttribute('type') ?? '').toLowerCase();
    if (type === 'r') {
      props.set(key, {
        x: childNum(value, 'x'),
        y: childNum(value, 'y'),
        w: childNum(value, 'w'),
        h: childNum(value, 'h'),
      });
    } else if (type === 'c') {
      props.set(key, {
        r: childNum(value, 'r'),
        g: childNum(value, 'g'),
        b: childNum(value, 'b'),
        a: childNum(value, 'a', 1),
      });
    } else if (type === 'b') {
      const v = textOf(value).toLowerCase();
      props.set(key, v === '1' || v === 'true');
    } else if (type === 'i' || type === 'f') {
      props.set(key, num(textOf(value)));
    } else {
      props.set(key, value ? (value.textContent ?? '') : '');
    }
  }
  return props;
}

/** The node's values: key -> default text. */
function values(node: XmlEl): Map<string, string> {
  const out = new Map<string, string>();
  const list = kid(node, 'values');
  if (!list) return out;
  for (const value of kids(list, 'value')) out.set(textOf(kid(value, 'key')), textOf(kid(value, 'default')));
  return out;
}

const entries = (node: XmlEl, kind: 'midi' | 'osc'): XmlEl[] => {
  const messages = kid(node, 'messages');
  return messages ? kids(messages, kind) : [];
};

const MIDI_KINDS: Record<string, LayoutMidiKind> = {
  NOTE_ON: 'note',
  CONTROLCHANGE: 'cc',
  CONTROL_CHANGE: 'cc',
  PROGRAMCHANGE: 'pc',
  PROGRAM_CHANGE: 'pc',
  PITCHBEND: 'pb',
  PITCH_BEND: 'pb',
};

function midiOf(node: XmlEl): LayoutMidi[] {
  const out: LayoutMidi[] = [];
  for (const entry of entries(node, 'midi')) {
    if (textOf(kid(entry, 'enabled')) === '0' || textOf(kid(entry, 'send')) === '0') continue;
    const message = kid(entry, 'message') ?? entry;
    const type = textOf(kid(message, 'type')).toUpperCase().replace(/\s+/g, '_');
    const kind = Object.prototype.hasOwnProperty.call(MIDI_KINDS, type) ? MIDI_KINDS[type] : undefined;
    if (!kind) continue;
    const second = kids(kid(entry, 'values') ?? entry, 'value')[1];
    out.push({
      kind,
      ch: childNum(message, 'channel'),
      num: childNum(message, 'data1'),
      data2: childNum(message, 'data2'),
      idx: kid(entry, 'values') !== undefined && textOf(kid(second, 'type')).toUpperCase() === 'INDEX',
      fromGrid: false,
    });
  }
  return out;
}

/** MIDI messages the tablet receives on channels 9 to 16: pads that can be lit. */
function lightReceivers(node: XmlEl): number {
  let n = 0;
  for (const entry of entries(node, 'midi')) {
    if (textOf(kid(entry, 'enabled')) === '0') continue;
    if (textOf(kid(entry, 'receive')) !== '1' || textOf(kid(entry, 'send')) === '1') continue;
    if (childNum(kid(entry, 'message') ?? entry, 'channel', -1) >= 8) n += 1;
  }
  return n;
}

function oscOf(node: XmlEl): LayoutOsc[] {
  const out: LayoutOsc[] = [];
  for (const entry of entries(node, 'osc')) {
    if (textOf(kid(entry, 'enabled')) === '0' || textOf(kid(entry, 'send')) === '0') continue;
    let path = '';
    let exact = true;
    for (const part of kids(kid(entry, 'path') ?? entry, 'partial')) {
      const type = textOf(kid(part, 'type')).toUpperCase();
      const value = textOf(kid(part, 'value'));
      if (type === 'CONSTANT' || type === '') {
        path += value;
      } else {
        path += `{${value || type.toLowerCase()}}`;
        exact = false;
      }
    }
    const args = kids(kid(entry, 'arguments') ?? entry, 'partial').map((part) => ({
      type: textOf(kid(part, 'type')).toUpperCase(),
      conv: textOf(kid(part, 'conversion')).toUpperCase(),
      value: textOf(kid(part, 'value')),
    }));
    if (path !== '') out.push({ path, exact, args });
  }
  return out;
}

const isRect = (v: PropValue | undefined): v is Rect => typeof v === 'object' && v !== null && 'w' in v;
const isRgba = (v: PropValue | undefined): v is Rgba => typeof v === 'object' && v !== null && 'r' in v;
const numProp = (v: PropValue | undefined, fallback: number): number => (typeof v === 'number' ? v : fallback);
const textProp = (v: PropValue | undefined): string => (typeof v === 'string' ? v : '');

const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));

function css(c: Rgba | undefined): string {
  if (!c) return '';
  const ch = (v: number) => Math.round(clamp01(v) * 255);
  return `rgba(${ch(c.r)}, ${ch(c.g)}, ${ch(c.b)}, ${clamp01(c.a)})`;
}

function nodesUnder(el: XmlEl): XmlEl[] {
  return kids(kid(el, 'children') ?? el, 'node');
}

/** Parses a layout's XML; throws "xml" for text that is not XML, "no node" without a root node. */
export function parseLayout(xml: string, parse: XmlParse = pageParse): Layout {
  let doc: XmlDoc;
  try {
    doc = parse(xml);
  } catch {
    throw new Error('xml');
  }
  if (doc.getElementsByTagName('parsererror').length > 0) throw new Error('xml');
  const top = doc.documentElement;
  if (!top) throw new Error('no node');
  const root = top.tagName === 'node' ? top : kid(top, 'node');
  if (!root) throw new Error('no node');

  const nodes: LayoutNode[] = [];
  const pagers: LayoutPager[] = [];
  let lights = 0;
  let position = 0;

  interface Place {
    x: number;
    y: number;
    depth: number;
    pg: PagePath;
    grid?: { midi: LayoutMidi[]; index: number };
  }

  const walk = (el: XmlEl, at: Place): void => {
    const props = properties(el);
    if (props.get('visible') === false) return;
    const index = position;
    position += 1;
    lights += lightReceivers(el);
    const frame = props.get('frame');
    const rect: Rect = isRect(frame) ? frame : { x: 0, y: 0, w: 0, h: 0 };
    const x = at.depth === 0 ? 0 : at.x + rect.x;
    const y = at.depth === 0 ? 0 : at.y + rect.y;
    const type = (el.getAttribute('type') ?? '').toUpperCase();
    const id = el.getAttribute('ID') ?? `n${index}`;
    const vals = values(el);

    let midi = midiOf(el);
    const grid = at.grid;
    if (grid) {
      if (midi.length === 0 && grid.midi.length > 0) {
        midi = grid.midi.map((m) => ({ ...m, num: m.num + grid.index, fromGrid: true }));
      } else {
        midi = midi.map((m) => (m.idx ? { ...m, num: m.num + grid.index } : m));
      }
    }
    const osc = oscOf(el);
    const color = props.get('color');
    const rgba = isRgba(color) ? color : undefined;
    const textColor = props.get('textColor');
    const valueText = vals.get('text') ?? '';
    const x0 = vals.get('x');
    nodes.push({
      id,
      type,
      name: textProp(props.get('name')),
      x,
      y,
      w: rect.w,
      h: rect.h,
      depth: at.depth,
      pg: at.pg,
      color: css(rgba),
      alpha: rgba ? clamp01(rgba.a) : 0,
      textColor: css(isRgba(textColor) ? textColor : undefined),
      text: valueText !== '' ? valueText : textProp(props.get('text')),
      textSize: numProp(props.get('textSize'), 0),
      align: numProp(props.get('textAlignH'), 2),
      bg: props.get('background') !== false,
      outline: props.get('outline') === true,
      radius: numProp(props.get('cornerRadius'), 0),
      round: props.get('shape') === 2,
      orient: numProp(props.get('orientation'), 0),
      x0: x0 === undefined || x0 === '' ? NaN : num(x0, NaN),
      interactive: !NON_INTERACTIVE.has(type) && (midi.length > 0 || osc.length > 0),
      midi,
      osc,
    });

    const children = nodesUnder(el);
    const inner = { x, y, depth: at.depth + 1 };
    if (type === 'PAGER') {
      const tabbar = props.get('tabbar');
      pagers.push({
        id,
        x,
        y,
        w: rect.w,
        tabH: tabbar === false ? 0 : numProp(props.get('tabbarSize'), 0),
        pg: at.pg,
        pages: children.map((page, i) => {
          const pp = properties(page);
          return {
            id: page.getAttribute('ID') ?? `p${i}`,
            name: textProp(pp.get('tabLabel')) || textProp(pp.get('name')) || String(i + 1),
          };
        }),
      });
      children.forEach((page, i) => walk(page, { ...inner, pg: [...at.pg, [id, i]] }));
    } else if (type === 'GRID') {
      const template = midiOf(el);
      children.forEach((child, i) => walk(child, { ...inner, pg: at.pg, grid: { midi: template, index: i } }));
    } else {
      for (const child of children) walk(child, { ...inner, pg: at.pg });
    }
  };

  walk(root, { x: 0, y: 0, depth: 0, pg: [] });

  const rootFrame = properties(root).get('frame');
  let w = isRect(rootFrame) ? rootFrame.w : 0;
  let h = isRect(rootFrame) ? rootFrame.h : 0;
  if (!(w > 0) || !(h > 0)) {
    w = 0;
    h = 0;
    for (const node of nodes) {
      w = Math.max(w, node.x + node.w);
      h = Math.max(h, node.y + node.h);
    }
  }
  return {
    w: Math.max(1, w),
    h: Math.max(1, h),
    nodes,
    pagers,
    name: nodes.length > 0 ? nodes[0].name : '',
    lights,
  };
}

/** Whether a node sits on the pages shown (a pager not in `pages` shows its first page). */
export function onPage(node: { pg: PagePath }, pages: ReadonlyMap<string, number>): boolean {
  return node.pg.every(([pager, index]) => (pages.get(pager) ?? 0) === index);
}
