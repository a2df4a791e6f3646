import { describe, expect, it } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { installStoreWiring, ltcCompensation, type WiringBridge } from './storeWiring';

type State = { ltc: { delayMs: number; videoMs: number }; zoom: number };

function wired(present: boolean) {
  const store = createStore<State>(() => ({ ltc: { delayMs: 0, videoMs: 0 }, zoom: 1 }));
  const calls: string[] = [];
  const cueHandlers: Array<(payload: unknown) => void> = [];
  const bridge: WiringBridge = {
    whenReady: async () => present,
    ltcSetComp: async (ms) => void calls.push(`ltc_set_comp ${ms}`),
    onClockCues: async (handler) => void cueHandlers.push(handler),
  };
  const mirrored: unknown[] = [];
  installStoreWiring({
    store,
    bridge,
    pushOscLog: () => {},
    pushNative: async () => void calls.push('push'),
    mirrorNative: (report) => {
      mirrored.push(report);
      throw new Error('a faulty report listener');
    },
    target: null,
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const setLtc = (delayMs: number, videoMs: number) => store.setState({ ltc: { delayMs, videoMs } });
  return { store, calls, cueHandlers, mirrored, settle, setLtc };
}

describe('store wiring', () => {
  it('sends the LTC compensation only when the clamped value changes', async () => {
    const w = wired(true);
    await w.settle();
    expect(w.calls).toEqual(['push', 'ltc_set_comp 0']);
    w.calls.length = 0;
    w.setLtc(4000, 2000);
    w.setLtc(4000, 1500); // 5500, clamped to the same 5000
    w.setLtc(4000, 500);
    w.store.setState({ zoom: 2 });
    expect(w.calls).toEqual(['ltc_set_comp 5000', 'ltc_set_comp 4500']);
  });

  it('in a plain browser pushes nothing at load; later delay changes still go to the bridge', async () => {
    const w = wired(false);
    await w.settle();
    expect(w.calls).toEqual([]);
    w.setLtc(-7000, 0);
    expect(w.calls).toEqual(['ltc_set_comp -5000']);
  });

  it('hands every cue report to the store and survives a failing one', async () => {
    const w = wired(true);
    await w.settle();
    for (const handler of w.cueHandlers) handler({ ids: ['c1'] });
    for (const handler of w.cueHandlers) handler({ ids: ['c2'] });
    expect(w.mirrored).toEqual([{ ids: ['c1'] }, { ids: ['c2'] }]);
  });

  it.each([
    [{ delayMs: 40, videoMs: Number.NaN }, 40],
    [{ delayMs: 'x' as unknown as number, videoMs: 20 }, 20],
    [null, 0],
  ])('compensation of %o is %d', (ltc, ms) => {
    expect(ltcCompensation(ltc)).toBe(ms);
  });
});
