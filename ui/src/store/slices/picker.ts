// The OSC address picker and auto-assign: a cue learns its Resolume address from Resolume's
// own echo of the control the user touches. The picker lists what arrives once a short
// background window has passed and assigns the address the user picks with its value;
// auto-assign gives the selected trigger or hold cue the clip, column or deck the user clicks
// while the show is stopped. The incoming messages come from the main window's OSC listener.

import { isFloatAddress } from '../../catalogue';
import { autoLearnReady } from '../../model/helpers';
import { copyMap, emptyMap, entryOf } from '../../model/maps';
import { say } from '../../model/texts';
import type { ClipMap, CueId, OscArg } from '../../model/types';
import {
  autoAssignHears,
  isClickAddress,
  isRelease,
  pickedValue,
  pickerClock,
  pickerNow,
  SeenRecorder,
} from '../../picker';
import type { GetState, SetState, Store } from '../types';

/** Two clicks closer than this are one gesture (Resolume echoes some controls twice). */
export const ASSIGN_DEBOUNCE_MS = 250;
export const NO_CUE_NUDGE_MS = 4000;
export const FLOAT_HINT_MS = 5000;

export interface PickerActions {
  /** Opens the picker for a cue (default: the selected cue). */
  openOscPicker(cueId?: CueId | null): void;
  closeOscPicker(): void;
  /** Forgets what was heard and starts a new background window. */
  clearOscSeen(): void;
  /** Assigns a listed address with the value last heard for it, then closes the picker. */
  pickOscAddress(address: string | null | undefined): void;
  _assignOscAddress(cueId: CueId, address: string, value?: number | null): void;
  /** One incoming OSC message ("osc-in"): the picker's list, or auto-assign. */
  recordIncomingOsc(address: unknown, args: unknown): void;
  disarmOscLearn(): void;
}

const PRESS: OscArg[] = [{ type: 'int', value: 1 }];

/** Whether a throttled line or assignment stamped at last (0: never) may happen again at now. */
function due(last: number, now: number, gap: number): boolean {
  return last === 0 || now - last >= gap;
}

/** The clock is stopped and LTC is not driving it: Resolume's echoes are the user's clicks. */
function showStopped(state: Store): boolean {
  return !state.running && !state.ltc.reading;
}

export function createPickerActions(set: SetState, get: GetState): PickerActions {
  const recorder = new SeenRecorder(pickerClock, (copy) => {
    if (get().oscPickerOpen) set({ oscSeen: copy });
  });

  const hearInPicker = (address: string, args: unknown[]): void => {
    recorder.hear(address, args, pickerNow(), get().oscPickerOpenedAt);
  };

  const autoAssign = (address: string, args: unknown[]): void => {
    const state = get();
    const now = pickerNow();
    const cue = entryOf(state.cues, state.selectedCueId);
    if (!cue) {
      if (address.toLowerCase().startsWith('/composition') && due(state._noCueNudgeAt, now, NO_CUE_NUDGE_MS)) {
        set({ _noCueNudgeAt: now });
        state._pushOscLog('!', say('store.noCueSelected'));
      }
      return;
    }
    if (!autoAssignHears(address)) return;
    const mode = cue.mode ?? 'trigger';
    if (mode === 'trigger' || mode === 'hold') {
      if (!isClickAddress(address) || isRelease(args)) return;
      if (address === cue.oscAddress || !due(state._lastLearnAt, now, ASSIGN_DEBOUNCE_MS)) return;
      set({ _lastLearnAt: now });
      state.updateCue(cue.id, { oscAddress: address, protocol: 'OSC', args: PRESS.map((a) => ({ ...a })) });
      state._pushOscLog('⊕', say('store.assignedAddress', { address, name: cue.name }));
    } else if (mode === 'float' && isFloatAddress(address) && due(state._floatHintAt, now, FLOAT_HINT_MS)) {
      set({ _floatHintAt: now });
      state._pushOscLog('·', say('store.floatUseLearn'));
    }
  };

  return {
    openOscPicker: (cueId) => {
      const state = get();
      const id = cueId ?? state.selectedCueId;
      const cue = entryOf(state.cues, id);
      if (!cue) return;
      recorder.reset();
      set({
        oscPickerOpen: true,
        oscPickerForCue: cue.id,
        oscSeen: emptyMap(),
        oscPickerOpenedAt: pickerNow(),
        oscLearnArmed: false,
        oscLearnTarget: null,
      });
      get()._pushOscLog('◉', say('store.pickerOpened', { name: cue.name }));
    },

    closeOscPicker: () => {
      recorder.cancel();
      set({ oscPickerOpen: false, oscPickerForCue: null });
    },

    clearOscSeen: () => {
      recorder.reset();
      set({ oscSeen: emptyMap(), oscPickerOpenedAt: pickerNow() });
      get()._pushOscLog('·', say('store.pickerCleared'));
    },

    pickOscAddress: (address) => {
      const cueId = get().oscPickerForCue;
      if (cueId && typeof address === 'string' && address !== '') {
        get()._assignOscAddress(cueId, address, recorder.valueOf(address));
      }
      get().closeOscPicker();
    },

    _assignOscAddress: (cueId, address, value) => {
      const state = get();
      const cue = entryOf(state.cues, cueId);
      if (!cue || typeof address !== 'string' || address === '') return;
      const picked = pickedValue(address, value);
      state.updateCue(cueId, { oscAddress: address, protocol: 'OSC', args: picked.args });
      if (picked.float) {
        // The curve becomes flat at the picked value: what the user heard is what plays.
        const clips = get().clips;
        let next: ClipMap | null = null;
        for (const clip of Object.values(clips)) {
          if (clip.cueId !== cueId || !Array.isArray(clip.keyframes) || clip.keyframes.length === 0) continue;
          next ??= copyMap(clips);
          next[clip.id] = { ...clip, keyframes: clip.keyframes.map((p) => ({ ...p, v: picked.value })) };
        }
        if (next) set({ clips: next, dirty: true });
      }
      get()._pushOscLog(
        '⊕',
        say('store.assignedValue', { address, value: picked.value, unit: picked.unit, name: cue.name }),
      );
    },

    recordIncomingOsc: (address, args) => {
      const state = get();
      if (typeof address !== 'string' || address === '' || !autoLearnReady(state)) return;
      const list = Array.isArray(args) ? args : [];
      if (state.oscPickerOpen && entryOf(state.cues, state.oscPickerForCue)) {
        hearInPicker(address, list);
        return;
      }
      if (showStopped(state)) autoAssign(address, list);
    },

    disarmOscLearn: () => {
      const wasArmed = get().oscLearnArmed;
      set({ oscLearnArmed: false, oscLearnTarget: null });
      if (wasArmed) get()._pushOscLog('·', say('store.learnCancelled'));
    },
  };
}
