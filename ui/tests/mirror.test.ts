// Mirroring the back end's cue reports while its schedule fires the show.
import { beforeEach, describe, expect, it } from 'vitest';
import { mirrorNative } from '../src/compiler/mirror';
import { cueReportListeners, firedClips } from '../src/model/live';
import { clip, cue, folder, out, show } from './fixtures/shows';

function state() {
  return show({
    folders: [folder('f', ['V1'])],
    cues: [
      cue('t', '/composition/layers/1/clips/2/connect'),
      cue('h', '/composition/layers/2/clips/1/connect', { mode: 'hold' }),
      cue('col', '/composition/columns/3/connect', { name: 'Chorus' }),
    ],
    clips: [
      clip('c1', 't', 'f', 'V1', 0, 10),
      clip('h1', 'h', 'f', 'V1', 0, 10),
      clip('g', 'col', 'f', 'V1', 0, 10),
    ],
    outs: [out('o1', '10.0.0.5', 7000), out('o2', '10.0.0.6', 7001)],
  });
}

beforeEach(() => {
  firedClips.clear();
  cueReportListeners.clear();
});

describe('cue reports', () => {
  it('logs releases, sends, presses and follows in that order, skipping unknown clips', () => {
    const log: string[] = [];
    cueReportListeners.set('boom', () => {
      throw new Error('listener failure');
    });
    const seen: unknown[] = [];
    cueReportListeners.set('pads', (report) => seen.push(report));
    const report = {
      ids: ['c1', 'gone'],
      down: ['h1'],
      up: ['h1'],
      held: 2,
      paused: ['g#g4'],
      resumed: ['c1'],
    };
    mirrorNative(report, ' [LTC]', state(), (dir, msg) => log.push(`${dir} ${msg}`));
    expect(log).toEqual([
      '▲ Release /composition/layers/2/clips/1/connect',
      '→ 10.0.0.5:7000, 10.0.0.6:7001  /composition/layers/1/clips/2/connect 1 [LTC]  (standby — sent by the main machine)',
      '▼ Hold /composition/layers/2/clips/1/connect',
      '⏸ Chorus · Layer 4: clip paused at the red bar',
      '▶ t: clip continues from the red bar',
    ]);
    expect([...firedClips]).toEqual(['c1']);
    expect(seen).toEqual([report]);
  });
});

describe('a further follow entry of one layer gets its own id', () => {
  it.each([
    ['g#3', 'Chorus · Layer 3'],
    ['g#3.2', 'Chorus · Layer 3'],
    ['g#g12.4', 'Chorus · Layer 12'],
  ])('the report of %s names %s', (id, name) => {
    const log: string[] = [];
    mirrorNative({ paused: [id] }, '', state(), (dir, msg) => log.push(`${dir} ${msg}`));
    expect(log).toEqual([`⏸ ${name}: clip paused at the red bar`]);
  });
});
