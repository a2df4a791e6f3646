import { useDialogs } from './store';

/** Shows the first queued dialog over the page. */
export function DialogHost() {
  const dialog = useDialogs((s) => s.queue[0]);
  const answer = useDialogs((s) => s.answer);
  if (!dialog) return null;
  return (
    <div className="dialog-backdrop">
      <div
        className={`dialog dialog-${dialog.kind ?? 'info'}`}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`dialog-title-${dialog.key}`}
        data-testid="dialog"
      >
        <h2 id={`dialog-title-${dialog.key}`}>{dialog.title}</h2>
        <p data-testid="dialog-message">{dialog.message}</p>
        <div className="dialog-buttons">
          {dialog.buttons.map((button) => (
            <button
              key={button.id}
              type="button"
              className={button.variant ? `btn btn-${button.variant}` : 'btn'}
              data-testid={`dialog-button-${button.id}`}
              onClick={() => answer(dialog.key, button.id)}
            >
              {button.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
