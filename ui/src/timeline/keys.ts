// The timeline's keyboard shortcuts, acting only while the timeline is the focused panel and
// the key does not go to a text field. Keyframe keys come first when a keyframe is selected;
// other keys fall through to the clip keys.

import { COMMANDS, commandForKey, runCommand, selectedInFolder } from '../commands/table';
import { entryOf } from '../model/maps';
import { isTextEntry } from '../pointer/textEntry';
import type { Store } from '../store/types';

/** The clip commands the timeline's keys run, in the order their keys are tried. */
export const TIMELINE_COMMANDS = [
  COMMANDS.selectAllClips,
  COMMANDS.copyClips,
  COMMANDS.cutClips,
  COMMANDS.pasteClips,
  COMMANDS.duplicateClips,
  COMMANDS.deleteClips,
] as const;

export interface TimelineKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

/** Runs the shortcut for `event`; true when the key was handled (its default is then prevented). */
export function handleTimelineKey(event: TimelineKey, store: Store): boolean {
  if (event.defaultPrevented || store.focusedPanel !== 'clips' || isTextEntry(event.target)) return false;
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;

  const kf = store.selectedKeyframe;
  if (kf && entryOf(store.clips, kf.clipId)) {
    if (ctrl && key === 'c') return run(() => store.copyKeyframes(kf.clipId));
    if (ctrl && key === 'v' && store.keyframeClipboard) return run(() => store.pasteKeyframesAtPlayhead(kf.clipId));
    if (key === 'Delete' || key === 'Backspace') return run(() => store.deleteKeyframes(kf.clipId));
    if (key === 'Escape') return run(() => store.setSelectedKeyframes(kf.clipId, []));
  }

  const command = commandForKey<Store>(TIMELINE_COMMANDS, event);
  if (command) return runCommand(command, { store });
  const selected = selectedInFolder(store);
  const some = selected.length > 0;
  if (key === 'Escape' && some) return run(() => store.clearClipSelection());
  if (key === 'h' && !ctrl && !event.altKey && some) return run(() => store.toggleClipsHidden(selected));
  if ((key === 'ArrowLeft' || key === 'ArrowRight') && !ctrl && some) {
    const step = event.shiftKey ? Math.round(store.fps) || 30 : 1;
    return run(() => store.moveSelectedClipsBy(key === 'ArrowLeft' ? -step : step));
  }
  return false;
}

function run(action: () => void): true {
  action();
  return true;
}
