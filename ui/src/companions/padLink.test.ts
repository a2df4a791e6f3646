import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bridge } from '../bridge';
import { makeClip } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Clip } from '../model/types';
import { freshStore, ManualClock } from '../store/testKit';
import { cueReportListeners, onCueReport } from '../model/live';
import { useStore } from '../store';
import { createPadLink, lampMs, readPadStatus, type PadLinkModule } from './padLink';
import { createMidiRec } from '../midirec/midiRec';
import { fakeRecBridge } from '../midirec/testRig';
import { createCompanions, type Companions } from './hooks';

/** The companion side of a fresh MIDI REC session, which holds the pad table the link fills. */
const freshCompanions = (): Companions => createCompanions(createMidiRec({ bridge: fakeRecBridge().bridge }));

let companions = freshCompanions();
let link: PadLinkModule = createPadLink({ bridge, companions });

/** A link whose lamps are written down, on a stepped clock. */
function rig() {
  const clock = new ManualClock();
  const sent: string[] = [];
  link = createPadLink({
    bridge,
    companions,
    lampIo: { light: (key, on) => sent.push(`${key}:${on ? 'on' : 'off'}`), dark: () => sent.push('dark'), clock },
  });
  return { clock, sent };
}

function clipsOf(list: Array<Partial<Clip> & { id: string }>): Record<string, Clip> {
  const clips = emptyMap<Clip>();
  for (const c of list) clips[c.id] = { ...makeClip('c', 't', 0, 50, '#fff', 'x'), ...c };
  return clips;
}

describe('pad-light lamps', () => {
  beforeEach(() => {
    freshStore();
    companions = freshCompanions();
    link = createPadLink({ bridge, companions });
    companions.setPadLightPads({ pads: [{ key: 'n:1:60' }, { key: 'cc:1:7', cont: true }, { key: '__proto__' }] });
  });
  afterEach(() => link.forgetLamps());

  it.each([
    [50, 25, 2000],
    [2, 25, 150],
    [0, 25, 1000],
    [25 * 60 * 20, 25, 600000],
    [30, 0, 1000],
  ])('%i frames at %i fps light %i ms', (frames, fps, ms) => {
    expect(lampMs(frames, fps)).toBe(ms);
  });

  it('a 2 s clip at 25 fps lights its pad for 2 s, a 2-frame clip for 150 ms', () => {
    const { clock, sent } = rig();
    const clips = clipsOf([
      { id: 'a', plKey: 'n:1:60', durationFrames: 50 },
      { id: 'b', plKey: 'n:1:60', durationFrames: 2 },
    ]);
    link.padLightHook({ ids: ['a'] }, { clips, fps: 25 });
    clock.advance(1999);
    expect(sent).toEqual(['n:1:60:on']);
    clock.advance(1);
    expect(sent).toEqual(['n:1:60:on', 'n:1:60:off']);
    link.padLightHook({ ids: ['b#2'] }, { clips, fps: 25 });
    clock.advance(149);
    expect(link.litLamps()).toEqual(['n:1:60']);
    clock.advance(1);
    expect(link.litLamps()).toEqual([]);
  });

  it('held clips stay lit until their let-go; knobs and unknown pads have no lamp', () => {
    const { clock, sent } = rig();
    const clips = clipsOf([
      { id: 'h', plKey: 'n:1:60' },
      { id: 'k', plKey: 'cc:1:7' },
      { id: 'u', plKey: 'n:2:1' },
      { id: '__proto__', plKey: 'n:1:60' },
      { id: 'q', plKey: '__proto__' },
    ]);
    link.padLightHook({ ids: ['h', 'k', 'u'], down: ['h'] }, { clips, fps: 25 });
    clock.advance(60_000);
    expect(link.litLamps()).toEqual(['n:1:60']);
    link.padLightHook({ up: ['h', 'k'] }, { clips, fps: 25 });
    expect(link.litLamps()).toEqual([]);
    link.padLightHook({ up: ['h'] }, { clips, fps: 25 });
    expect(sent.filter((s) => s === 'n:1:60:off')).toHaveLength(1);
    // a clip id "__proto__" is one more clip; a pad key "__proto__" is no pad
    link.padLightHook({ ids: ['__proto__', 'q'] }, { clips, fps: 25 });
    expect(link.litLamps()).toEqual(['n:1:60']);
  });

  it('goes dark in one message when the transport stops with lamps lit', () => {
    const { clock, sent } = rig();
    link.allDark();
    expect(sent).toEqual([]);
    link.padLightHook({ ids: ['a'] }, { clips: clipsOf([{ id: 'a', plKey: 'n:1:60' }]), fps: 25 });
    link.allDark();
    clock.advance(5000);
    expect(sent).toEqual(['n:1:60:on', 'dark']);
  });
});

describe('pad-light status', () => {
  beforeEach(() => {
    freshStore();
    companions = freshCompanions();
    onCueReport(null, 'padlight');
    link = createPadLink({ bridge, companions });
  });

  it('connecting listens to cue reports and fetches the pads once the table is empty', async () => {
    let asked = 0;
    const fetchPads = async (): Promise<unknown> => {
      asked += 1;
      return { pads: [{ key: 'n:1:60', name: 'A' }] };
    };
    link.applyPadStatus(readPadStatus({ connected: true, app: 'pl', ver: '1.2', layout: { name: 'Desk' }, pads: 1 }), fetchPads);
    expect(useStore.getState().padLink).toMatchObject({ connected: true, ver: '1.2', layout: 'Desk', pads: 1 });
    expect(cueReportListeners.get('padlight')).toBe(link.padLightHook);
    await Promise.resolve();
    await Promise.resolve();
    expect(asked).toBe(1);
    expect(companions.padLightCount()).toBe(1);
    link.applyPadStatus(readPadStatus({ connected: true, pads: 1 }), fetchPads);
    await Promise.resolve();
    expect(asked).toBe(1);
  });

  it('disconnecting drops the listener and forgets the lamps without a word', () => {
    const { sent } = rig();
    companions.setPadLightPads({ pads: [{ key: 'n:1:60' }] });
    link.applyPadStatus(readPadStatus({ connected: true }), async () => null);
    link.padLightHook({ ids: ['a'] }, { clips: clipsOf([{ id: 'a', plKey: 'n:1:60' }]), fps: 25 });
    link.applyPadStatus(readPadStatus({ connected: false }), async () => null);
    expect(cueReportListeners.has('padlight')).toBe(false);
    expect(link.litLamps()).toEqual([]);
    expect(sent).toEqual(['n:1:60:on']);
  });
});
