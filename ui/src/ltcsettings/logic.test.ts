import { describe, expect, it, vi } from 'vitest';
import { translate } from '../i18n';
import { makeClip, makeFolder } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Clip, LtcSettings, Song } from '../model/types';
import { defaultLtc } from '../store/defaults';
import {
  channelChoices,
  channelText,
  choiceOf,
  choiceValue,
  currentDevice,
  deviceChoices,
  deviceOptionText,
  firstFillChoice,
  latestOnly,
  measureErrorText,
  measureRequest,
  measureResult,
  mergeDevices,
  saveDraft,
  switchReading,
  stepDelay,
  totalBadgeText,
  withChosen,
  type DelayStep,
  type DeviceEntry,
  type MeasureState,
  type SaveDeps,
} from './logic';

const t = (key: string, params?: Readonly<Record<string, unknown>>) => translate('en', key, params);

describe('channel choices', () => {
  it.each([
    [6, ['1', '2', '3', '4', '5', '6'], ['1+2', '3+4', '5+6']],
    [3, ['1', '2', '3'], ['1+2']],
    [1, ['1'], []],
  ])('%i channels', (n, singles, pairs) => {
    expect(channelChoices(n)).toEqual([
      ...singles.map((c) => `Input channel ${c}`),
      ...pairs.map((p) => `Stereo (${p})`),
    ]);
  });

  it('shows singles and pairs in the interface language and other texts as they are', () => {
    expect(channelText('Input channel 3', t)).toBe('Input channel 3');
    expect(channelText('Stereo (3+4)', t)).toBe('Stereo (3+4)');
    expect(channelText('Left', t)).toBe('Left');
    expect(channelText('Input channel 2', t, (n) => `Channel ${n}`)).toBe('Channel 2');
  });
});

describe('channel probe', () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    const promise = new Promise<T>((ok) => (resolve = ok));
    return { promise, resolve };
  }

  it('uses only the latest answer, whatever order the answers come in', async () => {
    const latest = latestOnly();
    const shown: number[] = [];
    const first = deferred<number>();
    const second = deferred<number>();
    const a = latest.take(first.promise, (n) => shown.push(n));
    const b = latest.take(second.promise, (n) => shown.push(n));
    second.resolve(8);
    first.resolve(2);
    await Promise.all([a, b]);
    expect(shown).toEqual([8]);
  });

  it('ignores a running probe once the back end gave the count', async () => {
    const latest = latestOnly();
    const shown: number[] = [];
    const probe = deferred<number>();
    const done = latest.take(probe.promise, (n) => shown.push(n));
    latest.drop();
    probe.resolve(2);
    await done;
    expect(shown).toEqual([]);
  });
});

describe('delay rows', () => {
  it.each<[number, DelayStep, number, number]>([
    [0, '+1f', 25, 40],
    [0, '+1f', 29.97, 33],
    [4990, '+1f', 25, 5000],
    [0, '-1f', 0, -40],
    [-4995, '-10', 25, -5000],
    [100, '+10', 25, 110],
  ])('%i %s at %f fps gives %i', (value, step, fps, expected) => {
    expect(stepDelay(value, step, fps)).toBe(expected);
  });

  it.each([
    [0, 0, 25, 'no compensation'],
    [40, 0, 25, 'cues fire 40 ms earlier (≈ 1.0 frames)'],
    [-100, 20, 25, 'cues fire 80 ms later (≈ 2.0 frames)'],
    [50, 50, 29.97, 'cues fire 100 ms earlier (≈ 3.0 frames)'],
  ])('total of %i and %i at %f fps: %s', (delayMs, videoMs, fps, text) => {
    expect(totalBadgeText(delayMs, videoMs, fps, t)).toBe(text);
  });
});

describe('device lists', () => {
  const page = {
    inputs: [
      { label: 'Built-in Audio Analog Stereo', deviceId: 'p-in-1' },
      { label: 'USB Interface', deviceId: 'p-in-2' },
    ],
    outputs: [{ label: 'Built-in Audio', deviceId: 'p-out-1' }],
  };

  it('takes the back end names with the web view ids, by exact name or one name within the other', () => {
    const merged = mergeDevices(
      {
        inputs: [
          { name: 'USB Interface', channels: 8, is_default: false },
          { name: 'Built-in Audio', channels: 2, is_default: true },
          { name: 'Loopback', channels: 2 },
        ],
        outputs: [{ name: 'Built-in Audio Analog Stereo', channels: 2, is_default: true }],
      },
      page,
    );
    expect(merged.inputs).toEqual([
      { label: 'USB Interface', deviceId: 'p-in-2', channels: 8, def: false },
      { label: 'Built-in Audio', deviceId: 'p-in-1', channels: 2, def: true },
      { label: 'Loopback', deviceId: '', channels: 2, def: false },
    ]);
    expect(merged.outputs[0].deviceId).toBe('p-out-1');
  });

  it("falls back to the web view's lists when the back end names no device", () => {
    expect(mergeDevices({ inputs: [], outputs: [] }, page)).toBe(page);
  });

  const list: DeviceEntry[] = [
    { label: 'USB Interface', deviceId: 'u', channels: 8 },
    { label: 'Built-in', deviceId: 'b', channels: 2, def: true },
  ];

  it('lists a stored input that is not connected first and keeps it chosen', () => {
    const shown = withChosen(list, 'Stage Box', 'gone');
    expect(shown[0]).toEqual({ label: 'Stage Box', deviceId: 'gone', channels: null, missing: true });
    expect(shown.slice(1)).toEqual(list);
    expect(firstFillChoice(list, 'Stage Box', 'gone')?.label).toBe('Stage Box');
  });

  it.each([
    ['a listed name stays', list, 'USB Interface', 'USB Interface'],
    ['"system default" stays unnamed', list, '', undefined],
    ['"system default" without a listed default stays unnamed', [list[0]], '', undefined],
  ])('first fill: %s', (_case, devices, name, expected) => {
    expect(firstFillChoice(devices, name, '')?.label).toBe(expected);
    expect(withChosen(devices, name, '').some((d) => d.missing)).toBe(false);
  });

  it.each([
    ['"system default"', '', '', ''],
    ['a listed device', 'USB Interface', 'u', 'USB Interface'],
    ['a device found by its id under another name', 'USB (old name)', 'u', 'USB Interface'],
    ['a device not connected', 'Stage Box', 'gone', 'Stage Box'],
  ])('offers "system default" first whatever is chosen: %s', (_case, name, id, value) => {
    const choices = deviceChoices([...list, { label: '', deviceId: 'x' }], name, id);
    expect(choices.map((d) => deviceOptionText(d, t))[0]).toBe('(system default)');
    expect(choices.filter((d) => d.label === '')).toHaveLength(1);
    expect(choiceValue(choices, name, id)).toBe(value);
    expect(choiceOf(choices, value)?.label).toBe(value);
    expect(choiceOf(choices, '')).toMatchObject({ label: '', deviceId: '' });
  });

  it('reads "system default" as the device that is the default now', () => {
    expect(currentDevice(list, '', '')?.label).toBe('Built-in');
    const switched = list.map((d) => ({ ...d, def: !d.def }));
    expect(currentDevice(switched, '', '')?.label).toBe('USB Interface');
    expect(currentDevice(switched, 'Built-in', '')?.label).toBe('Built-in');
  });
});

describe('save', () => {
  function deps(stored: LtcSettings) {
    const calls: string[] = [];
    const d: SaveDeps = {
      ltc: () => stored,
      fps: () => stored.frames,
      updateLtc: vi.fn((patch: Partial<LtcSettings>) => {
        calls.push('update');
        stored = { ...stored, ...patch };
      }),
      setFps: vi.fn(async () => {
        calls.push('fps');
      }),
      setLtcActive: vi.fn(async () => {
        calls.push('restart');
      }),
      log: vi.fn(),
      t,
    };
    return { d, calls };
  }

  const reading: LtcSettings = { ...defaultLtc(), reading: true, locked: true, multitrackEnable: true };

  it.each<[string, LtcSettings, Partial<LtcSettings>, boolean, boolean]>([
    ['a changed channel while reading restarts', reading, { channel: 'Input channel 2' }, false, true],
    ['a changed input device id while reading restarts', reading, { inputDeviceId: 'x' }, false, true],
    ['a chosen rate while reading restarts', reading, { frames: 30 }, true, true],
    ['a changed delay does not restart', reading, { delayMs: 120, videoMs: -40 }, false, false],
    ['a changed channel while not reading does not start', defaultLtc(), { channel: 'Input channel 2' }, false, false],
  ])('%s', async (_case, stored, change, framesChosen, restarts) => {
    const { d, calls } = deps(stored);
    const close = vi.fn(() => calls.push('close'));
    const draft = { ...stored, ...change, reading: false, locked: false, multitrackEnable: false };
    await saveDraft(draft, d, close, framesChosen);
    const rate = framesChosen ? ['fps'] : [];
    expect(calls).toEqual(['update', ...rate, 'close', ...(restarts ? ['restart'] : [])]);
    if (restarts) expect(d.setLtcActive).toHaveBeenCalledWith(true);
    const written = vi.mocked(d.updateLtc).mock.calls[0][0];
    expect(written).toMatchObject(change);
    for (const flag of ['reading', 'locked', 'generating', 'multitrackEnable']) expect(written).not.toHaveProperty(flag);
    if (framesChosen) expect(d.setFps).toHaveBeenCalledWith(change.frames);
  });

  // The dialog shows the show's rate (30) while the stored LTC rate is still the default 25: a
  // save that did not touch FRAMES switched the show to 25 fps.
  it.each([
    ['Save', (draft: LtcSettings, d: SaveDeps) => saveDraft(draft, d, () => undefined, false)],
    ['the reading switch', (draft: LtcSettings, d: SaveDeps) => switchReading(true, draft, d, false)],
  ])('%s without a chosen rate keeps the show at its own rate', async (_case, act) => {
    const stored = defaultLtc();
    const { d } = deps(stored);
    d.fps = () => 30;
    await act({ ...stored, frames: 30 }, d);
    expect(d.setFps).not.toHaveBeenCalled();
    expect(vi.mocked(d.updateLtc).mock.calls[0][0]).not.toHaveProperty('frames');
  });

  // The dialog named the device that was the default when it opened, so a Save that changed
  // nothing kept the songs on that device after the system's default moved, and restarted the
  // reader because the input's name had changed.
  it('an untouched "system default" is saved as the system default and restarts nothing', async () => {
    const stored: LtcSettings = { ...reading, audioOutput: '', outputDeviceId: '', audioInput: '', inputDeviceId: '' };
    const { d, calls } = deps(stored);
    const devices: DeviceEntry[] = [
      { label: 'LTC sink monitor', deviceId: '', channels: 2, def: true },
      { label: 'Desk', deviceId: '', channels: 2 },
    ];
    let draft = { ...stored };
    const output = firstFillChoice(devices, draft.audioOutput, draft.outputDeviceId);
    if (output) draft = { ...draft, audioOutput: output.label, outputDeviceId: output.deviceId };
    const input = firstFillChoice(devices, draft.audioInput, draft.inputDeviceId);
    if (input) draft = { ...draft, audioInput: input.label, inputDeviceId: input.deviceId };
    await saveDraft(draft, d, () => undefined, false);
    expect(vi.mocked(d.updateLtc).mock.calls[0][0]).toMatchObject({
      audioOutput: '',
      outputDeviceId: '',
      audioInput: '',
      inputDeviceId: '',
    });
    expect(calls).not.toContain('restart');
  });

  it('logs a failing restart instead of throwing', async () => {
    const { d } = deps(reading);
    d.setLtcActive = vi.fn(async () => {
      throw new Error('device busy');
    });
    await saveDraft({ ...reading, channel: 'Input channel 2' }, d, () => undefined, false);
    expect(d.log).toHaveBeenCalledWith('!', 'LTC: device busy');
  });
});

describe('measurement', () => {
  it.each([
    ['the song is not a WAV / AIFF file (convert it to WAV to measure)', 'ltcDelay.errFormat'],
    ['nothing to compare (silence?)', 'ltcDelay.errNoSound'],
    ['input 3: no sound on this channel', 'ltcDelay.errNoSound'],
    ['LTC is not running — start the show (LTC ON, timecode playing) first', 'ltcDelay.needLtc'],
    ['the LTC stopped during the measurement', 'ltcDelay.needLtc'],
    ['no audio input device', 'ltcDelay.errNoDevice'],
    ['no audio arrived from that input', 'ltcDelay.errNoAudio'],
    ['cannot start capture: busy', 'ltcDelay.errNoAudio'],
    ['cannot open the input stream: gone', 'ltcDelay.errNoAudio'],
    ['the song is not loaded', 'ltcDelay.needSong'],
  ])('"%s" reads as %s', (error, key) => {
    expect(measureErrorText(error, t)).toBe(t(key));
  });

  it('shows an unknown failure as it came', () => {
    expect(measureErrorText('disk on fire', t)).toBe('disk on fire');
  });

  it.each([
    [
      { advanceMs: 87.4, score: 0.5, ratio: 1.1 },
      false,
      87,
      'LTC arrives 87 ms after the sound · confidence 50% — unsure, measure again while the music plays',
    ],
    [{ advanceMs: -20.6, score: 0.8, ratio: 2 }, true, -21, 'LTC arrives 21 ms before the sound · confidence 80%'],
    [{ advanceMs: 10, score: 1.7, ratio: 99 }, true, 10, 'LTC arrives 10 ms after the sound · confidence 100%'],
  ])('reply %j', (reply, sure, advanceMs, text) => {
    expect(measureResult(reply, t)).toEqual({ text, sure, advanceMs });
  });

  const folder = { ...makeFolder('Song'), offsetFrames: 1000 };
  const clip: Clip = {
    ...makeClip(null, folder.tracks[0].id, 100, 250, 'x', 'song', { isMusic: true, musicId: 's1' }),
    folderId: folder.id,
    audioOffset: 1.5,
  };
  const song = { id: 's1', name: 'song', duration: 10, size: 1, peaks: [], dataUrl: '@@AUDIO:abc@@' } as Song;
  const clips = emptyMap<Clip>();
  clips[clip.id] = clip;
  const state = (over: Partial<MeasureState['ltc']> = {}, currentFrame = 120): MeasureState => ({
    ltc: { ...defaultLtc(), audioInput: 'USB', channel: 'Input channel 1', reading: true, locked: true, ...over },
    fps: 25,
    currentFrame,
    folders: [folder],
    clips,
    musicLibrary: [song],
    playingFolderId: null,
    activeFolderId: folder.id,
  });

  it('asks for the song under the playhead taken back by the compensation', () => {
    // 120 frames minus 1 s of compensation at 25 fps is frame 95: before the clip.
    const choice = { input: '', channel: 'Input channel 2', secs: 8 };
    expect(measureRequest(state({ delayMs: 600, videoMs: 400 }), 'USB', choice)).toEqual({ errorKey: 'ltcDelay.needSong' });
    expect(measureRequest(state(), 'USB', { input: '', channel: 'Input channel 2', secs: 12 })).toEqual({
      req: {
        device: 'USB',
        channel: 'Input channel 2',
        secs: 12,
        audioId: 'abc',
        clipAbsStart: 1100,
        audioOffset: 1.5,
        fps: 25,
        ltcChannel: 'Input channel 1',
      },
    });
  });

  it.each([
    ['the LTC input chosen by name', 'USB', 'Input channel 1'],
    ['another input', 'Mic', null],
  ])('names the LTC channel for %s', (_case, input, ltcChannel) => {
    const plan = measureRequest(state(), 'USB', { input, channel: 'Input channel 1', secs: 8 });
    expect(plan).toMatchObject({ req: { device: input, ltcChannel } });
  });

  it('needs LTC read and locked', () => {
    expect(measureRequest(state({ locked: false }), 'USB', { input: '', channel: 'Input channel 2', secs: 8 })).toEqual({
      errorKey: 'ltcDelay.needLtc',
    });
  });
});
