// The main window's key handler, installed for as long as the window is up. The latest file
// operations and transport are read at each key, so the handler itself is installed once.

import { useEffect, useRef } from 'react';
import { useStore } from '../store/useStore';
import { toggleFullScreen } from './fullScreen';
import { createShortcutHandler, type ShortcutActions } from './shortcuts';

export type KeyboardShortcutsProps = ShortcutActions;

function blurFocused(): void {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused !== document.body) focused.blur();
}

export function KeyboardShortcuts(props: KeyboardShortcutsProps): null {
  const actions = useRef(props);
  actions.current = props;

  useEffect(() => {
    const handle = createShortcutHandler({
      getState: () => useStore.getState(),
      now: () => performance.now(),
      toggleFullScreen: () => void toggleFullScreen(),
      blurFocused,
    });
    const onKeyDown = (event: KeyboardEvent): void => handle(event, actions.current);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  return null;
}
