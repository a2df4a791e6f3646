// Which device of Resolume's MIDI map a layout is, and what each of its controls does there.
// TouchOSC writes MIDI channels 0-based while Resolume's map counts from 1; which of the two a
// layout uses is found by trying both against the map.

import { entryKey, mapSpec, type ResolumeMap } from '../midirec/resolumeMap';
import { paramLabel } from '../midirec/labels';
import type { ControlTarget, Layout, LayoutMatch, LayoutMidi, LayoutNode } from './types';

/** A port or device name as compared here: lower case, no blanks. */
export function devNormName(name: unknown): string {
  return typeof name === 'string' ? name.toLowerCase().replace(/\s+/g, '') : '';
}

/** The map key of a layout message under a channel base (see `LayoutMatch.base`). */
export function layoutMapKey(m: Pick<LayoutMidi, 'kind' | 'ch' | 'num'>, base: number): string {
  return entryKey(m.kind, base === 0 ? m.ch + 1 : m.ch, m.num);
}

function baseRule(midi: readonly LayoutMidi[]): 0 | 1 {
  return midi.some((m) => m.ch === 0) || !midi.some((m) => m.ch === 16) ? 0 : 1;
}

const matchCache = new WeakMap<Layout, { map: ResolumeMap | null; match: LayoutMatch }>();

/** The map's device the layout's messages hit most (a "touchosc" device wins a tie), and the base. */
export function matchLayout(layout: Layout, map: ResolumeMap | null): LayoutMatch {
  const cached = matchCache.get(layout);
  if (cached && cached.map === map) return cached.match;
  const match = computeMatch(layout, map);
  matchCache.set(layout, { map, match });
  return match;
}

function computeMatch(layout: Layout, map: ResolumeMap | null): LayoutMatch {
  const midi = layout.nodes.flatMap((n) => n.midi);
  if (midi.length === 0) return { base: 0, device: '', hits: 0 };
  if (!map) return { base: baseRule(midi), device: '', hits: 0 };
  let best: { score: number; match: LayoutMatch } | null = null;
  for (const base of [0, 1] as const) {
    const counts = new Map<string, number>();
    for (const m of midi) {
      for (const entry of map.byKey.get(layoutMapKey(m, base)) ?? []) {
        counts.set(entry.device, (counts.get(entry.device) ?? 0) + 1);
      }
    }
    for (const [device, hits] of counts) {
      const score = hits + (devNormName(device).includes('touchosc') ? 0.5 : 0);
      if (!best || score > best.score) best = { score, match: { base, device, hits } };
    }
  }
  return best ? best.match : { base: baseRule(midi), device: '', hits: 0 };
}

const COMPOSITION = /^\/composition\//i;

function constantNumber(node: LayoutNode['osc'][number]): number | null {
  for (const arg of node.args) {
    if (arg.type !== 'CONSTANT' || arg.value.trim() === '') continue;
    const n = Number(arg.value);
    if (Number.isFinite(n)) return n;
  }
  return null;
}

/**
 * What a control does in Resolume: the map's targets of its MIDI messages (from the matched device
 * only, when one matched), then its exact OSC paths into the composition not listed already.
 */
export function targetsOf(node: LayoutNode, map: ResolumeMap | null, match: LayoutMatch): ControlTarget[] {
  const out: ControlTarget[] = [];
  const seen = new Set<string>();
  const device = devNormName(match.device);
  if (map) {
    for (const m of node.midi) {
      for (const entry of map.byKey.get(layoutMapKey(m, match.base)) ?? []) {
        if (device && devNormName(entry.device) !== device) continue;
        const spec = mapSpec(entry);
        if (!spec) continue;
        const key = spec.address.toLowerCase();
        if (seen.has(key)) continue;
        seen.add(key);
        out.push({ ...spec, label: paramLabel(spec.address), via: 'midi' });
      }
    }
  }
  for (const osc of node.osc) {
    if (!osc.exact || !COMPOSITION.test(osc.path)) continue;
    const key = osc.path.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    const value = constantNumber(osc);
    const label = paramLabel(osc.path);
    if (value !== null) out.push({ kind: 'set', address: osc.path, dev: '', value, label, via: 'osc' });
    else out.push({ kind: 'osc', address: osc.path, dev: '', label, via: 'osc' });
  }
  return out;
}

const keyCache = new WeakMap<Layout, { base: number; byKey: Map<string, string[]> }>();

/** The ids of the layout's controls that send a message of this map key under the base. */
export function controlsForKeyIn(layout: Layout, base: number, key: string): string[] {
  let cached = keyCache.get(layout);
  if (!cached || cached.base !== base) {
    const byKey = new Map<string, string[]>();
    for (const node of layout.nodes) {
      if (!node.interactive) continue;
      for (const m of node.midi) {
        const k = layoutMapKey(m, base);
        const ids = byKey.get(k);
        if (!ids) byKey.set(k, [node.id]);
        else if (!ids.includes(node.id)) ids.push(node.id);
      }
    }
    cached = { base, byKey };
    keyCache.set(layout, cached);
  }
  return cached.byKey.get(key) ?? [];
}
