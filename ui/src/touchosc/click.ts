// A click on a control of the panel gives the selected cue what that control does in Resolume.

import { fromNormalized, oscAddressSpec } from '../catalogue/addressSpec';
import { t } from '../i18n';
import { entryOf } from '../model/maps';
import type { CueMessage, CueMode, OscArg } from '../model/types';
import { useStore } from '../store/useStore';
import { matchLayout, targetsOf } from './match';
import { setHint, useTouchOsc } from './state';
import type { ControlTarget, LayoutNode, PanelPickHook } from './types';

export type ClickResult =
  | { ok: true; address: string; more: number }
  | { ok: false; reason: 'inert' | 'notMapped' | 'needAuto' | 'needCue' | 'cycleOnly' };

interface Setting {
  address: string;
  mode: CueMode;
  args: OscArg[];
  upArgs?: OscArg[];
}

const round4 = (v: number): number => Math.round(v * 1e4) / 1e4;

/** The cue setting a target gives, or null for a control that only steps through options. */
export function settingOf(target: ControlTarget, value?: number): Setting | null {
  const address = target.address;
  switch (target.kind) {
    case 'set':
      return { address, mode: 'trigger', args: [{ type: 'int', value: Math.round(target.value) }] };
    case 'hold':
      return {
        address,
        mode: 'hold',
        args: [{ type: 'int', value: target.down }],
        upArgs: [{ type: 'int', value: target.up }],
      };
    case 'cycle':
      return null;
    default:
      break;
  }
  if (target.kind === 'range' || (target.kind === 'osc' && value !== undefined)) {
    const v = Math.min(1, Math.max(0, value === undefined || !Number.isFinite(value) ? 1 : value));
    const spec = oscAddressSpec(address).value;
    const unit = spec && spec.kind !== 'int' ? fromNormalized(spec, v) : v;
    return { address, mode: 'float', args: [{ type: 'float', value: round4(unit) }] };
  }
  return { address, mode: 'trigger', args: [{ type: 'int', value: 1 }] };
}

/** What a click needs of the tablet module: its clock and the cue lights' pick hook. */
export interface ClickContext {
  now: number;
  onPick: PanelPickHook | null;
}

/** Gives the selected cue the action of a control; `value` (0..1) comes from the pointer on faders. */
export function clickControl(node: LayoutNode, value: number | undefined, context: ClickContext): ClickResult {
  const { now, onPick } = context;
  const hint = (text: string, ok: boolean) => setHint(text, ok, now);
  useTouchOsc.setState({ picked: { id: node.id, at: now } });
  if (!node.interactive) return { ok: false, reason: 'inert' };
  const tosc = useTouchOsc.getState();
  const match = tosc.layout ? matchLayout(tosc.layout, tosc.map) : { base: 0 as const, device: '', hits: 0 };
  const targets = targetsOf(node, tosc.map, match);
  if (targets.length === 0) {
    hint(t('touchosc.notMapped'), false);
    return { ok: false, reason: 'notMapped' };
  }
  onPick?.(targets);

  const state = useStore.getState();
  if (!state.autoTrigger) {
    hint(t('touchosc.needAuto'), false);
    return { ok: false, reason: 'needAuto' };
  }
  const cue = entryOf(state.cues, state.selectedCueId);
  if (!cue) {
    hint(t('touchosc.needCue'), false);
    return { ok: false, reason: 'needCue' };
  }

  const usable = targets.map((target) => settingOf(target, value)).filter((s): s is Setting => s !== null);
  if (usable.length === 0) {
    hint(t('touchosc.cycleOnly'), false);
    return { ok: false, reason: 'cycleOnly' };
  }
  const [first, ...rest] = usable;
  const more: CueMessage[] =
    first.mode === 'trigger' ? rest.filter((s) => s.mode === 'trigger').map((s) => ({ address: s.address, args: s.args })) : [];
  state.updateCue(cue.id, {
    oscAddress: first.address,
    protocol: 'OSC',
    mode: first.mode,
    args: first.args,
    ...(first.upArgs ? { upArgs: first.upArgs } : {}),
    more,
  });
  useStore.setState({ _lastLearnAt: now });
  state._pushOscLog(
    '⊕',
    t('touchosc.logAssigned', { control: node.name || node.type, address: first.address, n: more.length, name: cue.name }),
  );
  hint(t('touchosc.assigned', { name: cue.name, n: 1 + more.length }), true);
  return { ok: true, address: first.address, more: more.length };
}
