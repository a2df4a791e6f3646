// What the main window installs on the whole page while `App` is mounted: the input behaviours,
// the body's "playing" mark, the dark skin and the accent colour.

import { useEffect } from 'react';
import { useStore } from '../store/useStore';
import { applyTheme, type ThemeValue } from '../theme';
import { installPageBehaviours, setPlayingClass } from './pageBehaviours';

export function usePageWide(theme: ThemeValue): void {
  useEffect(() => installPageBehaviours(window), []);

  useEffect(() => {
    const follow = (): void => {
      const state = useStore.getState();
      setPlayingClass(document.body, state.running || state.ltc.reading);
    };
    follow();
    const unsubscribe = useStore.subscribe(follow);
    return () => {
      unsubscribe();
      setPlayingClass(document.body, false);
    };
  }, []);

  useEffect(() => {
    document.documentElement.setAttribute('data-mode', 'dark');
  }, []);

  useEffect(() => {
    applyTheme(theme.id, theme.custom);
  }, [theme]);
}
