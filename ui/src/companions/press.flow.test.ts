// Companion presses through MIDI REC's "midi-in" handler, as the page starts both.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeCue } from '../model/constructors';
import type { Cue } from '../model/types';
import { useStore } from '../store';
import { freshStore, store } from '../store/testKit';
import type { MidiRecSession } from '../midirec/midiRec';
import { advance, cueOf, fakeRecBridge, playingAt, recClips, recOf, startRecRig, stopRecRig } from '../midirec/testRig';
import { createCompanions, type Companions } from './hooks';
import { BPM_PORT, PAD_PORT } from './pads';

const FPS = 25;
const CONNECT = (l: number, c: number) => `/composition/layers/${l}/clips/${c}/connect`;
const { bridge, handlers } = fakeRecBridge();

function press(port: string, num: number, on = true, extra: Record<string, unknown> = {}): void {
  const s = store();
  handlers.midi?.({
    kind: on ? 'on' : 'off',
    ch: 1,
    num,
    val: on ? 127 : 0,
    port,
    frame: s.currentFrame,
    folder: s.activeFolderId,
    running: s.running,
    ...extra,
  });
}

function addShowCue(patch: Partial<Cue>): Cue {
  const cue = { ...makeCue({ name: 'Show cue', oscAddress: CONNECT(1, 1) }), ...patch };
  const s = store();
  const folder = s.folders.find((f) => f.id === s.activeFolderId)!;
  useStore.setState({
    cues: Object.assign(Object.create(null), s.cues, { [cue.id]: cue }),
    folders: s.folders.map((f) => (f === folder ? { ...f, children: [...f.children, cue.id] } : f)),
  });
  return cue;
}

let mr: MidiRecSession;
let companions: Companions;
let stopListening = (): void => {};
let sentCommands: { cmd: string }[] = [];

beforeEach(() => {
  mr = startRecRig(bridge, 7_000_000);
  stopListening = mr.startMidiRec();
  companions = createCompanions(mr);
  companions.registerCompanionHooks();
  sentCommands = freshStore().commands;
  playingAt(100, FPS);
  mr.setRecArmed(true);
});
afterEach(() => {
  stopListening();
  stopRecRig(mr);
});

describe('BPM companion presses', () => {
  it('a pad naming a show cue records clips of that cue', () => {
    const cue = addShowCue({});
    companions.setBpmPads({ pads: [{ key: 'n:1:36', name: 'Kick', cueId: cue.id }] }, store().cues);
    press(BPM_PORT, 36);
    advance(200, FPS);
    press(BPM_PORT, 36, false);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(clips[0].cueId).toBe(cue.id);
    expect(store().cues[cue.id]).toMatchObject({ midiKey: 'n:1:36', recAdopted: true });
  });

  it('a show cue that has another key gives a new address-less cue named after the key', () => {
    const cue = addShowCue({ midiKey: 'n:1:99' });
    companions.setBpmPads([{ key: 'n:1:36', name: 'Kick', cueId: cue.id }], store().cues);
    press(BPM_PORT, 36);
    const [clip] = recClips();
    expect(cueOf(clip)).toMatchObject({ oscAddress: '', midiKey: 'n:1:36' });
    expect(cueOf(clip).id).not.toBe(cue.id);
    expect(cueOf(clip).name).toContain('ch1');
    expect(recOf(clip).midiOnly).toBe(true);
  });

  it('a "MIDI key only" pad records a cue without address whose clips are midiOnly', () => {
    companions.setBpmPads([{ key: 'n:1:37', name: 'Snare', color: '#112233', mode: 'float' }], store().cues);
    press(BPM_PORT, 37);
    const [clip] = recClips();
    expect(cueOf(clip)).toMatchObject({
      name: 'Snare',
      color: '#112233',
      oscAddress: '',
      mode: 'trigger',
      midiLearn: { kind: 'bpm', midiOnly: true },
    });
    expect(recOf(clip).midiOnly).toBe(true);
  });

  it('a multi-message pad with two clip connects records two cues "@0" and "@1"', () => {
    companions.setBpmPads([{ key: 'n:1:40', name: 'Drop', msgs: [{ address: CONNECT(2, 3) }, { address: CONNECT(4, 1) }] }], store().cues);
    press(BPM_PORT, 40);
    advance(400, FPS);
    press(BPM_PORT, 40, false);
    const clips = recClips();
    expect(clips.map((c) => cueOf(c).midiKey).sort()).toEqual(['n:1:40@0', 'n:1:40@1']);
    expect(clips.map((c) => cueOf(c).oscAddress).sort()).toEqual([CONNECT(2, 3), CONNECT(4, 1)]);
    expect(clips.every((c) => cueOf(c).mode === 'hold' && c.durationFrames === 10)).toBe(true);
  });

  it('a held hold pad lengthens its clip while down and keeps the held length', () => {
    companions.setBpmPads([{ key: 'n:1:44', mode: 'hold', address: CONNECT(5, 1) }], store().cues);
    press(BPM_PORT, 44);
    advance(1000, FPS);
    const [clip] = recClips();
    expect(store().clips[clip.id].durationFrames).toBeGreaterThan(FPS - 5);
    advance(1000, FPS);
    press(BPM_PORT, 44, false);
    expect(store().clips[clip.id].durationFrames).toBe(2 * FPS);
  });

  it('a Float pad records its curve in the unit of its address', () => {
    const kf = [
      { t: 0, v: 0 },
      { t: 1, v: 0.5 },
    ];
    companions.setBpmPads([{ key: 'cc:1:45', mode: 'float', address: '/composition/audio/volume', kf }], store().cues);
    handlers.midi?.({ kind: 'cc', ch: 1, num: 45, val: 127, port: BPM_PORT, frame: 100, running: true });
    const [clip] = recClips();
    expect(cueOf(clip)).toMatchObject({ mode: 'float', args: [{ type: 'float', value: -192 }] });
    expect(clip.keyframes).toEqual([
      { t: 0, v: -192 },
      { t: 1, v: -96 },
    ]);
  });

  it('is dropped while the show is stopped, and never fired', () => {
    companions.setBpmPads([{ key: 'n:1:41', address: '/composition/bypassed', args: [1] }], store().cues);
    useStore.setState({ running: false });
    press(BPM_PORT, 41);
    expect(recClips()).toHaveLength(0);
    useStore.setState({
      running: true,
      midiRec: { ...store().midiRec, fire: true },
      resolumeInstances: [{ id: 'o1', name: 'R', host: '127.0.0.1', port: 7000, connected: true }],
    });
    press(BPM_PORT, 41);
    expect(recClips()).toHaveLength(1);
    expect(sentCommands.filter((c) => c.cmd === 'osc_send')).toEqual([]);
    // the same press from an ordinary controller is fired, so the check above can fail
    handlers.midi?.({ kind: 'on', ch: 1, num: 41, val: 127, port: 'Pad A', frame: 300, running: true });
    expect(sentCommands.filter((c) => c.cmd === 'osc_send').length).toBeGreaterThan(0);
  });

  it('logs when the pad sends to a host and port no OSC Out has', () => {
    companions.setBpmPads([{ key: 'n:1:42', name: 'Far', address: CONNECT(1, 2), host: '10.1.1.1', port: 9000 }], store().cues);
    useStore.setState({ resolumeInstances: [{ id: 'o1', name: 'R', host: 'localhost', port: 7000, connected: true }] });
    press(BPM_PORT, 42);
    advance(1000, FPS);
    expect(store().oscLog.some((l) => l.msg.includes('10.1.1.1:9000'))).toBe(true);
    companions.setBpmPads([{ key: 'n:1:43', address: CONNECT(1, 3), host: '127.0.0.1', port: 7000 }], store().cues);
    press(BPM_PORT, 43);
    const clip = recClips().find((c) => cueOf(c).midiKey === 'n:1:43')!;
    expect(cueOf(clip).oscOutId).toBe('o1');
  });
});

describe("the companions' addresses in Resolume's reports", () => {
  function report(address: string): void {
    const s = store();
    handlers.osc?.({
      address,
      from: '127.0.0.1:7001',
      kind: 'trigger',
      value: 1,
      frame: s.currentFrame,
      folder: s.activeFolderId,
      running: true,
      own: [],
    });
  }

  it("Resolume's answer to a pad press and the tempo-sync reports record nothing more", () => {
    companions.setBpmPads([{ key: 'n:1:50', address: CONNECT(6, 1) }], store().cues);
    press(BPM_PORT, 50);
    advance(40, FPS);
    report(CONNECT(6, 1));
    report('/composition/tempocontroller/resync');
    advance(3000, FPS);
    expect(recClips().map((c) => cueOf(c).midiKey)).toEqual(['n:1:50']);
    // any other clip Resolume triggers by itself is recorded, so the check above can fail
    report(CONNECT(6, 2));
    advance(3000, FPS);
    expect(recClips().map((c) => cueOf(c).oscAddress).sort()).toEqual([CONNECT(6, 1), CONNECT(6, 2)]);
  });
});

describe('pad-light presses', () => {
  it('a pad with an address records a cue of its own address, the clip carrying the pad key', () => {
    companions.setPadLightPads({ pads: [{ key: 'n:1:60', name: 'Strobe', color: '#ff0000', address: CONNECT(3, 1), args: [1] }] });
    press(PAD_PORT, 60, true, { link: 'padlight' });
    const [clip] = recClips();
    expect(cueOf(clip)).toMatchObject({
      name: 'Strobe',
      oscAddress: CONNECT(3, 1),
      color: '#ff0000',
      midiKey: 'n:1:60',
      midiLearn: { kind: 'padlight', address: CONNECT(3, 1) },
    });
    expect(clip.plKey).toBe('n:1:60');
    expect(store().midiRecInfo.last).toContain('Orv PadLight · Strobe');
  });

  it('a press carrying a fresher pad record updates the table first', () => {
    companions.setPadLightPads({ pads: [{ key: 'n:1:61', name: 'Old' }] });
    press(PAD_PORT, 61, true, { link: 'padlight', pad: { key: 'n:1:61', name: 'New', address: CONNECT(3, 2) } });
    const [clip] = recClips();
    expect(cueOf(clip)).toMatchObject({ name: 'New', oscAddress: CONNECT(3, 2) });
  });

  it('a fader of the desk records a Float cue of its address, named after the pad', () => {
    companions.setPadLightPads({ pads: [{ key: 'cc:1:21', name: 'Dim', cont: true, address: '/composition/master' }] });
    for (const val of [20, 40, 60, 80]) {
      handlers.midi?.({ kind: 'cc', ch: 1, num: 21, val, port: PAD_PORT, frame: store().currentFrame, running: true });
      advance(40, FPS);
    }
    advance(2000, FPS);
    const cues = Object.values(store().cues).filter((c) => c.midiKey === 'cc:1:21');
    expect(cues).toHaveLength(1);
    expect(cues[0]).toMatchObject({
      name: 'Dim',
      mode: 'float',
      oscAddress: '/composition/master',
      midiLearn: { kind: 'float', address: '/composition/master', padlight: true },
    });
    expect(recClips().some((c) => c.cueId === cues[0].id)).toBe(true);
  });

  it('a relative knob is refused and logged once', () => {
    companions.setPadLightPads({ pads: [{ key: 'cc:1:20', name: 'Endless', rel: true, cont: true, address: '/composition/master' }] });
    for (const val of [1, 2, 3]) {
      handlers.midi?.({ kind: 'cc', ch: 1, num: 20, val, port: PAD_PORT, frame: 100, running: true, link: 'padlight' });
    }
    expect(recClips()).toHaveLength(0);
    advance(1000, FPS);
    expect(store().oscLog.filter((l) => l.msg.includes('Endless'))).toHaveLength(1);
  });
});
