// Knob moves through the page's "midi-in" and "rec-osc" handlers, as the back end delivers them,
// on fake timers.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { makeCue } from '../model/constructors';
import { useStore } from '../store';
import { freshStore, store } from '../store/testKit';
import type { MidiRecSession } from './midiRec';
import { fakeRecBridge, showClock, startRecRig } from './testRig';

const FPS = 30;
let mr: MidiRecSession;
const OPACITY = '/composition/layers/1/video/opacity';
const { bridge, handlers } = fakeRecBridge({ ports: ['Knobs'] });
const { play, frameNow, advance, backendMs } = showClock(FPS);

function knob(val: number, running = true, num = 21): void {
  handlers.midi?.({
    kind: 'cc',
    ch: 1,
    num,
    val,
    port: 'Knobs',
    frame: frameNow(),
    pos: frameNow(),
    folder: store().activeFolderId,
    running,
    t_ms: backendMs(),
  });
}

function param(address: string, value: number): void {
  handlers.osc?.({
    address,
    from: '127.0.0.1:7001',
    kind: 'param',
    vtype: 'float',
    value,
    frame: Math.floor(frameNow()),
    pos: frameNow(),
    folder: store().activeFolderId,
    running: true,
    t_ms: backendMs(),
    own: [],
  });
}

/** A cue of the show in the active folder, as the operator made it. */
function addShowCue(id: string, name: string, oscAddress: string) {
  const show = { ...makeCue({ name, oscAddress }), id };
  const folderId = store().activeFolderId as string;
  useStore.setState({
    cues: { ...store().cues, [show.id]: show },
    folders: store().folders.map((f) => (f.id === folderId ? { ...f, children: [...f.children, show.id] } : f)),
  });
  return show;
}

beforeAll(() => {
  freshStore();
  mr = startRecRig(bridge, 7_000_000);
  mr.startMidiRec();
});

describe('a knob performance through the bridge', () => {
  it('learns the parameter, records Resolume values, and one Ctrl+Z removes the take', () => {
    play(600);
    mr.setRecArmed(true);
    for (let i = 0; i <= 25; i++) {
      const val = Math.round(25 + (76 * i) / 25); // about 0.2 .. 0.8
      knob(val);
      advance(10);
      param(OPACITY, 0.5 * (val / 127));
      advance(30);
    }
    advance(700);
    mr.setRecArmed(false);
    const clips = Object.values(store().clips).filter((c) => c.recd);
    expect(clips).toHaveLength(1);
    const cue = store().cues[clips[0].cueId as string];
    expect(cue).toMatchObject({ oscAddress: OPACITY, mode: 'float', midiKey: 'cc:1:21', name: 'Layer 1 · Opacity' });
    expect(clips[0].startFrame).toBe(600);
    const values = clips[0].keyframes?.map((k) => k.v) ?? [];
    expect(values[0]).toBeCloseTo(0.0984, 4);
    expect(values[values.length - 1]).toBeCloseTo(0.3976, 4);
    expect(clips[0].rec).toMatchObject({ float: { address: OPACITY, fromResolume: true } });

    store().undo();
    expect(Object.values(store().clips).filter((c) => c.recd)).toHaveLength(0);
    expect(Object.values(store().cues).filter((c) => c.midiKey === 'cc:1:21')).toHaveLength(0);
  });

  it('with the show stopped the curve advances fps frames per second from the playhead', () => {
    useStore.setState({ running: false, playingFolderId: null, currentFrame: 900 });
    mr.setRecArmed(true);
    for (let i = 0; i <= 10; i++) {
      knob(20 + i * 8, false);
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(700);
    mr.setRecArmed(false);
    const clips = Object.values(store().clips).filter((c) => c.recd && c.startFrame >= 900);
    expect(clips.map((c) => [c.startFrame, c.durationFrames])).toEqual([[900, 30]]);
  });

  it('a pitch-bend wheel records its 14-bit value under its own key', () => {
    play(1500);
    mr.setRecArmed(true);
    for (let i = 0; i <= 8; i++) {
      handlers.midi?.({
        kind: 'pb',
        ch: 2,
        num: 0,
        val: 64,
        fine: i * 2048 - (i === 8 ? 1 : 0), // 0 .. 16383
        port: 'Knobs',
        frame: frameNow(),
        pos: frameNow(),
        folder: store().activeFolderId,
        running: true,
        t_ms: backendMs(),
      });
      advance(40);
    }
    advance(700);
    mr.setRecArmed(false);
    const clips = Object.values(store().clips).filter((c) => c.recd && c.startFrame >= 1500);
    expect(clips).toHaveLength(1);
    expect(store().cues[clips[0].cueId as string]).toMatchObject({ midiKey: 'pb:2:0', mode: 'float' });
    // A straight sweep over 9.6 frames: its ends, held to the clip's whole tenth frame.
    expect(clips[0].keyframes).toEqual([
      { t: 0, v: 0 },
      { t: 0.96, v: 1 },
      { t: 1, v: 1 },
    ]);
  });

  it('a knob that moves a parameter of an existing show cue records into that cue', () => {
    const master = '/composition/master';
    const show = addShowCue('showcue', 'Master fade', master);
    play(3000);
    mr.setRecArmed(true);
    for (let i = 0; i <= 10; i++) {
      knob(30 + i * 6, true, 22);
      advance(10);
      param(master, (30 + i * 6) / 127);
      advance(30);
    }
    advance(700);
    mr.setRecArmed(false);
    const clips = Object.values(store().clips).filter((c) => c.recd && c.startFrame >= 3000);
    expect(clips.map((c) => c.cueId)).toEqual([show.id]);
    expect(store().cues[show.id]).toMatchObject({ midiKey: 'cc:1:22', recAdopted: true, name: 'Master fade' });
    expect(Object.values(store().cues).filter((c) => c.midiKey === 'cc:1:22')).toHaveLength(1);
  });

  it('a gesture running while a press of its key adopts a show cue keeps writing into the show cue', () => {
    const layer3 = '/composition/layers/3/video/opacity';
    const show = addShowCue('showcue3', 'Layer 3 fade', layer3);
    play(4500);
    mr.setRecArmed(true);
    for (let i = 0; i <= 4; i++) {
      knob(30 + i * 6, true, 23);
      advance(40);
    }
    const temp = mr.knobGesture('cc:1:23')?.cueId as string;
    expect(store().cues[temp]).toBeDefined();
    // A button press of the same key learned the address and adopts the show cue meanwhile.
    expect(mr.adoptShowCue('cc:1:23', temp, layer3)).toBe(show.id);
    for (let i = 5; i <= 10; i++) {
      knob(30 + i * 6, true, 23);
      advance(40);
    }
    advance(700);
    mr.setRecArmed(false);
    const clips = Object.values(store().clips).filter((c) => c.recd && c.startFrame >= 4500);
    expect(clips.map((c) => c.cueId)).toEqual([show.id]);
    expect(store().cues[temp]).toBeUndefined();
    const values = clips[0].keyframes?.map((k) => k.v) ?? [];
    expect(values[values.length - 1]).toBeCloseTo(90 / 127, 3);
  });
});
