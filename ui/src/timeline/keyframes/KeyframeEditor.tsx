// The curve of a Float cue's clip: an SVG over the lower part of the clip on which points are
// added, dragged, selected, copied, pasted and deleted. Points and readouts show only on the
// selected clip; on any other clip a press on the curve is a press on the clip.

import {
  memo,
  useEffect,
  useId,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useT } from '../../i18n';
import type { Clip, Keyframe } from '../../model/types';
import { showContextMenu, trackPointerDrag, type ContextMenuItem } from '../../pointer';
import { useStore } from '../../store';
import {
  drawnRadius,
  editorHeight,
  hitRadius,
  hoverRadius,
  nearestPoint,
  pointCentre,
  READOUT_ROW_Y_PX,
  readoutRows,
  shownPoints,
  tAtClientX,
  vAtClientY,
  valueRange,
  withDraggedPoint,
  withInsertedPoint,
  xOfT,
  yOfV,
  type EditorBox,
  type KeyframeValueSpec,
  type PointLook,
  type ValueRange,
} from './geometry';

export interface KeyframeEditorProps {
  clip: Clip;
  /** The clip's drawn width in pixels. */
  width: number;
  /** The lane's height in pixels; the editor takes all of it but the top 12. */
  laneHeight: number;
  /** The cue's colour. */
  color: string;
  spec: KeyframeValueSpec;
  /**
   * A left press on the curve that is not on a point: the clip takes it as a move press. A new
   * function alone does not re-render the editor, so it should read the clip's current state
   * through refs rather than from its render.
   */
  onClipPress?: (event: ReactPointerEvent<SVGSVGElement>) => void;
}

/** "Paste here" on a point puts the copy just right of it. */
const PASTE_HERE_OFFSET_T = 0.04;

/** The gradient stops of the filled area: strong at the top, lighter at the bottom. */
const AREA_TOP_OPACITY = 0.92;
const AREA_BOTTOM_OPACITY = 0.55;

interface PointDrag {
  index: number;
  box: EditorBox;
  /** What the clip stored at the press (possibly nothing), put back on cancel. */
  storedAtPress: Keyframe[];
  /** The points as shown at the press. */
  pointsAtPress: Keyframe[];
  latest: { x: number; y: number } | null;
  written: boolean;
  frame: number | null;
  stop: () => void;
  /** Lets the history close the gesture's edit again. */
  release: () => void;
}

/**
 * This clip's share of the keyframe selection as one text, so that an editor re-renders only
 * when the selection of its own clip changes: "clip selected | inspector's point | set".
 */
function selectionKey(clipId: string) {
  return (state: {
    selectedClipId: string | null;
    selectedKeyframe: { clipId: string; index: number } | null;
    selectedKeyframeIdx: { clipId: string; idx: number[] } | null;
  }): string => {
    // Runs for every editor at every store change (each clock tick): most clips are not involved.
    if (
      state.selectedClipId !== clipId &&
      state.selectedKeyframe?.clipId !== clipId &&
      state.selectedKeyframeIdx?.clipId !== clipId
    ) {
      return UNINVOLVED;
    }
    const clipSelected = state.selectedClipId === clipId ? '1' : '0';
    const single = state.selectedKeyframe?.clipId === clipId ? String(state.selectedKeyframe.index) : '';
    const set = state.selectedKeyframeIdx?.clipId === clipId ? state.selectedKeyframeIdx.idx.join(',') : '';
    return `${clipSelected}|${single}|${set}`;
  };
}

const UNINVOLVED = '0||';

function parseSelection(key: string): { clipSelected: boolean; single: number | null; set: number[] } {
  const [clipSelected, single, set] = key.split('|');
  return {
    clipSelected: clipSelected === '1',
    single: single === '' ? null : Number(single),
    set: set === '' ? [] : set.split(',').map(Number),
  };
}

function clipboardEmpty(): boolean {
  const board = useStore.getState().keyframeClipboard;
  return !board || (board.multi === true && board.pts.length === 0);
}

function KeyframeEditorView({ clip, width, laneHeight, color, spec, onClipPress }: KeyframeEditorProps) {
  const t = useT();
  // useId's colons would have to be escaped inside url(#…).
  const gradientId = `kf-area-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const svg = useRef<SVGSVGElement>(null);
  const drag = useRef<PointDrag | null>(null);
  const clipPress = useRef(onClipPress);
  clipPress.current = onClipPress;
  const [hovered, setHovered] = useState<number | null>(null);
  const selection = parseSelection(useStore(selectionKey(clip.id)));

  const height = editorHeight(laneHeight);
  const range = valueRange(spec);
  const points = shownPoints(clip.keyframes, range);
  const showPoints = selection.clipSelected;

  // A drag still running when the clip stops showing its curve lets go of the window.
  useEffect(
    () => () => {
      const running = drag.current;
      drag.current = null;
      if (!running) return;
      running.stop();
      running.release();
      if (running.frame !== null) cancelAnimationFrame(running.frame);
    },
    [],
  );

  useEffect(() => {
    if (!showPoints) setHovered(null);
  }, [showPoints]);

  const isSelected = (index: number): boolean =>
    selection.single === index || (selection.set.length > 1 && selection.set.includes(index));
  const lookOf = (index: number): PointLook =>
    isSelected(index) ? 'selected' : hovered === index ? 'hovered' : 'plain';

  const boxOf = (): EditorBox => {
    const r = svg.current?.getBoundingClientRect();
    return r ? { left: r.left, top: r.top, width: r.width } : { left: 0, top: 0, width };
  };

  const pointUnder = (clientX: number, clientY: number): number => {
    const box = boxOf();
    const x = clientX - box.left;
    const y = clientY - box.top;
    const index = nearestPoint(points, x, y, Infinity, width, height, range);
    if (index < 0) return -1;
    const drawn = drawnRadius(lookOf(index), height, width, points.length);
    const centre = pointCentre(points[index], drawn, width, height, range);
    return Math.hypot(centre.x - x, centre.y - y) <= hitRadius(drawn) ? index : -1;
  };

  /**
   * A clip without a curve of its own shows the default ends; a point pasted into it lands on
   * that curve, not alone (the store would keep just the pasted point). Storing the ends is an
   * edit of its own: a clip without a curve plays differently from one with a flat curve.
   */
  const storeShownPoints = (): void => {
    const current = useStore.getState().clips[clip.id];
    if (current && (!current.keyframes || current.keyframes.length === 0)) {
      useStore.getState().updateClip(clip.id, { keyframes: shownPoints(current.keyframes, range) });
    }
  };

  const applyDrag = (running: PointDrag): void => {
    if (!running.latest) return;
    const pointerT = tAtClientX(running.latest.x, running.box);
    const v = vAtClientY(running.latest.y, running.box, height, range);
    const next = withDraggedPoint(running.pointsAtPress, running.index, pointerT, v);
    running.written = true;
    useStore.getState().updateClip(clip.id, { keyframes: next });
  };

  const startPointDrag = (index: number): void => {
    const stored = useStore.getState().clips[clip.id]?.keyframes ?? [];
    const running: PointDrag = {
      index,
      box: boxOf(),
      storedAtPress: stored.map((p) => ({ ...p })),
      pointsAtPress: points.map((p) => ({ ...p })),
      latest: null,
      written: false,
      frame: null,
      stop: () => undefined,
      release: useStore.getState()._holdEdit(),
    };
    running.stop = trackPointerDrag(
      (event) => {
        running.latest = { x: event.clientX, y: event.clientY };
        if (running.frame !== null) return;
        running.frame = requestAnimationFrame(() => {
          running.frame = null;
          if (drag.current === running) applyDrag(running);
        });
      },
      (_event, cancelled) => {
        if (running.frame !== null) cancelAnimationFrame(running.frame);
        running.frame = null;
        drag.current = null;
        running.release();
        const store = useStore.getState();
        if (cancelled) {
          if (running.written) store.updateClip(clip.id, { keyframes: running.storedAtPress });
        } else {
          // The last move not yet written; a plain click (no move) leaves the point alone.
          applyDrag(running);
        }
        store.commitClip();
      },
    );
    drag.current = running;
  };

  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>): void => {
    const index = showPoints && event.button === 0 ? pointUnder(event.clientX, event.clientY) : -1;
    if (index < 0) {
      // Not a point: the clip decides (a move press, a selection, its own menu).
      const forward = clipPress.current;
      if (event.button !== 0 || !forward) return;
      event.stopPropagation();
      forward(event);
      return;
    }
    event.stopPropagation();
    event.preventDefault();
    const store = useStore.getState();
    store.setFocusedPanel('clips');
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      store.toggleKeyframeSelected(clip.id, index, true);
      return;
    }
    store.setSelectedKeyframes(clip.id, [index]);
    startPointDrag(index);
  };

  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>): void => {
    if (!showPoints || drag.current) return;
    const box = boxOf();
    const index = nearestPoint(
      points,
      event.clientX - box.left,
      event.clientY - box.top,
      hoverRadius(height),
      width,
      height,
      range,
    );
    const next = index < 0 ? null : index;
    if (next !== hovered) setHovered(next);
  };

  const onDoubleClick = (event: ReactMouseEvent<SVGSVGElement>): void => {
    event.stopPropagation();
    event.preventDefault();
    const box = boxOf();
    const pointerV = vAtClientY(event.clientY, box, height, range);
    const added = withInsertedPoint(points, tAtClientX(event.clientX, box), pointerV);
    if (!added) return;
    const store = useStore.getState();
    store.updateClip(clip.id, { keyframes: added.points });
    store.commitClip();
    store.setSelectedKeyframes(clip.id, [added.index]);
  };

  const onContextMenu = (event: ReactMouseEvent<SVGSVGElement>): void => {
    // On a clip that is not selected the clip's own menu opens.
    if (!showPoints) return;
    const store = useStore.getState();
    const noClipboard = clipboardEmpty();
    const index = pointUnder(event.clientX, event.clientY);
    if (index < 0) {
      const at = tAtClientX(event.clientX, boxOf());
      showContextMenu(event, [
        {
          label: t('timeline.pasteAtPlayhead'),
          disabled: noClipboard,
          testid: 'kf-paste-playhead',
          on: () => {
            storeShownPoints();
            useStore.getState().pasteKeyframesAtPlayhead(clip.id);
          },
        },
        {
          label: t('timeline.pastePointHere'),
          disabled: noClipboard,
          testid: 'kf-paste-point-here',
          on: () => {
            storeShownPoints();
            useStore.getState().pasteKeyframe(clip.id, at);
          },
        },
      ]);
      return;
    }
    const set = store.selectedKeyframeIdx?.clipId === clip.id ? store.selectedKeyframeIdx.idx : [];
    const many = set.length > 1 && set.includes(index);
    if (!many) store.setSelectedKeyframes(clip.id, [index]);
    const n = many ? set.length : 1;
    const last = points.length - 1;
    const pointT = points[index].t;
    const items: ContextMenuItem[] = [
      {
        label: many ? t('timeline.copyPoints', { n }) : t('timeline.copyPoint'),
        // The default ends of a clip without a curve are not stored: nothing to copy.
        disabled: !clip.keyframes || clip.keyframes.length === 0,
        testid: 'kf-copy',
        on: () => useStore.getState().copyKeyframes(clip.id),
      },
      {
        label: t('timeline.pasteAtPlayhead'),
        disabled: noClipboard,
        testid: 'kf-paste-playhead',
        on: () => {
          storeShownPoints();
          useStore.getState().pasteKeyframesAtPlayhead(clip.id);
        },
      },
      {
        label: t('timeline.pasteHere'),
        disabled: noClipboard,
        testid: 'kf-paste-here',
        on: () => {
          storeShownPoints();
          useStore.getState().pasteKeyframe(clip.id, Number.isFinite(pointT) ? pointT + PASTE_HERE_OFFSET_T : 0.5);
        },
      },
      { sep: true },
      {
        label: many ? t('timeline.deletePoints', { n }) : t('timeline.deletePoint'),
        danger: true,
        disabled: !many && (index === 0 || index === last),
        testid: 'kf-delete',
        on: () => {
          if (many) useStore.getState().deleteKeyframes(clip.id);
          else useStore.getState().deleteKeyframe(clip.id, index);
        },
      },
    ];
    showContextMenu(event, items);
  };

  return (
    <svg
      ref={svg}
      className="kf-editor"
      data-testid="kf-editor"
      width={width}
      height={height}
      viewBox={`0 0 ${width} ${height}`}
      style={{
        position: 'absolute',
        left: 0,
        bottom: 0,
        overflow: 'visible',
        cursor: showPoints ? 'crosshair' : undefined,
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerLeave={() => setHovered(null)}
      onDoubleClick={onDoubleClick}
      onContextMenu={onContextMenu}
    >
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor={color} stopOpacity={AREA_TOP_OPACITY} />
          <stop offset="1" stopColor={color} stopOpacity={AREA_BOTTOM_OPACITY} />
        </linearGradient>
      </defs>
      <Curve points={points} width={width} height={height} range={range} fill={`url(#${gradientId})`} />
      {showPoints && (
        <Points points={points} width={width} height={height} range={range} color={color} lookOf={lookOf} />
      )}
      {showPoints && (
        <Readouts points={points} width={width} range={range} isStrong={(i) => lookOf(i) !== 'plain'} />
      )}
    </svg>
  );
}

interface CurveProps {
  points: Keyframe[];
  width: number;
  height: number;
  range: ValueRange;
  fill: string;
}

function Curve({ points, width, height, range, fill }: CurveProps) {
  const line = points.map((p) => `${xOfT(p.t, width)},${yOfV(p.v, range, height)}`).join(' ');
  return (
    <>
      <path d={`M0,${height} L${line.replace(/ /g, ' L')} L${width},${height} Z`} fill={fill} stroke="none" />
      <polyline points={line} fill="none" stroke="#fff" strokeWidth={1.6} strokeOpacity={0.95} />
    </>
  );
}

interface PointsProps {
  points: Keyframe[];
  width: number;
  height: number;
  range: ValueRange;
  color: string;
  lookOf: (index: number) => PointLook;
}

function Points({ points, width, height, range, color, lookOf }: PointsProps) {
  return (
    <>
      {points.map((p, index) => {
        const look = lookOf(index);
        const r = drawnRadius(look, height, width, points.length);
        const { x, y } = pointCentre(p, r, width, height, range);
        const cross = r * 0.45;
        return (
          <g key={index} data-testid="kf-point" data-index={index} data-look={look}>
            <circle cx={x} cy={y} r={hitRadius(r)} fill="transparent" style={{ cursor: 'grab' }} />
            {look === 'selected' && <circle cx={x} cy={y} r={r} fill={color} stroke="#fff" strokeWidth={3} />}
            {look === 'hovered' && (
              <>
                <circle cx={x} cy={y} r={r} fill="#fff" stroke={color} strokeWidth={2.5} />
                <path
                  d={`M${x - cross},${y} H${x + cross} M${x},${y - cross} V${y + cross}`}
                  stroke={color}
                  strokeWidth={1.2}
                  pointerEvents="none"
                />
              </>
            )}
            {look === 'plain' && <circle cx={x} cy={y} r={r} fill="#fff" stroke="#1a1d24" strokeWidth={2} />}
          </g>
        );
      })}
    </>
  );
}

interface ReadoutsProps {
  points: Keyframe[];
  width: number;
  range: ValueRange;
  isStrong: (index: number) => boolean;
}

function Readouts({ points, width, range, isStrong }: ReadoutsProps) {
  return (
    <g pointerEvents="none">
      {readoutRows(points, width, range, isStrong).map((r) => (
        <text
          key={r.index}
          data-testid="kf-readout"
          data-index={r.index}
          x={r.left + 5}
          y={READOUT_ROW_Y_PX[r.row]}
          fontSize={r.strong ? 11 : 9.5}
          fontWeight={r.strong ? 700 : 500}
          fill="#fff"
          stroke="rgba(0, 0, 0, 0.65)"
          strokeWidth={2.5}
          paintOrder="stroke"
        >
          {r.text}
        </text>
      ))}
    </g>
  );
}

function sameSpec(a: KeyframeValueSpec, b: KeyframeValueSpec): boolean {
  return a === b || (a.kind === b.kind && a.min === b.min && a.max === b.max && a.def === b.def && a.unit === b.unit);
}

/**
 * Re-rendered only when the clip, its size, its colour or its spec change (a spec rebuilt with
 * the same fields counts as the same), besides its own hover and this clip's keyframe
 * selection: a clip re-rendering for its tooltip or cut line leaves its curve alone.
 */
export const KeyframeEditor = memo(
  KeyframeEditorView,
  (a, b) =>
    a.clip === b.clip &&
    a.width === b.width &&
    a.laneHeight === b.laneHeight &&
    a.color === b.color &&
    sameSpec(a.spec, b.spec),
);
