// The store's state at page load, and the default groups a new or loaded show falls back to.

import { defaultTracks, makeFolder } from '../model/constructors';
import { readMidiRecPrefs } from '../model/helpers';
import { shortId } from '../model/ids';
import { emptyMap } from '../model/maps';
import { say } from '../model/texts';
import type { FollowMode, LtcInfo, LtcSettings, OscAddressRow, Panels, StoreData } from '../model/types';

export function defaultOscAddresses(): OscAddressRow[] {
  return [
    { id: shortId(), preset: 'columns', template: '/composition/columns/*/connect', ignoreZero: true, color: 'var(--orange)' },
    { id: shortId(), preset: 'clips', template: '/composition/layers/*/clips/*/connect', ignoreZero: true, color: 'var(--neon-green)' },
    { id: shortId(), preset: 'layer_opacity', template: '/composition/layers/*/video/opacity', ignoreZero: false, color: 'var(--neon-purple)' },
    { id: shortId(), preset: 'decks', template: '/composition/decks/*/select', ignoreZero: true, color: 'var(--neon-red)' },
  ];
}

export function defaultLtc(): LtcSettings {
  // Empty device names stand for the system's default output and input.
  return {
    audioOutput: '',
    outputDeviceId: '',
    audioInput: '',
    inputDeviceId: '',
    channel: 'Input channel 1',
    frames: 25,
    multitrackEnable: true,
    oscInputPort: 7000,
    oscInputIp: '0.0.0.0',
    oscOutputPort: 7001,
    oscOutputIp: '127.0.0.1',
    delayMs: 0,
    videoMs: 0,
    generating: false,
    reading: false,
    locked: false,
  };
}

export function defaultLtcInfo(): LtcInfo {
  return {
    source: null,
    device: '',
    requested: '',
    fallback: false,
    ownOutput: false,
    channel: 0,
    channels: 0,
    sampleRate: 0,
    measuredFps: 0,
    level: 0,
    drop: false,
    error: null,
  };
}

export function defaultPanels(): Panels {
  return { resolume: true, waveform: false, blackmagic: false, webremote: false, backup: false, touchosc: false };
}

/** Selection, clipboards and cut mode all cleared. */
export function clearedSelection(): Pick<
  StoreData,
  | 'selectedClipId'
  | 'selectedClipIds'
  | 'selectedCueId'
  | 'selectedCueIds'
  | 'selectedMusicIds'
  | 'selectedKeyframe'
  | 'selectedKeyframeIdx'
  | 'keyframeClipboard'
  | 'clipsClipboard'
  | 'cuesClipboard'
  | 'musicClipboard'
  | 'cutMode'
> {
  return {
    selectedClipId: null,
    selectedClipIds: [],
    selectedCueId: null,
    selectedCueIds: [],
    selectedMusicIds: [],
    selectedKeyframe: null,
    selectedKeyframeIdx: null,
    keyframeClipboard: null,
    clipsClipboard: null,
    cuesClipboard: null,
    musicClipboard: null,
    cutMode: null,
  };
}

export function closedPicker(): Pick<StoreData, 'oscPickerOpen' | 'oscPickerForCue' | 'oscLearnArmed' | 'oscLearnTarget'> {
  return { oscPickerOpen: false, oscPickerForCue: null, oscLearnArmed: false, oscLearnTarget: null };
}

/** A show as it opens: stopped at frame 0, nothing selected or picked, nothing to undo, saved. */
export function showAtRest() {
  return {
    running: false,
    transportMode: 'stopped' as const,
    recording: false,
    currentFrame: 0,
    playingFolderId: null,
    folderPlayheads: emptyMap<number>(),
    followModes: emptyMap<FollowMode>(),
    ...clearedSelection(),
    ...closedPicker(),
    dirty: false,
    _history: [],
    _future: [],
  } satisfies Partial<StoreData>;
}

export function initialData(): StoreData {
  const main = makeFolder(say('store.mainFolderName'));
  return {
    projectName: say('store.untitledProject'),
    fps: 30,
    folders: [main],
    activeFolderId: main.id,
    cues: emptyMap(),
    clips: emptyMap(),
    tracks: defaultTracks(),
    offsetFrames: 0,
    musicLibrary: [],
    resolumeInstances: [{ id: shortId(), name: 'OSC Out 1', host: '127.0.0.1', port: 7001, connected: false }],
    oscInputs: [{ id: shortId(), name: 'OSC In 1', host: '0.0.0.0', port: 7000 }],
    oscOutputs: [{ id: shortId(), name: 'OSC Out 1', host: '127.0.0.1', port: 7001 }],
    oscAddresses: defaultOscAddresses(),
    ltc: defaultLtc(),
    panels: defaultPanels(),

    ...showAtRest(),
    playheadJumps: 0,
    autoTrigger: true,
    scissorMode: false,
    oscPickerOpenedAt: 0,
    oscSeen: emptyMap(),
    _lastLearnAt: 0,
    _noCueNudgeAt: 0,
    _floatHintAt: 0,

    focusedPanel: null,
    _transport: null,
    zoom: 4,
    showOscMonitor: false,
    counterScale: 1,
    trackHeight: 64,
    musicNotesFor: null,
    noteLaneEdit: null,
    clipNoteFor: null,
    miniOpen: false,
    webRemoteRunning: false,
    webRemotePort: null,
    backupConfig: null,
    backupStatus: null,
    oscLog: [],
    ltcInfo: defaultLtcInfo(),

    midiRec: { armed: false, ...readMidiRecPrefs() },
    midiRecInfo: { ports: [], open: [], last: '', count: 0 },
    bpmLink: { connected: false, app: '', ver: '', presses: 0 },
    padLink: { connected: false, app: '', ver: '', layout: '', controller: '', pads: 0, presses: 0 },
  };
}
