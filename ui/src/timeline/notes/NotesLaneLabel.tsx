// The notes lane's head in the label column: the fold button, "NOTE" and, while folded, how many
// blocks the lane holds.

import { memo } from 'react';
import { useT } from '../../i18n';

interface NotesLaneLabelProps {
  height: number;
  folded: boolean;
  count: number;
  onToggle: () => void;
}

export const NotesLaneLabel = memo(function NotesLaneLabel({ height, folded, count, onToggle }: NotesLaneLabelProps) {
  const t = useT();
  return (
    <div className="tl-track-label nl-label" data-testid="notes-lane-label" style={{ height }} title={t('noteslane.hint')}>
      <button
        type="button"
        className="nl-fold"
        data-testid="notes-lane-fold"
        title={folded ? t('noteslane.show') : t('noteslane.hide')}
        onClick={onToggle}
      >
        {folded ? '▸' : '▾'}
      </button>
      <span className="tl-track-name">
        NOTE{folded ? ` (${count})` : ''}
      </span>
    </div>
  );
});
