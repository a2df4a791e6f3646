// The main window's side of the mini window: whether it is open (asked once at mount, then told
// by the back end), the edits it sends while it is open, and the mini state handed to the back
// end ten times a second for it to poll, and once more just before the window is asked to open.

import { useEffect, useMemo } from 'react';
import { bridge } from '../bridge';
import { getLang } from '../i18n';
import { colorResolver, createMiniLink, type MiniEnv, type MiniLink } from '../mini/state';
import { useStore } from '../store/useStore';
import { subscriptions } from '../host/subscriptions';

export const MINI_PUBLISH_MS = 100;

/** The page's side of the mini state: its language and its computed theme colours. */
export function pageMiniEnv(): MiniEnv {
  let style: CSSStyleDeclaration | null = null;
  const computed = (): CSSStyleDeclaration => (style ??= getComputedStyle(document.documentElement));
  return {
    colorOf: colorResolver((name) => computed().getPropertyValue(name)),
    lang: getLang(),
    accent: computed().getPropertyValue('--orange'),
  };
}

/** Publish one round: send the mini state when it changed. */
function publishMiniState(link: MiniLink): void {
  const text = link.buildMiniState(useStore.getState(), pageMiniEnv());
  if (text !== null) bridge.miniSetState(text).catch(() => undefined);
}

export function useMini(): void {
  const miniOpen = useStore((state) => state.miniOpen);
  const link = useMemo(() => createMiniLink(), []);

  useEffect(() => {
    const publish = async (): Promise<void> => {
      const text = link.buildMiniState(useStore.getState(), pageMiniEnv());
      if (text !== null) await bridge.miniSetState(text);
    };
    useStore.getState().registerMiniPublisher(publish);
    return () => useStore.getState().registerMiniPublisher(null);
  }, [link]);

  useEffect(() => {
    const events = subscriptions();
    const setOpen = (open: boolean): void => {
      if (events.live) useStore.getState().setMiniOpen(open === true);
    };
    events.keep(bridge.onMiniWindow(setOpen));
    bridge.miniIsOpen().then(setOpen, () => undefined);
    return () => events.end();
  }, []);

  useEffect(() => {
    if (!miniOpen) return;
    // A window that just opened has seen nothing yet: its first state goes out whole.
    link.resetMiniState();
    const events = subscriptions();
    events.keep(
      bridge.onMiniEdit((payload) => {
        if (events.live) link.applyMiniEdit(payload);
      }),
    );
    const timer = setInterval(() => publishMiniState(link), MINI_PUBLISH_MS);
    return () => {
      clearInterval(timer);
      events.end();
    };
  }, [miniOpen, link]);
}
