// The label of the REC head row: folds the REC lanes and shows whether recording is armed.

import { memo } from 'react';
import { useT } from '../i18n';
import './rec.css';

export const RecLaneLabel = memo(function RecLaneLabel({
  height,
  shown,
  armed,
  count,
  onToggle,
}: {
  height: number;
  shown: boolean;
  armed: boolean;
  /** REC lanes of the folder, shown while folded. */
  count: number;
  onToggle: () => void;
}) {
  const t = useT();
  return (
    <div
      className={`tl-track-label rec-label${armed ? ' armed' : ''}${shown ? '' : ' folded'}`}
      data-testid="rec-lane-label"
      style={{ height }}
      title={t('midirec.hint')}
    >
      <button type="button" className="rec-fold" data-testid="rec-lane-fold" onClick={onToggle}>
        {shown ? '▾' : '▸'}
      </button>
      <span className="tl-track-name">{shown ? 'MIDI REC' : `MIDI REC (${count})`}</span>
    </div>
  );
});
