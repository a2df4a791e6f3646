// The bar over a list with a selection (the cue list, the music library): how many are
// selected, then copy, cut, paste, move up and down, delete, and optionally clear. One component,
// so both lists keep the same buttons in the same order; each list's texts live in its own
// namespace under the same names.

import { useT } from '../i18n';

export interface SelectionBarActions {
  copy(): void;
  cut(): void;
  paste(): void;
  /** -1 up, 1 down. */
  move(step: -1 | 1): void;
  delete(): void;
  /** A clear button is shown only with this. */
  clear?(): void;
}

export interface SelectionBarProps {
  /** The namespace of the list's texts: copy, cut, paste, moveUp, moveDown, delete, clear. */
  texts: 'cueList' | 'music';
  /** How many are selected, as the list says it. */
  count: string;
  /** The paste button's tooltip, when it needs one. */
  pasteTitle?: string;
  actions: SelectionBarActions;
  /** Copy, cut, move and delete need a selection. */
  hasSelection: boolean;
  canPaste: boolean;
  className: string;
  countClassName: string;
  testid?: string;
  countTestid?: string;
  deleteTestid?: string;
}

const MOVES = [
  [-1, 'moveUp', '↑'],
  [1, 'moveDown', '↓'],
] as const;

export function SelectionBar(props: SelectionBarProps) {
  const t = useT();
  const { texts, actions } = props;
  const none = !props.hasSelection;
  const button = (label: string, action: () => void, disabled: boolean, more: { title?: string; testid?: string } = {}) => (
    <button type="button" className="btn ghost sm" title={more.title} data-testid={more.testid} disabled={disabled} onClick={action}>
      {label}
    </button>
  );
  return (
    <div className={props.className} data-testid={props.testid}>
      <span className={props.countClassName} data-testid={props.countTestid}>
        {props.count}
      </span>
      {button(t(`${texts}.copy`), () => actions.copy(), none)}
      {button(t(`${texts}.cut`), () => actions.cut(), none)}
      {button(t(`${texts}.paste`), () => actions.paste(), !props.canPaste, { title: props.pasteTitle })}
      {MOVES.map(([step, key, arrow]) => (
        <button
          key={key}
          type="button"
          className="btn ghost sm"
          title={t(`${texts}.${key}`)}
          aria-label={t(`${texts}.${key}`)}
          disabled={none}
          onClick={() => actions.move(step)}
        >
          {arrow}
        </button>
      ))}
      <button
        type="button"
        className="btn ghost sm danger"
        data-testid={props.deleteTestid}
        disabled={none}
        onClick={() => actions.delete()}
      >
        {t(`${texts}.delete`)}
      </button>
      {actions.clear && button(t('music.clear'), () => actions.clear?.(), false)}
    </div>
  );
}
