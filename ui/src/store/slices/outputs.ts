// OSC endpoints and the OSC log: the outputs cues are sent to (each paired with a row of the
// output table) and their connected marks, the inputs listened on, and the monitor's log with
// the buffer that batches its lines.

import { shortId } from '../../model/ids';
import { copyMap } from '../../model/maps';
import { say } from '../../model/texts';
import type { OscInput, OscLogEntry, OscOut } from '../../model/types';
import { storeHooks } from '../hooks';
import { validPort } from '../shared';
import type { GetState, SetState } from '../types';

const OSC_LOG_LIMIT = 80;
const OSC_LOG_FLUSH_MS = 350;

export interface OutputActions {
  addResolume(): void;
  updateResolume(id: string, patch: Partial<OscOut>): void;
  removeResolume(id: string): void;
  setResolumeConnected(id: string, on: boolean): void;
  connectResolume(id: string): void;
  addOscInput(): void;
  updateOscInput(id: string, patch: Partial<OscInput>): void;
  removeOscInput(id: string): void;

  toggleOscMonitor(): void;
  _pushOscLog(dir: string, msg: string): void;
}

export function createOutputActions(set: SetState, get: GetState): OutputActions {
  const step = (): void => get().pushHistory();

  // The log buffer between flushes.
  let logBuffer: OscLogEntry[] = [];
  let logTimer: ReturnType<typeof setTimeout> | null = null;

  return {
    addResolume: () => {
      const state = get();
      const n = state.resolumeInstances.length + 1;
      const out = { id: shortId(), name: `OSC Out ${n}`, host: '', port: 7000, connected: false };
      const resolumeInstances = [...state.resolumeInstances, out];
      const oscOutputs =
        state.oscOutputs.length < resolumeInstances.length
          ? [...state.oscOutputs, { id: out.id, name: out.name, host: '', port: 7000 }]
          : state.oscOutputs;
      set({ resolumeInstances, oscOutputs });
    },

    updateResolume: (id, patch) => {
      const state = get();
      const at = state.resolumeInstances.findIndex((o) => o.id === id);
      if (at < 0) return;
      const resolumeInstances = state.resolumeInstances.map((o) => (o.id === id ? { ...o, ...patch, id } : o));
      let oscOutputs = state.oscOutputs;
      if (('host' in patch || 'port' in patch) && at < oscOutputs.length) {
        const paired = { ...oscOutputs[at] };
        if ('host' in patch) paired.host = String(patch.host ?? '');
        if ('port' in patch) paired.port = Number(patch.port);
        oscOutputs = oscOutputs.map((row, i) => (i === at ? paired : row));
      }
      set({ resolumeInstances, oscOutputs });
    },

    removeResolume: (id) => {
      const state = get();
      const at = state.resolumeInstances.findIndex((o) => o.id === id);
      if (at < 0 || state.resolumeInstances.length <= 1) return;
      const routed = Object.values(state.cues).filter((cue) => cue.oscOutId === id);
      if (routed.length > 0) step();
      const now = get();
      let cues = now.cues;
      if (routed.length > 0) {
        cues = copyMap(now.cues);
        for (const cue of routed) cues[cue.id] = { ...cue, oscOutId: 'all' };
      }
      set({
        resolumeInstances: now.resolumeInstances.filter((o) => o.id !== id),
        oscOutputs: now.oscOutputs.filter((_, i) => i !== at),
        cues,
      });
      if (routed.length > 0) get()._pushOscLog('!', say('store.cuesRerouted', { n: routed.length }));
    },

    setResolumeConnected: (id, on) => {
      set((s) => ({
        resolumeInstances: s.resolumeInstances.map((o) => (o.id === id ? { ...o, connected: on, connecting: false } : o)),
      }));
    },

    connectResolume: (id) => {
      const out = get().resolumeInstances.find((o) => o.id === id);
      if (!out) return;
      const host = String(out.host ?? '').trim();
      if (out.connected) {
        get().setResolumeConnected(id, false);
        get()._pushOscLog('·', say('store.resolumeDisconnected', { host, port: out.port }));
        return;
      }
      if (!host || !validPort(out.port)) {
        get()._pushOscLog('!', say('store.invalidHostPortLog', { name: out.name, host, port: out.port }));
        try {
          storeHooks.showError(say('store.connectFailedTitle'), say('store.connectFailedMessage', { name: out.name }));
        } catch {
          // the log line stays
        }
        return;
      }
      get().setResolumeConnected(id, true);
      get()._pushOscLog('✓', say('store.resolumeConnected', { host, port: out.port }));
    },

    addOscInput: () => {
      const state = get();
      const n = state.oscInputs.length;
      set({ oscInputs: [...state.oscInputs, { id: shortId(), name: `OSC In ${n + 1}`, host: '0.0.0.0', port: 7001 + n }] });
    },

    updateOscInput: (id, patch) => {
      set((s) => ({ oscInputs: s.oscInputs.map((row) => (row.id === id ? { ...row, ...patch, id } : row)) }));
    },

    removeOscInput: (id) => {
      const state = get();
      if (state.oscInputs.length <= 1 || !state.oscInputs.some((row) => row.id === id)) return;
      set({ oscInputs: state.oscInputs.filter((row) => row.id !== id) });
    },

    // --- the OSC log ---

    toggleOscMonitor: () => set((s) => ({ showOscMonitor: !s.showOscMonitor })),

    _pushOscLog: (dir, msg) => {
      const state = get();
      if (!(state.showOscMonitor || state.oscLearnArmed || state.oscPickerOpen || dir === '!')) return;
      logBuffer.push({ id: shortId(), t: Date.now(), dir, msg });
      if (logBuffer.length > OSC_LOG_LIMIT) logBuffer = logBuffer.slice(-OSC_LOG_LIMIT);
      if (logTimer !== null) return;
      logTimer = setTimeout(() => {
        logTimer = null;
        const fresh = logBuffer.reverse();
        logBuffer = [];
        set((s) => ({ oscLog: [...fresh, ...s.oscLog].slice(0, OSC_LOG_LIMIT) }));
      }, OSC_LOG_FLUSH_MS);
    },
  };
}
