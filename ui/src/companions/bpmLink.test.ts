import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeCue } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Cue } from '../model/types';
import { freshStore, ManualClock, store } from '../store/testKit';
import { useStore } from '../store';
import { BPM_PUBLISH_MS, bpmLinkState, makeBpmPublisher, MAX_PUBLISHED_CUES } from './bpmLink';

let unsubscribe: () => void = () => undefined;

function rig() {
  const clock = new ManualClock();
  const sent: string[] = [];
  const pub = makeBpmPublisher((json) => sent.push(json), () => useStore.getState(), clock);
  unsubscribe = useStore.subscribe((next, prev) => pub.changed(next, prev));
  return { clock, sent, pub };
}

describe('BPM link publishing', () => {
  beforeEach(() => {
    freshStore();
  });
  afterEach(() => unsubscribe());

  it('is not resent when nothing in it changed, and at once when REC is armed', () => {
    const { clock, sent, pub } = rig();
    pub.publish();
    expect(sent).toHaveLength(1);
    pub.publish();
    useStore.setState({ selectedCueId: 'x' });
    clock.advance(1000);
    expect(sent).toHaveLength(1);
    useStore.setState({ midiRec: { ...store().midiRec, armed: true } });
    expect(sent).toHaveLength(2);
    expect(JSON.parse(sent[1]).rec.armed).toBe(true);
  });

  it('waits one 120 ms timer for other changes, and sends only changed text', () => {
    const { clock, sent, pub } = rig();
    pub.publish();
    useStore.setState({ fps: 25 });
    useStore.setState({ fps: 24 });
    clock.advance(BPM_PUBLISH_MS - 1);
    expect(sent).toHaveLength(1);
    clock.advance(1);
    expect(sent).toHaveLength(2);
    expect(JSON.parse(sent[1]).fps).toBe(24);
    // a new array with the same content gives the same text: nothing is sent
    useStore.setState({ folders: [...store().folders] });
    clock.advance(BPM_PUBLISH_MS);
    expect(sent).toHaveLength(2);
  });

  it('the LTC reading flag is published after the wait', () => {
    const { clock, sent, pub } = rig();
    pub.publish();
    useStore.setState({ ltc: { ...store().ltc, reading: true } });
    clock.advance(BPM_PUBLISH_MS);
    expect(sent).toHaveLength(2);
    expect(JSON.parse(sent[1]).ltc).toEqual({ reading: true });
  });

  it('a connected status sends again even when unchanged', () => {
    const { sent, pub } = rig();
    pub.publish();
    pub.republish();
    expect(sent).toHaveLength(2);
  });

  it('lists at most 3000 cues with their messages, hold cues with their release', () => {
    const cues = emptyMap<Cue>();
    for (let i = 0; i < MAX_PUBLISHED_CUES + 5; i++) {
      const cue = makeCue({ name: `c${i}`, oscAddress: '/composition/layers/1/clips/1/connect' });
      cues[cue.id] = i === 0 ? { ...cue, mode: 'hold' } : cue;
    }
    useStore.setState({
      cues,
      resolumeInstances: [{ id: 'o1', name: 'R', host: '127.0.0.1', port: 7000, connected: true }],
    });
    const state = JSON.parse(bpmLinkState(store()));
    expect(state.cues).toHaveLength(MAX_PUBLISHED_CUES);
    expect(state.app).toBe('Orvalis');
    const hold = state.cues[0];
    expect(hold.down).toEqual({
      address: '/composition/layers/1/clips/1/connect',
      args: [{ type: 'int', value: 1 }],
      targets: [{ host: '127.0.0.1', port: 7000 }],
    });
    expect(hold.up.args).toEqual([{ type: 'int', value: 0 }]);
    expect(state.cues[1].up).toBeNull();
    expect(state.outs).toEqual([{ id: 'o1', name: 'R', host: '127.0.0.1', port: 7000 }]);
  });
});
