// The whole module as the page starts it: the bridge's "midi-in" and "rec-osc" handlers driven
// by a scripted performance on fake timers.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../model/types';
import { freshStore, store } from '../store/testKit';
import type { MidiRecSession } from './midiRec';
import { fakeRecBridge, showClock, startRecRig } from './testRig';

const FPS = 30;
const CLIP = '/composition/layers/2/clips/3';
const { bridge, handlers } = fakeRecBridge({ ports: ['Pad A'] });
// The show's frame follows page time from where playing started.
const { play, advance, backendMs } = showClock(FPS);

function note(kind: 'on' | 'off'): void {
  const s = store();
  handlers.midi?.({
    kind,
    ch: 1,
    num: 48,
    val: kind === 'on' ? 100 : 0,
    port: 'Pad A',
    frame: s.currentFrame,
    folder: s.activeFolderId,
    running: true,
    t_ms: backendMs(),
  });
}

function report(address: string, kind: string, value: number): void {
  const s = store();
  handlers.osc?.({
    address,
    from: '127.0.0.1:7001',
    kind,
    value,
    frame: s.currentFrame,
    folder: s.activeFolderId,
    running: true,
    t_ms: backendMs(),
    own: [],
  });
}

let mr: MidiRecSession;

beforeAll(() => {
  freshStore();
  mr = startRecRig(bridge, 5_000_000);
  mr.startMidiRec();
});

describe('a performance through the bridge', () => {
  it('a pad held 0.6 s that Resolume stops on let-go records one Piano cue named by its slot', () => {
    play(450);
    mr.setRecArmed(true);
    note('on');
    advance(20);
    report(`${CLIP}/connect`, 'trigger', 1);
    for (let i = 0; i < 3; i += 1) {
      advance(30);
      report(`${CLIP}/connected`, 'state', 3);
    }
    advance(490);
    note('off');
    advance(20);
    report(`${CLIP}/connected`, 'state', 1);
    advance(2000);
    mr.setRecArmed(false);
    const clips = Object.values(store().clips).filter((c: Clip) => c.recd);
    expect(clips).toHaveLength(1);
    const cue = store().cues[clips[0].cueId as string];
    expect(cue).toMatchObject({
      name: 'Layer 2 · Column 3 · Clip 3',
      oscAddress: `${CLIP}/connect`,
      mode: 'hold',
      midiKey: 'n:1:48',
    });
    expect(clips[0]).toMatchObject({ startFrame: 450, durationFrames: 18 });
    expect(clips[0].rec).toMatchObject({ by: 'piano', rule: 'state' });
  });
});
