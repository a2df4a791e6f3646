// The mini window's page: counters, LTC state with its scope, transport, pin, folder tiles, edit
// buttons and the canvas timeline of the shown folder. It holds no show of its own: it polls
// the state the main window publishes and sends actions and edits back (see session.ts).

import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { useStore } from 'zustand';
import { getHost, getHostWindow } from '../../host';
import { getLang, setLang, t, useT } from '../../i18n';
import { installPointerShim } from '../../pointer/shim';
import { drawScope, setData } from '../../scope/drawScope';
import { readScopeResult, type ScopeResult } from '../../scope/result';
import { adoptReply, EMPTY_VIEW, startMiniPoller, type MiniView } from '../poll';
import { MiniTimeline } from '../timeline/MiniTimeline';
import { cancelTimelineDrag, timelineDebug } from '../timeline/debug';
import type { MiniAppState } from '../types';
import { folderPlayhead, liveFrame, playingFolderId, scrubSpent, publishedPlayhead, shownFolder, shownFps } from './clock';
import { miniCounters, NO_TIMECODE } from './counters';
import { createMiniKeys, miniFontSize } from './input';
import { createMiniSession, NO_ANCHOR, type MiniSession, type PageEdit } from './session';
import { setPin, startWindowGeometry, storedPin } from './windowGeom';

export const DEFAULT_FOLDER_COLOR = '#4d8bff';
export const SCOPE_POLL_MS = 70;
export const FONT_FAMILY =
  'Montserrat, "PingFang SC", "Hiragino Sans", "Apple SD Gothic Neo", "Microsoft YaHei", "Yu Gothic UI", "Malgun Gothic", "Noto Sans CJK SC", system-ui, sans-serif';

// The mini window talks to the host directly: it polls at frame rate and must not wait on the
// main page's bridge.
function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const host = getHost();
  if (!host) return Promise.reject(new Error('no host'));
  return host.invoke(cmd, args);
}

/** Local storage, or null where the web view refuses it; the defaults apply then. */
function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** A storage that remembers nothing, for a web view without local storage. */
const NO_STORAGE: Storage = {
  length: 0,
  clear: () => undefined,
  getItem: () => null,
  key: () => null,
  removeItem: () => undefined,
  setItem: () => undefined,
};

/** The page's monotonic clock (ms); one function, so the timeline's effects do not restart. */
const nowMs = () => performance.now();

const isLtcOn = (app: MiniAppState | null, src: string | null) => src === 'ltc' || app?.ltc.on === true;

function ltcText(app: MiniAppState | null): string {
  if (app?.ltc.locked) return t('counters.ltcLocked');
  return app?.ltc.on ? t('counters.ltcWaiting') : t('counters.ltcOff');
}

/** The input scope: its own poll of `scope_get` every 70 ms, one request at a time, while shown. */
function MiniScope({ fontSize, live }: { fontSize: number; live: boolean }) {
  const tr = useT();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const last = useRef<ScopeResult | null>(null);
  const labelPx = Math.max(8, Math.round(fontSize * 0.55));

  useEffect(() => {
    const paint = () => {
      const canvas = canvasRef.current;
      if (!canvas) return;
      const result = last.current;
      drawScope(canvas, result, { label: true, t: tr, labelPx });
      setData(canvas, 'data-ltc', result?.looksLtc ? '1' : '0');
      setData(canvas, 'data-level', (result?.level ?? 0).toFixed(3));
    };
    paint();
    if (!live) return;
    let busy = false;
    let stopped = false;
    const timer = window.setInterval(() => {
      if (busy) return;
      busy = true;
      invoke('scope_get', {})
        .then((reply) => readScopeResult(typeof reply === 'string' ? JSON.parse(reply) : reply))
        .catch(() => null)
        .then((result) => {
          busy = false;
          if (stopped) return;
          last.current = result;
          paint();
        });
    }, SCOPE_POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [tr, labelPx, live]);

  return <canvas ref={canvasRef} className="mini-scope" data-testid="mini-scope" data-ltc="0" data-level="0.000" />;
}

/** Writes `text` into the element only when it differs from what it shows. */
function writeText(element: HTMLElement | null, text: string) {
  if (element && element.textContent !== text) element.textContent = text;
}

function Counters({ session }: { session: MiniSession }) {
  useT(); // a language switch re-renders the labels
  const live = useStore(session, (s) => s.live);
  const current = useRef<HTMLSpanElement>(null);
  const next = useRef<HTMLSpanElement>(null);
  const nextName = useRef<HTMLSpanElement>(null);
  const remaining = useRef<HTMLSpanElement>(null);

  // Every frame while shown: drop a scrub the published playhead caught up with, then the
  // counters' texts. The first texts are written at once: the window's first picture holds them.
  useEffect(() => {
    if (!live) return;
    let frame = 0;
    const tick = () => {
      const now = performance.now();
      const state = session.getState();
      const scrub = state.scrub;
      if (scrub && scrubSpent(scrub, publishedPlayhead(state, scrub.folder, now), now)) state.setScrub(null);
      if (state.app) {
        const c = miniCounters(state, now);
        writeText(current.current, c.current);
        writeText(next.current, c.next);
        writeText(nextName.current, c.nextName ?? t('counters.noUpcomingCue'));
        writeText(remaining.current, c.remaining);
      }
      frame = requestAnimationFrame(tick);
    };
    tick();
    return () => cancelAnimationFrame(frame);
  }, [session, live]);

  return (
    <div className="mini-counters">
      <div className="mini-counter">
        <span className="mini-label">{t('counters.current')}</span>
        <span className="mini-value mini-current" data-testid="mini-current" ref={current}>
          00:00:00:00
        </span>
      </div>
      <div className="mini-counter">
        <span className="mini-label">{t('counters.nextCue')}</span>
        <span className="mini-value mini-next" data-testid="mini-next" ref={next}>
          {NO_TIMECODE}
        </span>
        <span className="mini-next-name" data-testid="mini-next-name" ref={nextName} />
      </div>
      <div className="mini-counter">
        <span className="mini-label">{t('counters.remaining')}</span>
        <span className="mini-value mini-remaining" data-testid="mini-remaining" ref={remaining}>
          00:00:00:00
        </span>
      </div>
    </div>
  );
}

export interface MiniAppProps {
  session: MiniSession;
}

export function MiniApp({ session }: MiniAppProps) {
  const tr = useT();
  const app = useStore(session, (s) => s.app);
  const connected = useStore(session, (s) => s.connected);
  const running = useStore(session, (s) => s.anchor.running);
  const src = useStore(session, (s) => s.anchor.src);
  const clockFolder = useStore(session, (s) => s.anchor.folder);
  const hasSelection = useStore(session, (s) => s.selection.size > 0);
  const fontSize = useStore(session, (s) => s.fontSize);
  const live = useStore(session, (s) => s.live);
  const [pin, setPinState] = useState(() => storedPin(storage() ?? NO_STORAGE));

  // Font size from the window size.
  useEffect(() => {
    const resize = () => {
      const size = miniFontSize(window.innerWidth, window.innerHeight);
      if (size !== session.getState().fontSize) session.setState({ fontSize: size });
    };
    resize();
    window.addEventListener('resize', resize);
    return () => window.removeEventListener('resize', resize);
  }, [session]);

  // Polling of the published state while shown, from animation frames and a timer for a
  // minimised window. It goes on from the state the show handed over, if any.
  useEffect(() => {
    if (!live) return;
    const from: MiniView = { ...EMPTY_VIEW, seq: session.getState().seq };
    const poller = startMiniPoller({
      now: () => performance.now(),
      onFrame: (callback) => {
        requestAnimationFrame(callback);
      },
      every: (ms, callback) => {
        const id = window.setInterval(callback, ms);
        return () => window.clearInterval(id);
      },
      fetch: (seq) => invoke('mini_state', { seq }),
      update: (view, ok) => session.getState().adopt(view, ok, performance.now()),
    }, from);
    return () => poller.stop();
  }, [session, live]);

  // The main window's language is the mini window's.
  useEffect(() => {
    if (app && typeof app.lang === 'string' && app.lang !== getLang()) setLang(app.lang);
  }, [app]);

  // Size, place and always-on-top of the window, once it is shown: a prepared page's window
  // calls are refused until then, and the pin is applied again a moment after the window maps.
  useEffect(() => (live ? startWindowGeometry(getHostWindow() ?? undefined, storage() ?? NO_STORAGE) : undefined), [live]);

  // Window-wide keys.
  useEffect(() => {
    const keys = createMiniKeys(nowMs);
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const state = session.getState();
      const result = keys(
        {
          key: event.key,
          ctrl: event.ctrlKey || event.metaKey,
          shift: event.shiftKey,
          alt: event.altKey,
          repeat: event.repeat,
          timeStamp: event.timeStamp,
        },
        state.anchor.running,
        shownFps(state),
      );
      if (!result) return;
      event.preventDefault();
      if ('ignore' in result) return;
      if ('action' in result) state.sendAction(result.action);
      else if ('edit' in result) state.runEdit(result.edit);
      else if (!cancelTimelineDrag()) state.runEdit({ op: 'none' });
    };
    // Space is the transport's key: it must not also press the button that has the focus.
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === ' ' && !event.ctrlKey && !event.metaKey) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKeyUp);
    };
  }, [session]);

  const ltcOn = isLtcOn(app, src);
  const playingId = playingFolderId({ app, anchor: { ...NO_ANCHOR, src, folder: clockFolder } });
  const shown = app ? shownFolder({ app }) : null;
  const edit = (e: PageEdit) => session.getState().runEdit(e);
  const action = (a: string) => session.getState().sendAction(a);
  const togglePin = () => {
    const on = !pin;
    setPinState(on);
    setPin(getHostWindow() ?? undefined, storage() ?? NO_STORAGE, on);
  };

  return (
    <main className="mini" style={{ fontSize: `${fontSize}px` }}>
      <header className="mini-top">
        <Counters session={session} />
        <div className="mini-ltc-box">
          <button
            type="button"
            className={`mini-ltc${app?.ltc.locked ? ' locked' : app?.ltc.on ? ' waiting' : ''}`}
            data-testid="mini-ltc"
            title={tr('mini.ltcHint')}
            onClick={() => action('ltc:toggle')}
          >
            <span className="mini-label">{tr('counters.ltcInput')}</span>
            <span className="mini-ltc-value">{ltcText(app)}</span>
          </button>
          <MiniScope fontSize={fontSize} live={live} />
        </div>
      </header>
      <div className="mini-bar">
        <div className="mini-group">
          <button
            type="button"
            className={running ? 'lit' : ''}
            data-testid="mini-play"
            title={tr('mini.play')}
            disabled={ltcOn}
            onClick={() => action('play')}
          >
            ▶
          </button>
          <button
            type="button"
            className={app?.mode === 'paused' ? 'lit' : ''}
            data-testid="mini-pause"
            title={tr('mini.pause')}
            disabled={ltcOn}
            onClick={() => action('pause')}
          >
            ❚❚
          </button>
          <button type="button" data-testid="mini-stop" title={tr('mini.stop')} disabled={ltcOn} onClick={() => action('stop')}>
            ■
          </button>
          <button
            type="button"
            className={pin ? 'lit' : ''}
            data-testid="mini-pin"
            title={tr('mini.pin')}
            aria-pressed={pin}
            onClick={togglePin}
          >
            📌
          </button>
        </div>
        <div className="mini-group">
          <button
            type="button"
            data-testid="mini-undo"
            title={`${tr('menu.undo')} (Ctrl/Cmd+Z)`}
            disabled={!app?.undo}
            onClick={() => edit({ op: 'undo' })}
          >
            ↶
          </button>
          <button
            type="button"
            data-testid="mini-redo"
            title={`${tr('menu.redo')} (Shift+Ctrl/Cmd+Z)`}
            disabled={!app?.redo}
            onClick={() => edit({ op: 'redo' })}
          >
            ↷
          </button>
          <button
            type="button"
            data-testid="mini-copy"
            title={`${tr('timeline.copy')} (Ctrl/Cmd+C)`}
            disabled={!hasSelection}
            onClick={() => edit({ op: 'copy' })}
          >
            ⧉
          </button>
          <button
            type="button"
            data-testid="mini-cut"
            title={`${tr('timeline.cut')} (Ctrl/Cmd+X)`}
            disabled={!hasSelection}
            onClick={() => edit({ op: 'cut' })}
          >
            ✂
          </button>
          <button
            type="button"
            data-testid="mini-paste"
            title={`${tr('mini.paste')} (Ctrl/Cmd+V)`}
            disabled={!app?.cb}
            onClick={() => edit({ op: 'paste' })}
          >
            ⎘
          </button>
          <button
            type="button"
            data-testid="mini-delete"
            title={`${tr('timeline.delete')} (Delete)`}
            disabled={!hasSelection}
            onClick={() => edit({ op: 'del' })}
          >
            🗑
          </button>
        </div>
      </div>
      <nav className="mini-folders">
        {(app?.folders ?? []).map((folder) => {
          const active = folder.id === shown?.id;
          const playing = folder.id === playingId && (running || ltcOn);
          const color = folder.color || DEFAULT_FOLDER_COLOR;
          return (
            <button
              type="button"
              key={folder.id}
              className={`mini-folder${active ? ' active' : ''}`}
              data-testid="mini-folder"
              data-folder-id={folder.id}
              data-active={active ? '1' : '0'}
              data-playing={playing ? '1' : '0'}
              style={{ ['--folder-color' as string]: color }}
              onClick={() => action(`sel:${folder.id}`)}
            >
              {playing && <span className="mini-tile-play">▶</span>}
              <span className="mini-tile-name">{folder.name}</span>
            </button>
          );
        })}
      </nav>
      <div className="mini-timeline-box">
        <MiniTimeline session={session} now={nowMs} />
        {!app && (
          <p className="mini-status" data-testid="mini-status">
            {tr(connected ? 'mini.waiting' : 'mini.connecting')}
          </p>
        )}
      </div>
    </main>
  );
}

export interface MiniDebug {
  /**
   * "loading" until the page is ready, "waiting" while a page prepared ahead of need waits for
   * its show, "live" once its window is shown.
   */
  phase(): MiniPhase;
  app(): MiniAppState | null;
  sel(): string[];
  geom(): unknown;
  over(): Record<string, unknown>;
  clock(): unknown;
  head(): number | null;
  draws(): number;
  gaps(): number[];
  redraw(): void;
}

declare global {
  interface Window {
    __mini?: MiniDebug;
  }
}

export type MiniPhase = 'loading' | 'waiting' | 'live';

/** The handle tests and a developer's console read the page through. */
export function miniDebug(session: MiniSession, phase: () => MiniPhase = () => 'live'): MiniDebug {
  return {
    phase,
    app: () => session.getState().app,
    sel: () => [...session.getState().selection],
    geom: () => timelineDebug.geom(),
    over: () => Object.fromEntries(session.getState().overrides),
    clock: () => {
      const { anchor } = session.getState();
      return { ...anchor, live: liveFrame(anchor, performance.now()) };
    },
    head: () => {
      const state = session.getState();
      const folder = shownFolder(state);
      return folder ? folderPlayhead(state, folder.id, performance.now()) : null;
    },
    draws: () => timelineDebug.draws(),
    gaps: () => [...timelineDebug.gaps()],
    redraw: () => timelineDebug.redraw(),
  };
}

const bumpRedraw = (session: MiniSession) => session.setState((s) => ({ redraw: s.redraw + 1 }));

/** Asks for the Montserrat weights the page draws with and redraws the canvas once fonts arrive. */
function loadFonts(session: MiniSession) {
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  if (!fonts) return;
  for (const weight of [600, 700, 800]) fonts.load(`${weight} 16px Montserrat`).catch(() => undefined);
  fonts.ready.then(() => bumpRedraw(session)).catch(() => undefined);
  fonts.addEventListener?.('loadingdone', () => bumpRedraw(session));
}

/**
 * The page's window is shown: the session takes the state the show handed over (a `mini_state`
 * reply, null when there is none) and everything that runs while shown starts, all before this
 * returns, so that the document holds the counters when the window appears.
 */
export function showMiniPage(session: MiniSession, state: unknown, now = performance.now()): void {
  let view: MiniView | null = null;
  if (state !== null && state !== undefined) {
    try {
      view = adoptReply(EMPTY_VIEW, state);
    } catch {
      // not a state: the page starts as one that has none, and its polls bring it
    }
  }
  flushSync(() => {
    const lang = view?.app?.lang;
    if (typeof lang === 'string') setLang(lang);
    if (view) session.getState().adopt(view, true, now);
    session.setState({ live: true });
  });
}

/** Resolves once the fonts the document uses have loaded (or failed to). */
function fontsSettled(): Promise<unknown> {
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  return fonts ? fonts.ready.catch(() => undefined) : Promise.resolve();
}

/** Starts the mini page in `root`: error reporting, pointer shim, session, debug handle, fonts. */
export function startMiniPage(root: HTMLElement): MiniSession {
  window.addEventListener('error', (event) => console.error('mini:', event.error ?? event.message));
  // A failed request of a fire-and-forget command is no fault of the page.
  window.addEventListener('unhandledrejection', (event) => event.preventDefault());
  installPointerShim(window);
  const session = createMiniSession({ invoke });
  let phase: MiniPhase = 'loading';
  window.__mini = miniDebug(session, () => (session.getState().live ? 'live' : phase));
  loadFonts(session);
  flushSync(() => createRoot(root).render(<MiniApp session={session} />));
  const host = getHost();
  if (host?.prepared && host.whenShown) {
    // A window made ahead of need: what the first picture needs is done while it is hidden (the
    // document, its layout, its fonts, which show no text until loaded), and only then does the
    // page say it may be shown. The show hands over the state to draw from, so the window's
    // first picture holds the counters instead of waiting for a poll.
    root.getBoundingClientRect();
    const whenShown = host.whenShown.bind(host);
    void fontsSettled().then(() => {
      phase = 'waiting';
      whenShown((state) => showMiniPage(session, state));
    });
  } else {
    showMiniPage(session, null);
  }
  return session;
}
