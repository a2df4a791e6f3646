// The Mini TouchOSC panel: the tablet's layout drawn small in a floating window of the main
// window. It shows which controls Resolume maps, flashes what the tablet presses, shows the cue
// lights, and gives the selected cue a control's action when that control is clicked. Every
// text of the layout, of the file and of the MIDI port is shown as plain text.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { readStoredJson, writeStored } from '../host/storage';
import { Icon } from '../dialogs/Icon';
import { useT } from '../i18n';
import { entryOf } from '../model/maps';
import { trackPointerDrag } from '../pointer';
import { useStore } from '../store/useStore';
import { toscFeedback } from './feedback';
import { onPage } from './layout';
import { LayoutCanvas, surfaceColor } from './LayoutCanvas';
import { matchLayout, targetsOf } from './match';
import {
  badgeOf,
  clampGeom,
  defaultGeom,
  FAST_TICK_MS,
  footerOf,
  GEOM_KEY,
  GEOM_SAVE_DELAY_MS,
  hitBox,
  isConnected,
  isLit,
  NARROW_PANEL_PX,
  pointerValue,
  readGeom,
  SLOW_TICK_MS,
  somethingFresh,
  surfaceScale,
  tabRow,
  tooltipOf,
  type Bars,
  type Geom,
} from './panelGeom';
import { useTouchOsc } from './state';
import { touchOsc } from './touchOsc';
import type { LayoutNode } from './types';
import './touchosc.css';

function barBottom(testid: string): number | null {
  const el = document.querySelector(`[data-testid="${testid}"]`);
  if (!el) return null;
  const bottom = el.getBoundingClientRect().bottom;
  return Number.isFinite(bottom) ? bottom : null;
}

function measureBars(): Bars {
  return { toolbarBottom: barBottom('toolbar'), titleBottom: barBottom('titlebar') };
}

const winSize = () => ({ w: window.innerWidth, h: window.innerHeight });

function firstGeom(): Geom {
  const bars = measureBars();
  const stored = readGeom(readStoredJson(GEOM_KEY));
  return clampGeom(stored ?? defaultGeom(winSize(), bars), winSize(), bars.titleBottom);
}

/** The panel's place and size: clamped to the window, kept on resize, stored after changes. */
function useGeom() {
  const [geom, setGeomState] = useState<Geom>(firstGeom);
  const changed = useRef(false);

  const setGeom = useCallback((next: Geom) => {
    changed.current = true;
    setGeomState(clampGeom(next, winSize(), measureBars().titleBottom));
  }, []);

  // Placed again once mounted: the bars above it are measured from the page as it now stands.
  useLayoutEffect(() => {
    if (!changed.current) setGeomState(firstGeom());
  }, []);

  useEffect(() => {
    const onResize = () => setGeomState((g) => clampGeom(g, winSize(), measureBars().titleBottom));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  useEffect(() => {
    if (!changed.current) return undefined;
    const timer = setTimeout(() => writeStored(GEOM_KEY, JSON.stringify(geom)), GEOM_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [geom]);

  return [geom, setGeom] as const;
}

/**
 * Follows a press on the head (move) or the corner (resize) until release: the geometry follows
 * the pointer at most once per frame; Escape, blur or a cancelled pointer put it back.
 */
function startGesture(
  event: ReactPointerEvent,
  geom: Geom,
  setGeom: (g: Geom) => void,
  apply: (start: Geom, dx: number, dy: number) => Geom,
): void {
  if (event.button !== 0) return;
  event.preventDefault();
  const x0 = event.clientX;
  const y0 = event.clientY;
  const start = geom;
  let frame = 0;
  let pending: Geom | null = null;
  trackPointerDrag(
    (move) => {
      pending = apply(start, move.clientX - x0, move.clientY - y0);
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (pending) setGeom(pending);
      });
    },
    (_end, cancelled) => {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      setGeom(cancelled ? start : (pending ?? start));
    },
  );
}

/** Re-renders every 120 ms while something flashes, else every 2 s (the connection dot). */
function useTicker(fresh: boolean): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setTimeout(() => setTick((n) => n + 1), fresh ? FAST_TICK_MS : SLOW_TICK_MS);
    return () => clearTimeout(timer);
  });
}

/** The stage's inner size, followed with a resize observer. */
function useStageSize(): [(el: HTMLDivElement | null) => void, { w: number; h: number }] {
  const [size, setSize] = useState({ w: 0, h: 0 });
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((el: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    const read = () => {
      const w = el.clientWidth;
      const h = el.clientHeight;
      setSize((old) => (old.w === w && old.h === h ? old : { w, h }));
    };
    read();
    if (typeof ResizeObserver !== 'undefined') {
      observer.current = new ResizeObserver(read);
      observer.current.observe(el);
    }
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);
  return [ref, size];
}

export function MiniTouchOscPanel() {
  const t = useT();
  const tosc = useTouchOsc();
  const autoTrigger = useStore((s) => s.autoTrigger);
  const cue = useStore((s) => entryOf(s.cues, s.selectedCueId) ?? null);
  const [geom, setGeom] = useGeom();
  const [stageRef, stage] = useStageSize();

  const time = touchOsc.now();
  useTicker(somethingFresh(tosc.lit, tosc.hint, tosc.picked, time));

  const { layout, map, pages } = tosc;
  const match = useMemo(() => (layout ? matchLayout(layout, map) : null), [layout, map]);
  const controls = useMemo(() => {
    if (!layout || !match) return [];
    return layout.nodes
      .filter((node) => node.interactive)
      .map((node) => ({ node, targets: targetsOf(node, map, match) }));
  }, [layout, map, match]);
  const mapped = useMemo(
    () => new Set<LayoutNode>(controls.filter((c) => c.targets.length > 0).map((c) => c.node)),
    [controls],
  );

  const narrow = geom.w < NARROW_PANEL_PX;
  const connected = isConnected(tosc.present, tosc.lastMsgAt, time);
  const connText = connected ? t('touchosc.connected', { port: tosc.port || 'TouchOSC' }) : t('touchosc.notConnected');

  const onHeadDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest('button')) return;
    startGesture(event, geom, setGeom, (g, dx, dy) => ({ ...g, x: g.x + dx, y: g.y + dy }));
  };
  const onResizeDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.stopPropagation();
    startGesture(event, geom, setGeom, (g, dx, dy) => ({ ...g, w: g.w + dx, h: g.h + dy }));
  };

  const scale = layout ? surfaceScale(stage.w, stage.h, layout.w, layout.h) : 1;
  const footer = footerOf(tosc.hint, time, autoTrigger, cue ? { name: cue.name } : null);

  const showPage = (pagerId: string, index: number) => {
    const next = new Map(useTouchOsc.getState().pages);
    next.set(pagerId, index);
    useTouchOsc.setState({ pages: next });
  };

  return (
    <div
      className={narrow ? 'tosc-panel narrow' : 'tosc-panel'}
      data-testid="tosc-panel"
      style={{ left: geom.x, top: geom.y, width: geom.w, height: geom.h }}
    >
      <div className="tosc-head" data-testid="tosc-head" onPointerDown={onHeadDown}>
        <span className="tosc-title">{narrow ? 'TOUCHOSC' : t('touchosc.title')}</span>
        <span
          className={connected ? 'tosc-dot on' : 'tosc-dot'}
          data-testid="tosc-dot"
          title={connText}
        />
        <span className="tosc-spacer" />
        <button
          type="button"
          className={tosc.fbEnabled ? 'tosc-btn active' : 'tosc-btn'}
          data-testid="tosc-lights"
          title={t('touchosc.lightsTip')}
          onClick={() => toscFeedback.setLightsOn(!tosc.fbEnabled)}
        >
          {narrow ? <Icon name="bulb" size={14} /> : t('touchosc.lights')}
        </button>
        {layout && (
          <button
            type="button"
            className="tosc-btn"
            data-testid="tosc-reload"
            title={tosc.path}
            onClick={() => void touchOsc.loadLayout(tosc.path)}
          >
            ↻
          </button>
        )}
        <button
          type="button"
          className="tosc-btn"
          data-testid="tosc-open"
          title={t('touchosc.open')}
          onClick={() => void touchOsc.pickLayout()}
        >
          {narrow ? <Icon name="folder" size={14} /> : t('touchosc.open')}
        </button>
        <button
          type="button"
          className="tosc-btn"
          data-testid="tosc-hide"
          title={t('panel.hide')}
          onClick={() => touchOsc.setPanel(false)}
        >
          <Icon name="close" size={14} />
        </button>
      </div>
      <div className="tosc-sub" data-testid="tosc-sub">
        <span>{connText}</span>
        {tosc.name && (
          <span className="tosc-name" title={tosc.path}>
            {tosc.name}
          </span>
        )}
      </div>

      {layout ? (
        <>
          <div className="tosc-info" data-testid="tosc-mapline">
            {map && map.byKey.size > 0
              ? t('touchosc.mapLine', {
                  mapped: mapped.size,
                  controls: controls.length,
                  device: match?.device || '—',
                })
              : t('touchosc.noMap')}
          </div>
          {tosc.fbEnabled && layout.lights === 0 && (
            <div className="tosc-warn" data-testid="tosc-nolights" title={t('touchosc.noLightsTip')}>
              {t('touchosc.noLights')}
            </div>
          )}
          <div className="tosc-stage" ref={stageRef}>
            <div
              className="tosc-surface"
              data-testid="tosc-surface"
              style={{ width: layout.w * scale, height: layout.h * scale, background: surfaceColor(layout) }}
            >
              <LayoutCanvas layout={layout} scale={scale} pages={pages} mapped={mapped} />
              {layout.pagers.map((pager, p) => {
                if (!onPage(pager, pages)) return null;
                const row = tabRow(pager, scale);
                if (!row) return null;
                const shown = pages.get(pager.id) ?? 0;
                return (
                  <div
                    key={`pager-${p}`}
                    className="tosc-tabs"
                    data-testid="tosc-tabs"
                    data-pager={pager.id}
                    style={{ left: row.left, top: row.top, width: row.width, height: row.height }}
                  >
                    {pager.pages.map((page, i) => (
                      <button
                        type="button"
                        key={`page-${i}`}
                        className={i === shown ? 'tosc-tab active' : 'tosc-tab'}
                        data-testid="tosc-tab"
                        onClick={() => showPage(pager.id, i)}
                      >
                        {page.name}
                      </button>
                    ))}
                  </div>
                );
              })}
              {controls.map(({ node, targets }, i) => {
                if (!onPage(node, pages)) return null;
                const hb = hitBox(node, scale);
                const isMapped = targets.length > 0;
                const fb = tosc.fbEnabled && tosc.fbOn.get(node.id) === true;
                const lit = isLit(node.id, tosc.lit, tosc.picked, time);
                const badge = badgeOf(targets, hb.width, hb.height);
                const cls = ['tosc-ctl', isMapped ? 'mapped' : 'unmapped', lit ? 'lit' : '', fb ? 'fb' : '']
                  .filter(Boolean)
                  .join(' ');
                return (
                  <div
                    key={`ctl-${i}`}
                    className={cls}
                    data-testid="tosc-ctl"
                    data-name={node.name}
                    data-mapped={isMapped ? '1' : '0'}
                    data-fb={fb ? '1' : '0'}
                    title={tooltipOf(node, targets, t('touchosc.tipNotMapped'))}
                    style={{ left: hb.left, top: hb.top, width: hb.width, height: hb.height, borderRadius: hb.radius }}
                    onClick={(event) => {
                      const r = event.currentTarget.getBoundingClientRect();
                      const box = { left: r.left, top: r.top, width: r.width, height: r.height };
                      touchOsc.clickControl(node, pointerValue(node, box, event.clientX, event.clientY));
                    }}
                  >
                    {badge && <span className="tosc-badge">{badge}</span>}
                  </div>
                );
              })}
            </div>
          </div>
          <div
            className={
              footer.kind === 'hint' ? (footer.ok ? 'tosc-foot ok' : 'tosc-foot warn') : 'tosc-foot'
            }
            data-testid="tosc-hint"
          >
            {footer.kind === 'hint'
              ? footer.text
              : footer.kind === 'forCue'
                ? t('touchosc.forCue', { name: footer.name })
                : t(footer.kind === 'needAuto' ? 'touchosc.needAuto' : 'touchosc.needCue')}
          </div>
        </>
      ) : (
        <div className="tosc-empty">
          {tosc.error && (
            <div className="tosc-error" data-testid="tosc-error">
              {t('touchosc.cannotRead', { error: tosc.error })}
            </div>
          )}
          <p>{t('touchosc.emptyHelp')}</p>
          <button type="button" className="tosc-btn" onClick={() => void touchOsc.pickLayout()}>
            {t('touchosc.open')}
          </button>
        </div>
      )}
      <div className="tosc-resize" data-testid="tosc-resize" title={t('touchosc.resize')} onPointerDown={onResizeDown} />
    </div>
  );
}
