// The bar over a list with a selection (the cue list, the music library): how many are
// selected, then copy, cut, paste, move up and down, delete, and optionally clear. One component,
// so both lists keep the same buttons in the same order.

export interface SelectionBarTexts {
  count: string;
  copy: string;
  cut: string;
  paste: string;
  /** The paste button's tooltip, when it needs one. */
  pasteTitle?: string;
  moveUp: string;
  moveDown: string;
  delete: string;
  clear?: string;
}

export interface SelectionBarActions {
  copy(): void;
  cut(): void;
  paste(): void;
  /** -1 up, 1 down. */
  move(step: -1 | 1): void;
  delete(): void;
  /** A clear button is shown only with this and its text. */
  clear?(): void;
}

export interface SelectionBarProps {
  texts: SelectionBarTexts;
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

export function SelectionBar({
  texts,
  actions,
  hasSelection,
  canPaste,
  className,
  countClassName,
  testid,
  countTestid,
  deleteTestid,
}: SelectionBarProps) {
  const none = !hasSelection;
  return (
    <div className={className} data-testid={testid}>
      <span className={countClassName} data-testid={countTestid}>
        {texts.count}
      </span>
      <button type="button" className="btn ghost sm" disabled={none} onClick={() => actions.copy()}>
        {texts.copy}
      </button>
      <button type="button" className="btn ghost sm" disabled={none} onClick={() => actions.cut()}>
        {texts.cut}
      </button>
      <button type="button" className="btn ghost sm" title={texts.pasteTitle} disabled={!canPaste} onClick={() => actions.paste()}>
        {texts.paste}
      </button>
      <button
        type="button"
        className="btn ghost sm"
        title={texts.moveUp}
        aria-label={texts.moveUp}
        disabled={none}
        onClick={() => actions.move(-1)}
      >
        ↑
      </button>
      <button
        type="button"
        className="btn ghost sm"
        title={texts.moveDown}
        aria-label={texts.moveDown}
        disabled={none}
        onClick={() => actions.move(1)}
      >
        ↓
      </button>
      <button type="button" className="btn ghost sm danger" data-testid={deleteTestid} disabled={none} onClick={() => actions.delete()}>
        {texts.delete}
      </button>
      {actions.clear && texts.clear !== undefined && (
        <button type="button" className="btn ghost sm" onClick={() => actions.clear?.()}>
          {texts.clear}
        </button>
      )}
    </div>
  );
}
