// The clip's context menu: song notes on music clips, note, start-only, follow and hide on cue
// clips, then copy, cut, paste and delete.

import { COMMANDS } from '../../commands/table';
import type { Translate } from '../../i18n';
import { followApplies } from '../../model/helpers';
import { entryOf } from '../../model/maps';
import type { Clip, Cue } from '../../model/types';
import { oscWait } from '../../oscnet/oscWait';
import type { ContextMenuItem } from '../../pointer';
import type { Store } from '../../store/types';
import { followableAddress, formatSongClock } from './derive';

/** The cue clips the flag items act on: the selected ones when the clip is among them, else the clip. */
export function menuTargets(state: Pick<Store, 'selectedClipIds' | 'clips'>, clip: Clip): string[] {
  if (!state.selectedClipIds.includes(clip.id)) return [clip.id];
  return state.selectedClipIds.filter((id) => {
    const member = entryOf(state.clips, id);
    return !!member && !member.isMusic;
  });
}

/**
 * The menu of `clip` opened `songSeconds` into its song (music clips). `state` is the store after
 * the clip was selected; every item calls the store as it is when chosen.
 */
export function clipMenuItems(
  state: Store,
  clip: Clip,
  cue: Cue | null,
  songSeconds: number,
  t: Translate,
  store: () => Store,
): ContextMenuItem[] {
  const items: ContextMenuItem[] = [];
  const song = clip.isMusic && clip.musicId ? state.musicLibrary.find((s) => s.id === clip.musicId) : undefined;
  if (song) {
    const songId = song.id;
    items.push(
      {
        label: t('noteslane.addHere', { tc: formatSongClock(songSeconds) }),
        testid: 'clip-menu-add-song-note',
        on: () => void store().addMusicNoteAt(songId, songSeconds),
      },
      { label: t('notes.menu'), testid: 'clip-menu-song-notes', on: () => store().openMusicNotes(songId) },
      { sep: true },
    );
  }
  if (!clip.isMusic) {
    const targets = menuTargets(state, clip);
    const followable = !!cue && followableAddress(cue.oscAddress);
    const following = clip.follow === true;
    const hidden = clip.hidden === true;
    items.push({
      label: t(clip.note ? 'clipx.editNote' : 'clipx.addNote'),
      testid: 'clip-menu-note',
      on: () => store().openClipNote(clip.id),
    });
    if (clip.startOnly && !followApplies(clip, cue)) {
      items.push({
        label: t('clipx.startOnly'),
        checked: true,
        title: t('clipx.startOnlyHint'),
        testid: 'clip-menu-start-only',
        on: () => store().setClipsStartOnly(targets, false),
      });
    }
    items.push(
      {
        label: t('follow.label'),
        checked: following,
        disabled: !following && !followable,
        title: t(followable ? 'follow.hint' : 'follow.needClip'),
        testid: 'clip-menu-follow',
        on: () => void oscWait.switchClipsFollow(targets, !following),
      },
      {
        label: t('clipx.hide'),
        checked: hidden,
        title: t('clipx.hideHint'),
        testid: 'clip-menu-hide',
        on: () => void store().setClipsHidden(targets, !hidden),
      },
      { sep: true },
    );
  }
  items.push(
    { label: t('timeline.copy'), testid: 'clip-menu-copy', on: () => COMMANDS.copyClips.run({ store: store() }) },
    { label: t('timeline.cut'), testid: 'clip-menu-cut', on: () => COMMANDS.cutClips.run({ store: store() }) },
    {
      label: t('timeline.pasteHere'),
      disabled: !COMMANDS.pasteClips.enabled(state),
      testid: 'clip-menu-paste',
      on: () => COMMANDS.pasteClips.run({ store: store() }),
    },
    { sep: true },
    { label: t('timeline.delete'), danger: true, testid: 'clip-menu-delete', on: () => COMMANDS.deleteClips.run({ store: store() }) },
  );
  return items;
}
