// A lane's head in the label column: lock toggle, name (double-click renames in place) and the
// remove button.

import { memo, useRef, useState } from 'react';
import { Icon } from '../dialogs/Icon';
import { useT } from '../i18n';
import type { Track } from '../model/types';
import { useStore } from '../store/useStore';

interface TrackLabelProps {
  track: Track;
  height: number;
}

export const TrackLabel = memo(function TrackLabel({ track, height }: TrackLabelProps) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(track.name);
  // Enter or Escape ends the edit; the blur of the field going away must not end it again.
  const ended = useRef(false);
  const finish = (commit: boolean) => {
    if (ended.current) return;
    ended.current = true;
    setEditing(false);
    if (commit) useStore.getState().renameTrack(track.id, text.trim() ? text : track.name);
  };
  return (
    <div
      className={`tl-track-label ${track.kind}${track.locked ? ' locked' : ''}`}
      data-testid={`track-label-${track.id}`}
      style={{ height }}
      title={t('timeline.trackRenameHint', { name: track.name })}
      onDoubleClick={() => {
        ended.current = false;
        setText(track.name);
        setEditing(true);
      }}
    >
      <button
        type="button"
        className="tl-lock"
        data-testid={`track-lock-${track.id}`}
        title={track.locked ? t('timeline.lockedClickToUnlock') : t('timeline.lockLane')}
        onClick={() => useStore.getState().toggleTrackLock(track.id)}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <Icon name={track.locked ? 'lock' : 'unlock'} size={12} />
      </button>
      {editing ? (
        <input
          className="tl-track-name-edit"
          data-testid={`track-name-edit-${track.id}`}
          autoFocus
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => finish(true)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') finish(true);
            else if (e.key === 'Escape') finish(false);
            e.stopPropagation();
          }}
        />
      ) : (
        <span className="tl-track-name">{track.name}</span>
      )}
      <button
        type="button"
        className="tl-remove"
        data-testid={`track-remove-${track.id}`}
        title={t('timeline.removeTrack')}
        onClick={() => useStore.getState().removeTrack(track.id)}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <Icon name="close" size={12} />
      </button>
    </div>
  );
});
