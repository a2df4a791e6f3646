// The frames every panel of the main window is built from: the collapsible side panel, the
// draggable modal, the help button with its pop-over, the search field and the clipboard copy.

import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { t } from '../i18n';
import { Icon, type IconName } from './Icon';

export interface PanelProps {
  title: ReactNode;
  icon?: IconName;
  tools?: ReactNode;
  children?: ReactNode;
  defaultCollapsed?: boolean;
  onHide?: () => void;
  flush?: boolean;
}

export function Panel({ title, icon, tools, children, defaultCollapsed = false, onHide, flush }: PanelProps) {
  const [collapsed, setCollapsed] = useState(defaultCollapsed);
  const frame = useRef<HTMLElement>(null);
  const head = useRef<HTMLDivElement>(null);

  // Panels below size themselves by the head's height.
  useLayoutEffect(() => {
    const el = head.current;
    if (!el || !frame.current) return;
    const write = () =>
      frame.current?.style.setProperty('--head-h', `${Math.round(el.getBoundingClientRect().height)}px`);
    write();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(write);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  return (
    <section ref={frame} className={collapsed ? 'panel collapsed' : 'panel'}>
      <div ref={head} className="panel-head" onClick={() => setCollapsed((c) => !c)}>
        <div className="panel-title">
          <span className="accent" />
          {icon && <Icon name={icon} />}
          <span>{title}</span>
        </div>
        <div className="panel-tools" onClick={(event) => event.stopPropagation()}>
          {tools}
          {onHide && (
            <button type="button" className="iconbtn" title={t('panel.hide')} onClick={onHide}>
              <Icon name="eyeOff" size={13} />
            </button>
          )}
          <button
            type="button"
            className="iconbtn"
            title={collapsed ? t('panel.expand') : t('panel.collapse')}
            onClick={() => setCollapsed((c) => !c)}
          >
            <span className="chev">
              <Icon name="chevronDown" size={13} />
            </span>
          </button>
        </div>
      </div>
      {!collapsed && (
        <div className="panel-body" style={flush ? { padding: 0 } : undefined}>
          {children}
        </div>
      )}
    </section>
  );
}

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range', 'color', 'file']);

export interface ModalProps {
  title: ReactNode;
  children?: ReactNode;
  onClose: () => void;
  footer?: ReactNode;
  className?: string;
  onEnter?: () => void;
}

export function Modal({ title, children, onClose, footer, className = '', onEnter }: ModalProps) {
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number; from: { x: number; y: number } } | null>(null);

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.target as HTMLElement).closest('button')) return;
    drag.current = { x: event.clientX, y: event.clientY, from: offset };
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (d) setOffset({ x: d.from.x + e.clientX - d.x, y: d.from.y + e.clientY - d.y });
    };
    const end = () => {
      drag.current = null;
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (!onEnter || event.key !== 'Enter' || event.defaultPrevented || event.nativeEvent.isComposing) return;
    const input = event.target as HTMLElement;
    if (!(input instanceof HTMLInputElement) || NOT_TEXT_INPUTS.has(input.type)) return;
    event.preventDefault();
    // Leaving the field commits its value before the modal acts on it.
    input.blur();
    setTimeout(onEnter, 0);
  };

  const style: CSSProperties = { transform: `translate(${offset.x}px, ${offset.y}px)` };
  return (
    <div
      className="modal-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className={`modal hud-corner ${className}`.trim()} style={style} onKeyDown={onKeyDown}>
        <div
          className="modal-head"
          title={t('panel.dragToMove')}
          style={{ cursor: 'move', userSelect: 'none' }}
          onPointerDown={startDrag}
        >
          <h3>{title}</h3>
          <button type="button" className="iconbtn" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <div className="modal-body">{children}</div>
        {footer && <div className="actions">{footer}</div>}
      </div>
    </div>
  );
}

/** Where the pop-over goes: below its button, else above it, always inside the window. */
export function helpTipPlacement(
  button: { left: number; top: number; bottom: number },
  pop: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number; maxHeight: number } {
  const maxHeight = Math.max(120, view.height - 16);
  const left = Math.max(8, Math.min(button.left - 8, view.width - 8 - pop.width));
  let top = button.bottom + 4;
  if (top + pop.height > view.height - 8) {
    const above = button.top - 4 - pop.height;
    top = above >= 8 ? above : Math.max(8, view.height - 8 - pop.height);
  }
  return { left, top, maxHeight };
}

export interface HelpTipProps {
  children?: ReactNode;
  text?: ReactNode;
  testid?: string;
}

export function HelpTip({ children, text, testid }: HelpTipProps) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open || !button.current || !pop.current) return;
    const b = button.current.getBoundingClientRect();
    const p = pop.current.getBoundingClientRect();
    setPlace(helpTipPlacement(b, p, { width: window.innerWidth, height: window.innerHeight }));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const outside = (target: EventTarget | null) =>
      !(target instanceof Node) || (!button.current?.contains(target) && !pop.current?.contains(target));
    const close = () => setOpen(false);
    const onPress = (event: PointerEvent) => outside(event.target) && close();
    const onScroll = (event: Event) => outside(event.target) && close();
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', close);
    };
  }, [open]);

  const tooltip = typeof text === 'string' ? text.replaceAll('**', '').replaceAll('`', '') : undefined;
  return (
    <span className="help-tip">
      <button
        ref={button}
        type="button"
        className="help-tip-btn"
        data-testid={testid}
        title={tooltip}
        onClick={() => {
          setPlace(null);
          setOpen((o) => !o);
        }}
      >
        ?
      </button>
      {open &&
        createPortal(
          <div
            ref={pop}
            className="help-tip-pop"
            data-testid="help-tip-pop"
            style={
              place
                ? {
                    position: 'fixed',
                    left: place.left,
                    top: place.top,
                    maxHeight: place.maxHeight,
                    overflow: 'auto',
                  }
                : { position: 'fixed', left: 0, top: 0, visibility: 'hidden' }
            }
          >
            {children}
          </div>,
          document.body,
        )}
    </span>
  );
}

/** Copies text to the clipboard; true when it got there. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Not allowed here (no focus, no permission): fall back to the copy command.
  }
  try {
    const area = document.createElement('textarea');
    area.value = text;
    area.readOnly = true;
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    return copied;
  } catch {
    return false;
  }
}

export interface SearchFieldProps {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  /** The field's own class next to the shared "search-field" look. */
  className: string;
  testid: string;
  /** Title of the × button that empties the field. */
  clearTitle?: string;
}

/** A one-line search field with a × that empties it while it holds text. */
export function SearchField({ value, onChange, placeholder, className, testid, clearTitle }: SearchFieldProps) {
  return (
    <div className={`search-field ${className}`}>
      <input
        type="text"
        data-testid={testid}
        value={value}
        placeholder={placeholder}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
      {value && (
        <button
          type="button"
          className="btn ghost sm"
          data-testid={`${testid}-clear`}
          title={clearTitle}
          aria-label={clearTitle}
          onClick={() => onChange('')}
        >
          ×
        </button>
      )}
    </div>
  );
}
