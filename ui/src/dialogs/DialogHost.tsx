import { useEffect, useRef, type CSSProperties } from 'react';
import { enterAnswer, escapeAnswer, resolveDialog, useShownDialog, type Dialog, type DialogKind } from './queue';
import './dialogs.css';

const KIND_COLOUR: Record<DialogKind, string> = {
  error: '#ff4d4d',
  warn: '#ffc531',
  info: 'var(--neon-cyan, #22d3ee)',
};

/** Shows the oldest queued dialog over the page; every key goes to it while it is shown. */
export function DialogHost() {
  const dialog = useShownDialog();
  const primaryRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!dialog) return;
    primaryRef.current?.focus();
    // Capture phase: no shortcut of the application runs behind the dialog.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Tab') return;
      event.stopPropagation();
      event.preventDefault();
      if (event.type !== 'keydown') return;
      if (event.key === 'Enter') resolveDialog(dialog.id, enterAnswer(dialog.buttons));
      else if (event.key === 'Escape') resolveDialog(dialog.id, escapeAnswer(dialog.buttons));
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('keypress', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      window.removeEventListener('keypress', onKey, true);
    };
  }, [dialog]);

  if (!dialog) return null;
  const colour = KIND_COLOUR[dialog.kind] ?? KIND_COLOUR.info;
  const danger = dialog.buttons.filter((b) => b.danger);
  // The primary button goes last, at the right edge.
  const others = dialog.buttons
    .filter((b) => !b.danger)
    .sort((a, b) => Number(Boolean(a.primary)) - Number(Boolean(b.primary)));
  const stop = (event: { stopPropagation(): void }) => event.stopPropagation();

  const button = (b: Dialog['buttons'][number]) => (
    <button
      key={b.id}
      type="button"
      className={b.primary ? 'quit-btn primary' : 'quit-btn'}
      data-testid={`dialog-${b.id}`}
      ref={
        b.primary || (!dialog.buttons.some((x) => x.primary) && b === dialog.buttons[0])
          ? primaryRef
          : undefined
      }
      style={b.danger ? { borderColor: '#ff4d4d', color: '#ff7b7b' } : undefined}
      onClick={() => resolveDialog(dialog.id, b.id)}
    >
      {b.label}
    </button>
  );

  return (
    <div
      className="quit-overlay app-dialog"
      role="dialog"
      aria-modal="true"
      data-testid="dialog"
      data-dialog-id={dialog.id}
      onMouseDown={stop}
      onPointerDown={stop}
    >
      <div className="quit-modal" style={{ '--dialog-colour': colour } as CSSProperties}>
        <div className="quit-head" data-testid="dialog-title">
          {dialog.title || 'Orvalis'}
        </div>
        <div className="quit-body">
          <div className="quit-icon" aria-hidden="true">
            {dialog.kind === 'info' ? 'i' : '!'}
          </div>
          <div className="quit-text quit-sub" data-testid="dialog-message">
            {dialog.message}
          </div>
        </div>
        <div className="quit-actions">
          {danger.map(button)}
          <span className="quit-spacer" />
          {others.map(button)}
        </div>
      </div>
    </div>
  );
}
