// The store's own texts. Each is looked up in the language table first; until a translation
// table carries the key, the English text here is used.

import { t } from '../i18n';

const ENGLISH: Record<string, string> = {
  'store.untitledProject': 'Untitled',
  'store.untitledTrack': 'Untitled',
  'store.mainFolderName': 'Main',
  'store.newFolderName': 'New Folder',
  'store.newCueName': 'New Cue',
  'store.copyName': '{name} copy',
  'store.invalidEmpty': 'The file is empty or not JSON.',
  'store.invalidNotProject': 'Not a Orvalis project file (.orvl).',
  'store.invalidFolders': 'The folder data is damaged.',
  'store.invalidCues': 'The cue data is damaged.',
  'store.invalidClips': 'The clip data is damaged.',
  'store.invalidMusic': 'The music data is damaged.',
  'store.cutCues': 'Cut {n} cue(s)',
  'store.copiedCues': 'Copied {n} cue(s)',
  'store.pastedCues': 'Pasted {n} cue(s)',
  'store.recoloredCues': 'Recoloured {n} cue(s)',
  'store.reroutedCues': 'Rerouted {n} cue(s)',
  'store.duplicatedFolder': 'Duplicated folder "{name}"',
  'store.cuesRerouted': '{n} cue(s) were sending to the removed output → switched to "all outputs".',
  'store.resolumeConnected': 'Connected to {host}:{port}',
  'store.resolumeDisconnected': 'Disconnected from {host}:{port}',
  'store.invalidHostPortLog': 'Invalid host or port: {host}:{port}',
  'store.connectFailedTitle': 'Could not connect',
  'store.connectFailedMessage': 'Enter a host and a port between 1 and 65535.',
  'store.clipsHidden': '{n} clip(s) hidden — their OSC is not sent',
  'store.clipsShown': '{n} clip(s) shown again — they play',
  'store.deletedKeyframes': 'Deleted {n} keyframe(s)',
  'store.copiedKeyframes': 'Copied {n} keyframe(s)',
  'store.pastedKeyframe': 'Pasted keyframe {value}',
  'store.pastedKeyframes': 'Pasted {n} keyframe(s)',
  'store.cutClipAt': 'Cut clip at frame {frame}',
  'store.recCuesGone': 'Removed {n} MIDI REC cues with no clip left from the folder (Ctrl+Z to undo)',
  'store.cutClips': 'Cut {n} clip(s)',
  'store.copiedClips': 'Copied {n} clip(s)',
  'store.pastedClips': 'Pasted {n} clip(s)',
  'store.cutTracks': 'Cut {n} track(s)',
  'store.copiedTracks': 'Copied {n} track(s)',
};

/** The text of key with its {placeholders} filled. */
export function say(key: string, vars: Record<string, string | number> = {}): string {
  const translated = t(key);
  const template = translated !== key ? translated : (ENGLISH[key] ?? key);
  return template.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole,
  );
}
