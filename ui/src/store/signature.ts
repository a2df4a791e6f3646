// The dirty signature: the parts of the state a save writes, compared by identity after every
// store change. Three of them are texts of only the values that count, so connecting an OSC
// Out or folding a folder does not mark the show changed; each text is rebuilt only when its
// source object changes.

import type { Folder, LtcSettings, OscOut, StoreData } from '../model/types';

const LTC_KEYS: (keyof LtcSettings)[] = [
  'audioOutput',
  'outputDeviceId',
  'audioInput',
  'inputDeviceId',
  'channel',
  'frames',
  'oscInputPort',
  'oscInputIp',
  'oscOutputPort',
  'oscOutputIp',
  'delayMs',
  'videoMs',
];

function memoText<T>(build: (source: T) => string): (source: T) => string {
  let last: T | undefined;
  let text = '';
  return (source) => {
    if (source !== last) {
      text = build(source);
      last = source;
    }
    return text;
  };
}

export type Signature = unknown[];

export function signatureBuilder(): (state: StoreData) => Signature {
  const ltcText = memoText((ltc: LtcSettings) => JSON.stringify(LTC_KEYS.map((key) => ltc[key])));
  const outsText = memoText((outs: OscOut[]) => JSON.stringify(outs.map((o) => [o.id, o.name, o.host, o.port])));
  const foldersText = memoText((folders: Folder[]) =>
    JSON.stringify(
      folders.map((f) => [f.id, f.name, f.color, f.offsetFrames, f.children, f.tracks.map((t) => [t.id, t.name, t.kind, t.locked])]),
    ),
  );
  return (state) => [
    state.projectName,
    state.fps,
    state.tracks,
    state.cues,
    state.clips,
    state.musicLibrary,
    state.oscInputs,
    state.oscOutputs,
    state.oscAddresses,
    ltcText(state.ltc),
    outsText(state.resolumeInstances),
    foldersText(state.folders),
  ];
}

export function sameSignature(a: Signature, b: Signature): boolean {
  return a.length === b.length && a.every((part, i) => part === b[i]);
}
