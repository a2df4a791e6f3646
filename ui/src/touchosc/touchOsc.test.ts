import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStore, store } from '../store/testKit';
import { doc, midi, node, prop } from './layoutFixture';
import { initialTouchOsc, useTouchOsc } from './state';
import { testXmlParse } from './testXml';
import { createTouchOsc, STORAGE_KEY, type ToscBridge, type TouchOsc } from './touchOsc';
import type { ToscPress } from './types';

const XML = doc(
  node('GROUP', {
    props: [prop('s', 'name', 'Desk')],
    children: [
      node('BUTTON', { id: 'a', messages: [midi('NOTE_ON', 0, 36)] }),
      node('BUTTON', { id: '__proto__', messages: [midi('NOTE_ON', 0, 36)] }),
      node('FADER', { id: 'f', messages: [midi('CONTROLCHANGE', 0, 7)] }),
    ],
  }),
);

const MAP_REPLY = {
  entries: [{ device: 'TouchOSC Bridge', kind: 'note', ch: 1, num: 36, path: '/composition/layers/1/clips/1/connect', node: 'ParamEvent' }],
  preset: 'Tablet',
  modified: 10,
};

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

interface Fake {
  io: ToscBridge;
  files: Map<string, { xml: string; modified: number }>;
  listen: boolean[];
  ports: string[];
  picked: string;
  midiHandler: ((payload: unknown) => void) | null;
}

function fakeBridge(): Fake {
  const fake: Fake = { io: null as unknown as ToscBridge, files: new Map(), listen: [], ports: [], picked: '', midiHandler: null };
  fake.io = {
    touchoscRead: async (path: unknown) => {
      const file = fake.files.get(String(path));
      if (!file) throw 'the layout is not UTF-8 text';
      return { path, name: String(path).split('/').pop(), modified: file.modified, xml: file.xml };
    },
    touchoscModified: async (path: unknown) => fake.files.get(String(path))?.modified ?? 0,
    touchoscPick: async () => fake.picked,
    touchoscListen: async (on: unknown) => {
      fake.listen.push(Boolean(on));
    },
    midiList: async () => ({ ports: fake.ports, open: [] }),
    resolumeMidiMap: async () => MAP_REPLY,
    onTouchOscMidi: async (handler: (payload: unknown) => void) => {
      fake.midiHandler = handler;
      return () => {
        fake.midiHandler = null;
      };
    },
  } as unknown as ToscBridge;
  return fake;
}

let fake: Fake;
let tosc: TouchOsc;
let storage: MemoryStorage;
let now = 0;

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};
const stored = () => JSON.parse(storage.getItem(STORAGE_KEY) ?? 'null') as unknown;

beforeEach(async () => {
  freshStore();
  vi.stubGlobal('DOMParser', class {
    parseFromString(text: string) {
      return testXmlParse(text);
    }
  });
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  fake = fakeBridge();
  fake.files.set('/shows/desk.tosc', { xml: XML, modified: 100 });
  tosc = createTouchOsc({ io: fake.io, now: () => now });
  useTouchOsc.setState(initialTouchOsc());
  now = 1000;
  store().setPanel('touchosc', false);
});

afterEach(async () => {
  tosc.stopTouchOsc();
  await flush();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('loadLayout and pickLayout', () => {
  it('loads a layout, remembers its path and starts listening', async () => {
    expect(await tosc.loadLayout('/shows/desk.tosc')).toBe(true);
    expect(useTouchOsc.getState()).toMatchObject({ path: '/shows/desk.tosc', name: 'desk.tosc', modified: 100, error: '' });
    expect(useTouchOsc.getState().layout?.name).toBe('Desk');
    expect(stored()).toEqual({ path: '/shows/desk.tosc' });
    await flush();
    expect(fake.listen).toEqual([true]);
  });

  it('keeps the pages shown for the same file and forgets them for another', async () => {
    fake.files.set('/shows/other.tosc', { xml: XML, modified: 5 });
    await tosc.loadLayout('/shows/desk.tosc');
    useTouchOsc.setState({ pages: new Map([['pg', 1]]) });
    await tosc.loadLayout('/shows/desk.tosc');
    expect(useTouchOsc.getState().pages.get('pg')).toBe(1);
    await tosc.loadLayout('/shows/other.tosc');
    expect(useTouchOsc.getState().pages.size).toBe(0);
  });

  it.each([
    ['the back end refuses the file', '/shows/missing.tosc', 'the layout is not UTF-8 text'],
    ['the text is not XML', '/shows/broken.tosc', 'xml'],
    ['there is no node', '/shows/empty.tosc', 'no node'],
  ])('reports an error when %s', async (_, path, error) => {
    fake.files.set('/shows/broken.tosc', { xml: '<node', modified: 1 });
    fake.files.set('/shows/empty.tosc', { xml: doc('<x/>'), modified: 1 });
    expect(await tosc.loadLayout(path)).toBe(false);
    expect(useTouchOsc.getState()).toMatchObject({ path, error, layout: null });
    expect(stored()).toBeNull();
  });

  it('keeps the loaded layout when a reload of the same file fails', async () => {
    await tosc.loadLayout('/shows/desk.tosc');
    fake.files.set('/shows/desk.tosc', { xml: '<node', modified: 101 });
    expect(await tosc.loadLayout('/shows/desk.tosc')).toBe(false);
    expect(useTouchOsc.getState()).toMatchObject({ error: 'xml', modified: 100 });
    expect(useTouchOsc.getState().layout).not.toBeNull();
  });

  it('applies only the last of two overlapping loads', async () => {
    fake.files.set('/shows/other.tosc', { xml: XML, modified: 5 });
    const first = tosc.loadLayout('/shows/desk.tosc');
    const second = tosc.loadLayout('/shows/other.tosc');
    expect(await Promise.all([first, second])).toEqual([false, true]);
    expect(useTouchOsc.getState().path).toBe('/shows/other.tosc');
  });

  it('loads the picked file and does nothing for a cancelled dialog', async () => {
    expect(await tosc.pickLayout()).toBe(false);
    expect(useTouchOsc.getState().path).toBe('');
    fake.picked = '/shows/desk.tosc';
    expect(await tosc.pickLayout()).toBe(true);
    expect(useTouchOsc.getState().path).toBe('/shows/desk.tosc');
  });
});

describe('the map', () => {
  it('keeps the stored map while nothing of it changed', () => {
    const first = tosc._setMap(MAP_REPLY);
    expect(tosc._setMap(MAP_REPLY)).toBe(first);
    expect(tosc._setMap({ ...MAP_REPLY, modified: 11 })).not.toBe(first);
    expect(tosc._setMap(null)).toBeNull();
    expect(tosc._setMap({ entries: [], error: 'no preset' })).toMatchObject({ n: 0, error: 'no preset' });
  });

  it('finds the controls of a map key under the matched device', async () => {
    await tosc.loadLayout('/shows/desk.tosc');
    tosc._setMap(MAP_REPLY);
    expect(tosc.layoutDevice()).toBe('TouchOSC Bridge');
    expect(tosc.controlsForMapKey('note:1:36')).toEqual(['a', '__proto__']);
    expect(tosc.controlsForMapKey('note:1:37')).toEqual([]);
  });
});

describe('the tablet', () => {
  const press = (kind: string, ch: number, num: number, val = 127, port = 'TouchOSC Bridge') =>
    tosc._midi({ kind, ch, num, val, port });

  it('notes presence and port, refreshing them at most every 500 ms unless the port changes', () => {
    press('on', 1, 36);
    expect(useTouchOsc.getState()).toMatchObject({ present: true, port: 'TouchOSC Bridge', lastMsgAt: 1000 });
    now = 1400;
    press('on', 1, 36);
    expect(useTouchOsc.getState().lastMsgAt).toBe(1000);
    now = 1600;
    press('on', 1, 36, 127, '');
    expect(useTouchOsc.getState()).toMatchObject({ port: 'TouchOSC Bridge', lastMsgAt: 1600 });
    now = 1700;
    press('on', 1, 36, 127, 'TouchOSC Bridge 2');
    expect(useTouchOsc.getState()).toMatchObject({ port: 'TouchOSC Bridge 2', lastMsgAt: 1700 });
  });

  it('lights the pressed controls, not again within 150 ms', async () => {
    await tosc.loadLayout('/shows/desk.tosc');
    press('on', 1, 36);
    expect([...useTouchOsc.getState().lit]).toEqual([
      ['a', 1000],
      ['__proto__', 1000],
    ]);
    now = 1100;
    press('on', 1, 36);
    expect(useTouchOsc.getState().lit.get('a')).toBe(1000);
    now = 1200;
    press('cc', 1, 7, 0);
    press('on', 1, 36);
    expect([...useTouchOsc.getState().lit]).toEqual([
      ['a', 1200],
      ['__proto__', 1200],
      ['f', 1200],
    ]);
  });

  it('hands note on and CC above 0 to the press hook', () => {
    const presses: ToscPress[] = [];
    tosc.setLightHooks(null, (p) => presses.push(p));
    press('on', 2, 36);
    press('off', 2, 36, 0);
    press('cc', 3, 7, 0);
    press('cc', 3, 7, 64);
    press('pc', 3, 7, 64);
    expect(presses).toEqual([
      { kind: 'note', ch: 2, num: 36 },
      { kind: 'cc', ch: 3, num: 7 },
    ]);
  });

  it('opens the panel by itself until the user closes it', () => {
    press('on', 1, 36);
    expect(store().panels.touchosc).toBe(true);
    tosc.setPanel(false);
    tosc.startTouchOsc();
    store().setPanel('touchosc', true);
    store().setPanel('touchosc', false);
    press('on', 1, 36);
    expect(store().panels.touchosc).toBe(false);
  });
});

describe('the refresh', () => {
  it('reloads the layout when the file time changes, and not for an unknown time', async () => {
    await tosc.loadLayout('/shows/desk.tosc');
    store().setPanel('touchosc', true);
    const read = vi.spyOn(fake.io, 'touchoscRead');
    await tosc._tick();
    expect(read).not.toHaveBeenCalled();
    fake.files.set('/shows/desk.tosc', { xml: XML.replace('Desk', 'Desk 2'), modified: 0 });
    await tosc._tick();
    expect(read).not.toHaveBeenCalled();
    fake.files.set('/shows/desk.tosc', { xml: XML.replace('Desk', 'Desk 2'), modified: 200 });
    await tosc._tick();
    expect(read).toHaveBeenCalledTimes(1);
    expect(useTouchOsc.getState()).toMatchObject({ modified: 200 });
    expect(useTouchOsc.getState().layout?.name).toBe('Desk 2');
    expect(useTouchOsc.getState().map?.preset).toBe('Tablet');
  });

  it('leaves the map and file alone while the panel is closed', async () => {
    await tosc.loadLayout('/shows/desk.tosc');
    fake.files.set('/shows/desk.tosc', { xml: XML, modified: 200 });
    await tosc._tick();
    expect(useTouchOsc.getState()).toMatchObject({ modified: 100, map: null });
  });

  it('finds the tablet among the MIDI ports, opens the panel when it appears and notes when it goes', async () => {
    fake.ports = ['Launch Pad', 'TouchOSC Bridge'];
    await tosc._tick();
    expect(useTouchOsc.getState()).toMatchObject({ present: true, port: 'TouchOSC Bridge' });
    expect(store().panels.touchosc).toBe(true);
    fake.ports = ['Launch Pad'];
    await tosc._tick();
    expect(useTouchOsc.getState().present).toBe(false);
  });

  it('takes the port of the matched device when it has no "touchosc" in its name', async () => {
    await tosc.loadLayout('/shows/desk.tosc');
    tosc._setMap({ ...MAP_REPLY, entries: [{ ...MAP_REPLY.entries[0], device: 'iPad Net' }] });
    fake.ports = ['Launch Pad', 'Network iPad Net'];
    await tosc._tick();
    expect(useTouchOsc.getState()).toMatchObject({ present: true, port: 'Network iPad Net' });
  });
});

describe('startTouchOsc', () => {
  it('loads the stored layout, opens the stored panel and stores panel changes', async () => {
    storage.setItem(STORAGE_KEY, JSON.stringify({ path: '/shows/desk.tosc', open: true }));
    tosc.startTouchOsc();
    await flush();
    expect(useTouchOsc.getState().layout?.name).toBe('Desk');
    expect(store().panels.touchosc).toBe(true);
    tosc.setPanel(false);
    expect(stored()).toEqual({ path: '/shows/desk.tosc', open: false });
    fake.midiHandler?.({ kind: 'on', ch: 1, num: 36, val: 127, port: 'TouchOSC Bridge' });
    expect(useTouchOsc.getState().present).toBe(true);
    expect(store().panels.touchosc).toBe(false);
  });

  it('refreshes every 3 s and stops listening at stop', async () => {
    vi.useFakeTimers();
    const list = vi.spyOn(fake.io, 'midiList');
    const mapReads = vi.spyOn(fake.io, 'resolumeMidiMap');
    await tosc.loadLayout('/shows/desk.tosc');
    tosc.startTouchOsc();
    await vi.advanceTimersByTimeAsync(0);
    expect(list).toHaveBeenCalledTimes(1);
    expect(useTouchOsc.getState().map?.preset).toBe('Tablet');
    await vi.advanceTimersByTimeAsync(6000);
    expect(list).toHaveBeenCalledTimes(3);
    expect(mapReads).toHaveBeenCalledTimes(1);
    tosc.stopTouchOsc();
    await vi.advanceTimersByTimeAsync(6000);
    expect(list).toHaveBeenCalledTimes(3);
    expect(fake.listen.at(-1)).toBe(false);
    expect(fake.midiHandler).toBeNull();
  });
});
