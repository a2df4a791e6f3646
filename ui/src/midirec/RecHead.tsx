// The REC head row of the timeline, tied to the store and to the recording module: the label
// in the label column, the bar in the content column. The page body carries "recfollow-off"
// while recorded clips do not follow Resolume, so the styles hide their automatic-follow marks.

import { memo, useCallback, useEffect, useMemo } from 'react';
import { sourceOf } from '../backup/backup';
import { activeFolderOf } from '../store/shared';
import { useStore } from '../store/useStore';
import { findDupes, findOrphans } from './clean';
import { runCleanDialog } from './cleanDialog';
import { MAX_REC_LANES } from './core-record';
import { followsMain, midiRec } from './midiRec';
import { RecBar, type RecBarActions } from './RecBar';
import { REC_HEAD_H } from './recRows';
import { RecLaneLabel } from './RecLaneLabel';

/** Counts what "Clean duplicates" would do and asks before doing it. */
export function askCleanDuplicates(): Promise<boolean> {
  let dupes: ReturnType<typeof findDupes> = [];
  return runCleanDialog({
    dupes: () => (dupes = findDupes(useStore.getState())).length,
    wrongBpm: () => midiRec.findWrongBpm(useStore.getState()).length,
    orphans: () => findOrphans(useStore.getState(), dupes).length,
    clean: () => void midiRec.cleanDupes(),
  });
}

const ACTIONS: RecBarActions = {
  setRecArmed: (on) => midiRec.setRecArmed(on),
  setRecPrefs: (patch) => midiRec.setRecPrefs(patch),
  clean: () => void askCleanDuplicates(),
  addLane: () => {
    // A folder holds at most MAX_REC_LANES REC lanes; recording relies on that bound.
    const state = useStore.getState();
    const tracks = activeFolderOf(state)?.tracks ?? state.tracks;
    if (tracks.filter((track) => track.kind === 'rec').length < MAX_REC_LANES) state.addTrack('rec');
  },
};

export const RecHeadLabel = memo(function RecHeadLabel({ recLaneCount }: { recLaneCount: number }) {
  const shown = useStore((s) => s.midiRec.shown !== false);
  const armed = useStore((s) => s.midiRec.armed === true);
  const toggle = useCallback(() => midiRec.setRecPrefs({ shown: !shown }), [shown]);
  return <RecLaneLabel height={REC_HEAD_H} shown={shown} armed={armed} count={recLaneCount} onToggle={toggle} />;
});

export const RecHeadBar = memo(function RecHeadBar({ left }: { left: number }) {
  const rec = useStore((s) => s.midiRec);
  const info = useStore((s) => s.midiRecInfo);
  const follower = useStore(followsMain);
  const leaderName = useStore((s) => sourceOf(s.backupStatus)?.name ?? '');
  const bpmLinked = useStore((s) => s.bpmLink.connected);
  const padLinked = useStore((s) => s.padLink.connected);
  const input = useMemo(
    () => ({ rec, info, follower, leaderName, bpmLinked, padLinked }),
    [rec, info, follower, leaderName, bpmLinked, padLinked],
  );

  const followOff = rec.follow !== true;
  useEffect(() => {
    document.body.classList.toggle('recfollow-off', followOff);
  }, [followOff]);

  return (
    <div className="rec-head" data-testid="rec-head" style={{ height: REC_HEAD_H }}>
      <RecBar input={input} actions={ACTIONS} left={left} />
    </div>
  );
});
