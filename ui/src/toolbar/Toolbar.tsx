// The toolbar under the title bar: transport, auto trigger, the LTC switch with its small input
// scope, the timeline tools, the start offset, the frame rate, the two timeline size controls,
// and the buttons of the mini window, Mini TouchOSC and the side panels.

import { useEffect, useRef, useState, type RefObject } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { Icon } from '../dialogs/Icon';
import { useT } from '../i18n';
import { formatTc } from '../model';
import { outputsDot, type LinkDot } from '../model/outputLink';
import { outputLinks, useOscNet } from '../oscnet';
import { LtcScope } from '../scope';
import { useStore } from '../store/useStore';
import { backupMode } from '../titlebar/bars';
import type { Transport } from '../transport';
import {
  cueStarts,
  FPS_CHOICES,
  LANE_H_MAX,
  LANE_H_MIN,
  nextCueFrame,
  offsetFromText,
  previousCueFrame,
  sliderFromZoom,
  wheelLaneHeight,
  wheelZoom,
  ZOOM_SLIDER_MAX,
  zoomFromSlider,
} from './toolbar';
import { useToolbarFold } from './fold';
import './toolbar.css';

export interface ToolbarProps {
  transport: Pick<Transport, 'playSmart' | 'pause' | 'stop' | 'seek'>;
}

const ZOOM_STEP = 1.3;

/**
 * A wheel listener that may cancel the event: React's own wheel listeners are passive, and an
 * uncancelled Ctrl+wheel would zoom the whole page.
 */
function useActiveWheel(target: RefObject<HTMLElement | null>, onWheel: (event: WheelEvent) => void): void {
  const handler = useRef(onWheel);
  handler.current = onWheel;
  useEffect(() => {
    const element = target.current;
    if (!element) return;
    const listener = (event: WheelEvent): void => handler.current(event);
    element.addEventListener('wheel', listener, { passive: false });
    return () => element.removeEventListener('wheel', listener);
  }, [target]);
}

/**
 * Coalesces a stream of values to one call per animation frame, the last value winning, so a
 * slider drag or a fast wheel writes the store once per frame.
 */
function useFrameCoalesced(apply: (value: number) => void): (value: number) => void {
  const pending = useRef<number | null>(null);
  const frame = useRef(0);
  const applyRef = useRef(apply);
  applyRef.current = apply;
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return (value: number) => {
    pending.current = value;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const next = pending.current;
      pending.current = null;
      if (next !== null) applyRef.current(next);
    });
  };
}

export function Toolbar({ transport }: ToolbarProps) {
  const t = useT();
  const view = useStore(
    useShallow((s) => ({
      fps: s.fps,
      transportMode: s.transportMode,
      autoTrigger: s.autoTrigger,
      scissorMode: s.scissorMode,
      offsetFrames: s.offsetFrames,
      zoom: s.zoom,
      trackHeight: s.trackHeight,
      panels: s.panels,
      showOscMonitor: s.showOscMonitor,
      webRemoteRunning: s.webRemoteRunning,
      miniOpen: s.miniOpen,
      reading: s.ltc.reading,
      backupConfig: s.backupConfig,
      backupStatus: s.backupStatus,
    })),
  );
  // The same colour as the outputs' own dots and the RES chip: green only once answered.
  const outputs = useStore((s) => s.resolumeInstances);
  const resolumeDot = useOscNet((s) => outputsDot(outputLinks(outputs, s)));
  const act = useStore.getState;
  const reading = view.reading;

  const setZoomSoon = useFrameCoalesced((zoom) => act().setZoom(zoom));
  const setHeightSoon = useFrameCoalesced((height) => act().setTrackHeight(height));
  // The wheel steps build on the value asked for last, not on a store write still pending.
  const zoomAsked = useRef(view.zoom);
  const heightAsked = useRef(view.trackHeight);
  zoomAsked.current = view.zoom;
  heightAsked.current = view.trackHeight;

  const stepCue = (direction: 'previous' | 'next'): void => {
    const state = act();
    const starts = cueStarts(state.clips, state.activeFolderId);
    const target =
      direction === 'previous' ? previousCueFrame(starts, state.currentFrame) : nextCueFrame(starts, state.currentFrame);
    if (target !== null) void transport.seek(target);
  };

  // The sliders follow the hand at once; the store catches up on the next animation frame and
  // any other change of zoom or height moves them back in line.
  const [zoomPosition, setZoomPosition] = useState(() => sliderFromZoom(view.zoom));
  const [heightPosition, setHeightPosition] = useState(() => Math.round(view.trackHeight));
  useEffect(() => setZoomPosition(sliderFromZoom(view.zoom)), [view.zoom]);
  useEffect(() => setHeightPosition(Math.round(view.trackHeight)), [view.trackHeight]);

  const laneWidthRef = useRef<HTMLDivElement>(null);
  const laneHeightRef = useRef<HTMLDivElement>(null);
  useActiveWheel(laneWidthRef, (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    zoomAsked.current = wheelZoom(zoomAsked.current, event.deltaY, event.deltaMode);
    setZoomSoon(zoomAsked.current);
  });
  useActiveWheel(laneHeightRef, (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    heightAsked.current = wheelLaneHeight(heightAsked.current, event.deltaY, event.deltaMode);
    setHeightSoon(heightAsked.current);
  });

  const mode = backupMode(view.backupConfig, view.backupStatus, true);
  const offsetText = formatTc(view.offsetFrames, Math.round(view.fps));

  const slotRef = useRef<HTMLDivElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const fold = useToolbarFold(barRef, slotRef);
  const barClass = `toolbar${fold.folding ? ' folding' : ''}${fold.open ? ' open' : ''}`;

  return (
    <div className="toolbar-slot" ref={slotRef}>
      <div className={barClass} ref={barRef} data-testid="toolbar">
        <div
          className={reading ? 'group tl-transport locked' : 'group tl-transport'}
          data-testid="transport-group"
          aria-disabled={reading}
        >
          <button
            type="button"
            className="tbtn"
            data-testid="tb-prev"
            disabled={reading}
            title={t(reading ? 'toolbar.ltcBlocksTransport' : 'toolbar.previousCue')}
            onClick={() => stepCue('previous')}
          >
            <Icon name="skipStart" />
          </button>
          <button
            type="button"
            className={view.transportMode === 'playing' ? 'tbtn active' : 'tbtn'}
            data-testid="tb-play"
            disabled={reading}
            title={t(reading ? 'toolbar.ltcChasing' : 'toolbar.playFromRedBar')}
            onClick={() => void transport.playSmart()}
          >
            <Icon name="play" />
          </button>
          <button
            type="button"
            className={view.transportMode === 'paused' ? 'tbtn active' : 'tbtn'}
            data-testid="tb-pause"
            disabled={reading}
            title={t('toolbar.pause')}
            onClick={() => void transport.pause()}
          >
            <Icon name="pause" />
          </button>
          <button
            type="button"
            className={view.transportMode === 'stopped' ? 'tbtn active' : 'tbtn'}
            data-testid="tb-stop"
            disabled={reading}
            title={t('toolbar.stop')}
            onClick={() => void transport.stop()}
          >
            <Icon name="stop" />
          </button>
          <button
            type="button"
            className="tbtn"
            data-testid="tb-next"
            disabled={reading}
            title={t(reading ? 'toolbar.ltcBlocksTransport' : 'toolbar.nextCue')}
            onClick={() => stepCue('next')}
          >
            <Icon name="skipEnd" />
          </button>
        </div>

        <button
          type="button"
          className={view.autoTrigger ? 'tbtn switch armed' : 'tbtn switch'}
          data-testid="tb-auto-trigger"
          title={t('toolbar.autoTriggerTitle')}
          onClick={() => act().setAutoTrigger(!view.autoTrigger)}
        >
          {t(view.autoTrigger ? 'toolbar.autoTriggerOn' : 'toolbar.autoTriggerOff')}
        </button>

        <div className="inline tl-ltc">
          <button
            type="button"
            className={reading ? 'tbtn switch armed' : 'tbtn switch'}
            data-testid="tb-ltc"
            title={t('toolbar.ltcTitle')}
            onClick={() => void act().setLtcActive(!reading)}
          >
            {t(reading ? 'toolbar.ltcReceiverOn' : 'toolbar.ltcOff')}
          </button>
          <LtcScope width={96} height={26} />
        </div>

        <div className="group" title={t('toolbar.toolsTitle')} data-testid="tb-tools">
          <button
            type="button"
            className={view.scissorMode ? 'tbtn' : 'tbtn active'}
            data-testid="tb-pointer"
            title={t('toolbar.pointerTool')}
            onClick={() => act().setScissorMode(false)}
          >
            <Icon name="pointer" />
          </button>
          <button
            type="button"
            className={view.scissorMode ? 'tbtn active' : 'tbtn'}
            data-testid="tb-scissors"
            title={t('toolbar.scissorsTool')}
            onClick={() => act().setScissorMode(true)}
          >
            <Icon name="scissors" />
          </button>
        </div>

        <label className="tl-field" title={t('toolbar.offsetTitle')}>
          <span className="hud-label">{t('toolbar.offset')}</span>
          <OffsetField key={offsetText} text={offsetText} />
        </label>

        <label className="tl-field" title={t('toolbar.projectFrameRate')}>
          <span className="hud-label">FPS</span>
          <select
            className="tl-input"
            data-testid="tb-fps"
            value={String(view.fps)}
            onChange={(event) => void act().setFps(Number(event.target.value))}
          >
            {FPS_CHOICES.map((fps) => (
              <option key={fps} value={String(fps)}>
                {fps}
              </option>
            ))}
          </select>
        </label>

        <div ref={laneWidthRef} className="tl-field" title={t('toolbar.laneWidthTitle')} data-testid="tb-lane-w">
          <span className="hud-label">{t('toolbar.laneWidth')}</span>
          <button type="button" className="iconbtn" data-testid="tb-zoom-out" onClick={() => act().setZoom(view.zoom / ZOOM_STEP)}>
            <Icon name="zoomOut" />
          </button>
          <input
            type="range"
            className="tl-range"
            data-testid="tb-zoom"
            min={0}
            max={ZOOM_SLIDER_MAX}
            step={1}
            value={zoomPosition}
            onChange={(event) => {
              const position = Number(event.target.value);
              setZoomPosition(position);
              setZoomSoon(zoomFromSlider(position));
            }}
          />
          <button type="button" className="iconbtn" data-testid="tb-zoom-in" onClick={() => act().setZoom(view.zoom * ZOOM_STEP)}>
            <Icon name="zoomIn" />
          </button>
        </div>

        <div ref={laneHeightRef} className="tl-field" title={t('toolbar.laneHeightTitle')} data-testid="tb-lane-h">
          <span className="hud-label">{t('toolbar.laneHeight')}</span>
          <input
            type="range"
            className="tl-range"
            data-testid="tb-height"
            min={LANE_H_MIN}
            max={LANE_H_MAX}
            step={1}
            value={heightPosition}
            onChange={(event) => {
              const height = Number(event.target.value);
              setHeightPosition(height);
              setHeightSoon(height);
            }}
          />
        </div>

        <div className="inline tl-panels" title={t('toolbar.togglePanels')}>
          <button
            type="button"
            className={view.miniOpen ? 'tbtn active' : 'tbtn'}
            data-testid="tb-mini"
            title={t('mini.hint')}
            onClick={() => void act().toggleMini()}
          >
            {t('mini.button')}
          </button>
          <button
            type="button"
            className={view.panels.touchosc ? 'tbtn active' : 'tbtn'}
            data-testid="tb-touchosc"
            title={t('touchosc.btnHint')}
            onClick={() => act().togglePanel('touchosc')}
          >
            TouchOSC
          </button>
          <PanelButton
            label={t('toolbar.oscMonitor')}
            open={view.showOscMonitor}
            testid="tb-panel-monitor"
            onClick={() => act().toggleOscMonitor()}
          />
          <PanelButton
            label={t('toolbar.ltcWaveform')}
            open={view.panels.waveform}
            testid="tb-panel-waveform"
            onClick={() => act().togglePanel('waveform')}
          />
          <PanelButton
            label="Resolume"
            open={view.panels.resolume}
            dot={resolumeDot === 'off' ? null : resolumeDot}
            testid="tb-panel-resolume"
            onClick={() => act().togglePanel('resolume')}
          />
          <PanelButton
            label={t('toolbar.webRemote')}
            open={view.panels.webremote}
            dot={view.webRemoteRunning ? 'on' : null}
            testid="tb-panel-webremote"
            onClick={() => act().togglePanel('webremote')}
          />
          <PanelButton
            label={t('backup.title')}
            open={view.panels.backup}
            dot={mode === 'send' ? 'on' : mode === 'standby' ? 'standby' : null}
            testid="tb-panel-backup"
            onClick={() => act().togglePanel('backup')}
          />
        </div>
      </div>
      {fold.folding && (
        <button
          type="button"
          className={fold.open ? 'tbtn toolbar-more active' : 'tbtn toolbar-more'}
          data-testid="tb-more"
          title={t('toolbar.more')}
          aria-label={t('toolbar.more')}
          aria-expanded={fold.open}
          onClick={() => fold.setOpen(!fold.open)}
        >
          ⋯
        </button>
      )}
    </div>
  );
}

function PanelButton(props: {
  label: string;
  open: boolean;
  dot?: LinkDot | 'standby' | null;
  testid: string;
  onClick: () => void;
}) {
  return (
    <button type="button" className={props.open ? 'tbtn active' : 'tbtn'} data-testid={props.testid} onClick={props.onClick}>
      {props.dot && <span className={`dot ${props.dot}`} data-testid={`${props.testid}-dot`} />}
      {props.label}
    </button>
  );
}

/** The OFFSET text field; rebuilt (by its key) whenever the stored offset's text changes. */
function OffsetField({ text }: { text: string }) {
  const [draft, setDraft] = useState(text);
  return (
    <input
      className="tl-input mono"
      data-testid="tb-offset"
      value={draft}
      spellCheck={false}
      onChange={(event) => setDraft(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') event.currentTarget.blur();
      }}
      onBlur={() => {
        const state = useStore.getState();
        void state.setOffsetFrames(offsetFromText(draft, state.fps));
        // An entry that leaves the offset as it was shows the stored text again.
        setDraft(text);
      }}
    />
  );
}
