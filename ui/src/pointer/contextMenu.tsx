// The page's one context menu. Any view opens it with `showContextMenu` from its own
// contextmenu handler; the `ContextMenuHost` mounted once per window draws it.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';

export interface ContextMenuAction {
  label: string;
  on?: () => void;
  danger?: boolean;
  /** Present (true or false) on items that show a check mark column. */
  checked?: boolean;
  disabled?: boolean;
  testid?: string;
  title?: string;
}

export interface ContextMenuSeparator {
  sep: true;
}

export type ContextMenuItem = ContextMenuAction | ContextMenuSeparator;

interface OpenMenu {
  x: number;
  y: number;
  items: ContextMenuItem[];
}

/** How close the menu may come to the window's edges. */
export const MENU_MARGIN_PX = 8;
export const MENU_MIN_WIDTH_PX = 180;

let showInHost: ((menu: OpenMenu) => void) | null = null;

/**
 * Opens the menu at the pointer position of `event` (its default action and propagation are
 * stopped). Empty entries are dropped, so callers may write conditional items inline.
 */
export function showContextMenu(
  event: { clientX: number; clientY: number; preventDefault(): void; stopPropagation(): void },
  items: ReadonlyArray<ContextMenuItem | null | undefined | false>,
): void {
  event.preventDefault();
  event.stopPropagation();
  const kept = items.filter((item): item is ContextMenuItem => Boolean(item));
  showInHost?.({ x: event.clientX, y: event.clientY, items: kept });
}

/** Where a menu of `size` opened at `at` goes so that it stays inside the window. */
export function placeMenu(
  at: { x: number; y: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(MENU_MARGIN_PX, Math.min(at.x, view.width - MENU_MARGIN_PX - size.width));
  const top = Math.max(MENU_MARGIN_PX, Math.min(at.y, view.height - MENU_MARGIN_PX - size.height));
  return { left, top };
}

const isSeparator = (item: ContextMenuItem): item is ContextMenuSeparator => 'sep' in item && Boolean(item.sep);

export function ContextMenuHost() {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const show = (next: OpenMenu) => {
      setPlace(null);
      setMenu(next);
    };
    showInHost = show;
    return () => {
      if (showInHost === show) showInHost = null;
    };
  }, []);

  // Laid out invisibly at the pointer first, then moved inside the window; placed again when
  // its size changes while open (the font arriving after the first layout makes it taller).
  useLayoutEffect(() => {
    const element = box.current;
    if (!menu || !element) return;
    const fit = () => {
      const r = element.getBoundingClientRect();
      setPlace(placeMenu(menu, r, { width: window.innerWidth, height: window.innerHeight }));
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const watcher = new ResizeObserver(fit);
    watcher.observe(element);
    return () => watcher.disconnect();
  }, [menu]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onPress = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !box.current?.contains(event.target)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      close();
    };
    const onBlur = (event: FocusEvent) => {
      if (event.target === window) close();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onBlur);
    window.addEventListener('resize', close);
    window.addEventListener('scroll', close, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('resize', close);
      window.removeEventListener('scroll', close, true);
    };
  }, [menu]);

  if (!menu) return null;
  const checkable = menu.items.some((item) => !isSeparator(item) && typeof item.checked === 'boolean');
  return (
    <div
      ref={box}
      className="ctx-menu"
      role="menu"
      data-testid="context-menu"
      style={{
        left: place ? place.left : menu.x,
        top: place ? place.top : menu.y,
        minWidth: MENU_MIN_WIDTH_PX,
        maxWidth: `calc(100vw - ${2 * MENU_MARGIN_PX}px)`,
        visibility: place ? 'visible' : 'hidden',
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      {menu.items.map((item, index) =>
        isSeparator(item) ? (
          <div key={index} className="ctx-sep" role="separator" />
        ) : (
          <button
            key={index}
            type="button"
            role={typeof item.checked === 'boolean' ? 'menuitemcheckbox' : 'menuitem'}
            aria-checked={typeof item.checked === 'boolean' ? item.checked : undefined}
            className={item.danger ? 'ctx-item danger' : 'ctx-item'}
            disabled={item.disabled}
            data-testid={item.testid}
            title={item.title}
            onClick={() => {
              setMenu(null);
              item.on?.();
            }}
          >
            {checkable && <span className="ctx-check">{item.checked === true ? '✓' : ''}</span>}
            <span className="ctx-label">{item.label}</span>
          </button>
        ),
      )}
    </div>
  );
}
