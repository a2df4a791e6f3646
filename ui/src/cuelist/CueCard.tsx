// One cue of the active folder: grip, colour swatch, name, address, protocol badge and delete
// button. Presses, right clicks and grip drags are handed to the list, which knows the
// selection, the display order and the range anchor.

import { memo, type CSSProperties, type PointerEvent as ReactPointerEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { Icon } from '../dialogs/Icon';
import { useT } from '../i18n';
import type { Cue } from '../model/types';

export interface CueCardHandlers {
  press(event: ReactPointerEvent, cue: Cue): void;
  menu(event: ReactMouseEvent, cue: Cue): void;
  grip(event: ReactPointerEvent, cue: Cue): void;
  remove(cue: Cue): void;
}

export interface CueCardProps {
  cue: Cue;
  selected: boolean;
  handlers: CueCardHandlers;
}

/** The tint of a coloured card or row: a quarter of the colour, an eighth with a border when selected. */
export function tintStyle(color: string | undefined, selected: boolean): CSSProperties | undefined {
  if (!color) return undefined;
  return selected
    ? { background: `color-mix(in srgb, ${color} 12%, transparent)`, border: `2px solid ${color}` }
    : { background: `color-mix(in srgb, ${color} 25%, transparent)` };
}

export const CueCard = memo(function CueCard({ cue, selected, handlers }: CueCardProps) {
  const t = useT();
  const classes = ['cue-card'];
  if (selected) classes.push('selected');
  if (cue.enabled === false) classes.push('disabled');
  return (
    <div
      className={classes.join(' ')}
      data-testid="cue-card"
      data-cue-id={cue.id}
      title={t('cueList.cueCardTitle')}
      style={tintStyle(cue.color, selected)}
      onPointerDown={(event) => handlers.press(event, cue)}
      onContextMenu={(event) => handlers.menu(event, cue)}
    >
      <span
        className="cue-grip"
        data-testid="cue-grip"
        title={t('cueList.dragToReorder')}
        onPointerDown={(event) => handlers.grip(event, cue)}
      >
        ⋮⋮
      </span>
      <span className="cue-swatch" style={cue.color ? { background: cue.color } : undefined} />
      <span className="cue-text">
        <span className="cue-name">{cue.name}</span>
        <span className="cue-address">{cue.oscAddress}</span>
      </span>
      {cue.protocol && cue.protocol !== 'OSC' && <span className="cue-protocol">{cue.protocol}</span>}
      <button
        type="button"
        className="btn ghost sm cue-delete"
        data-testid="cue-delete"
        title={t('cueList.deleteCue')}
        aria-label={t('cueList.deleteCue')}
        onPointerDown={(event) => event.stopPropagation()}
        onClick={() => handlers.remove(cue)}
      >
        <Icon name="trash" size={13} />
      </button>
    </div>
  );
});
