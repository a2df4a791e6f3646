// End to end: Space through the main window's key handler drives the page's real store and
// transport against the real back end (orvtime-headless). Its clock fires a clip at frame 30
// to oscdump (liblo-tools) on this machine, the store's playhead follows "timecode-tick", and a
// second Space leaves the back end's clock on the frame the page shows.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it, or without oscdump, the
// test is skipped.
import { afterEach, describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import { setBackend } from '../src/model/backend';
import { emptyMap } from '../src/model/maps';
import { freshStore, store } from '../src/store/testKit';
import { useStore } from '../src/store/useStore';
import { createShortcutHandler, type ShortcutKey } from '../src/transport/shortcuts';
import { createTransport } from '../src/transport/transport';
import { clip, cue, folder, out } from './fixtures/shows';
import {
  backendOf,
  freeUdpPort,
  headlessBinary,
  headlessMissing,
  libloMissing,
  startHeadless,
  startOscdump,
  until,
  type HeadlessHost,
  type OscDump,
} from './headless-host';

const missing = headlessMissing ?? libloMissing;
if (missing !== null) console.warn(`transport end-to-end test skipped: ${missing}`);

const CONNECT = '/composition/layers/1/clips/1/connect';

let host: HeadlessHost | null = null;
let dump: OscDump | null = null;
afterEach(async () => {
  setBackend(null);
  dump?.close();
  dump = null;
  await host?.close();
  host = null;
});

function space(): ShortcutKey {
  return {
    key: ' ',
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    repeat: false,
    timeStamp: performance.now(),
    defaultPrevented: false,
    target: null,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
}

describe.skipIf(missing !== null)('transport through orvtime-headless', () => {
  const name = 'Space plays, a clip at frame 30 reaches oscdump a second later, Space pauses on the shown frame';
  it(name, { timeout: 30000 }, async () => {
    freshStore();
    const port = await freeUdpPort();
    dump = await startOscdump(port);
    const { lines } = dump;

    const backEnd = startHeadless(headlessBinary);
    host = backEnd;
    const bridge = createBridge({ findHost: () => backEnd, sleep: async () => {} });
    expect(await bridge.whenReady()).toBe(true);
    const startSent: number[] = [];
    setBackend(backendOf(bridge, startSent));

    const show = folder('f', ['V1']);
    const cues = emptyMap<ReturnType<typeof cue>>();
    cues.go = cue('go', CONNECT);
    const clips = emptyMap<ReturnType<typeof clip>>();
    clips.at30 = clip('at30', 'go', 'f', 'V1', 30, 30);
    useStore.setState({
      fps: 30,
      folders: [{ ...show, children: ['go'] }],
      tracks: show.tracks,
      activeFolderId: 'f',
      offsetFrames: 0,
      cues,
      clips,
      resolumeInstances: [out('o1', '127.0.0.1', port)],
    });

    // The window's wiring: the transport registered in the store and fed by the clock's ticks.
    const transport = createTransport();
    store().registerTransport(transport);
    let lastTick = -1;
    await bridge.onTick((payload) => {
      lastTick = (payload as { total_frames: number }).total_frames;
      transport.tick(payload);
    });
    const keys = createShortcutHandler({
      getState: () => useStore.getState(),
      now: () => performance.now(),
      toggleFullScreen: () => {},
      blurFocused: () => {},
    });
    const actions = { onNew: () => {}, onOpen: () => {}, onSave: () => {}, onSaveAs: () => {}, transport };

    keys(space(), actions);
    expect(await until(() => startSent.length === 1, 5000)).toBe(true);
    expect(store()).toMatchObject({ running: true, transportMode: 'playing', playingFolderId: 'f' });

    const fired = await until(() => lines.find((line) => line.text.includes(CONNECT)), 20000);
    expect(fired?.text).toMatch(new RegExp(`${CONNECT} i 1$`));
    // Frame 30 at 30 fps: a second after the start, not before. A loaded machine may start the
    // clock, send the cue or print it late; the bound above only tells frame 30 from frame 300.
    const after = (fired?.at ?? 0) - startSent[0];
    expect(after).toBeGreaterThan(900);
    expect(after).toBeLessThan(10000);

    // The store's playhead follows the ticks.
    expect(await until(() => store().currentFrame >= 30 && Math.abs(store().currentFrame - lastTick) <= 3, 10000)).toBe(
      true,
    );

    keys(space(), actions);
    await until(() => store().transportMode === 'paused', 10000);
    expect(store().running).toBe(false);
    const shown = store().currentFrame;
    expect(shown).toBeGreaterThanOrEqual(30);
    const clock = async () => {
      const state = JSON.parse((await bridge.call('mini_state', { seq: 0 })) as string) as {
        clock: { frame: number; running: boolean };
      };
      return state.clock;
    };
    await until(async () => (await clock()).frame === shown, 10000);
    expect(await clock()).toMatchObject({ frame: shown, running: false });
    // A stopped clock moves no further.
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect((await clock()).frame).toBe(shown);
    expect(store().currentFrame).toBe(shown);
    expect(lines.filter((line) => line.text.includes(CONNECT))).toHaveLength(1);
  });
});
