// One clip of the timeline and every gesture on it: select, multi-select, move (alone or as a
// group, across lanes), trim at either edge, cut in scissor mode, its menu and tooltip. A gesture
// writes the store at most once per animation frame and ends with one commit, so a whole drag is
// one undo step; Escape, window blur or pointer cancel put back what the press found.

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { useT } from '../../i18n';
import { clipsOfFolder, folderPlayhead } from '../../model/helpers';
import { entryOf } from '../../model/maps';
import { formatTc } from '../../model/timecode';
import type { Clip, Cue } from '../../model/types';
import { slotLabel } from '../../oscnet/slotLabel';
import { showContextMenu } from '../../pointer';
import { useStore } from '../../store';
import type { Store } from '../../store/types';
import { KeyframeEditor } from '../keyframes';
import { subscribeViewScroll, takeLeanHandoff, viewScrollLeft, type HandoffMode } from '../laneShared';
import { MusicClipBody } from '../music';
import {
  clipColor,
  clipKeyframed,
  clipLocked,
  clipMarks,
  clipName,
  clipTooltip,
  keyframeEditorShown,
  keyframeSpec,
  songSecondsAt,
} from './derive';
import { clipDragRunning, clipMounted, clipUnmounted, runClipDrag, useClipGesture } from './dragRun';
import { memberOf, type DragMember } from './gesture';
import {
  BODY_EDGE_PX,
  clipLeft,
  clipWidth,
  DEFAULT_LANE_PX,
  edgeZone,
  handleWidth,
  labelFontSize,
  noteFontSize,
  noteLineShown,
  pressMode,
  slotFontSize,
  slotLineShown,
  slotNeedsShort,
  stickyShift,
} from './layout';
import { clipMenuItems } from './menu';
import { snapCandidates, snapFrame } from './snap';
import type { TimelineClipProps } from './types';
import './clip.css';

const store = (): Store => useStore.getState();

interface PressPoint {
  clientX: number;
  clientY: number;
}

/** The members of a drag of `clip`: the selected clips of its folder that may move with it. */
function dragMembers(state: Store, clip: Clip): { members: DragMember[]; group: boolean } {
  const inFolder = state.selectedClipIds.filter((id) => entryOf(state.clips, id)?.folderId === clip.folderId);
  if (inFolder.length <= 1 || !inFolder.includes(clip.id)) return { members: [memberOf(clip)], group: false };
  const folder = state.folders.find((f) => f.id === clip.folderId);
  const lockedLanes = new Set((folder?.tracks ?? []).filter((track) => track.locked).map((track) => track.id));
  const playingHere = state.running && state.playingFolderId === clip.folderId;
  const members = [memberOf(clip)];
  for (const id of inFolder) {
    const other = entryOf(state.clips, id);
    if (!other || other.id === clip.id || lockedLanes.has(other.track)) continue;
    if (playingHere && other.isMusic) continue;
    members.push(memberOf(other));
  }
  return { members, group: true };
}

/** The label shifted right so it stays visible at the view's left edge. */
function StickyLabel({ left, width, children }: { left: number; width: number; children: ReactNode }) {
  // The shift, not the scroll, is what this label follows: a scroll re-renders only the labels
  // at the view's left edge, not every label on screen.
  const shift = useSyncExternalStore(subscribeViewScroll, () => stickyShift(left, width, viewScrollLeft()));
  return (
    <div className="clip-label-wrap" style={shift > 0 ? { transform: `translateX(${shift}px)` } : undefined}>
      {children}
    </div>
  );
}

function TimelineClipView(props: TimelineClipProps) {
  const { clip, cue, selected, multiSelected, fps, scissorMode, stick, laneKind, zoom, dragging } = props;
  const laneHeight = props.laneHeight ?? DEFAULT_LANE_PX;
  const t = useT();
  const root = useRef<HTMLDivElement>(null);
  const latestProps = useRef(props);
  latestProps.current = props;
  const dragShown = useClipGesture((g) => (g.clipId === clip.id ? g : null));
  const [cutAt, setCutAt] = useState<number | null>(null);

  const left = clipLeft(clip.startFrame, zoom);
  const width = clipWidth(clip.durationFrames, zoom);
  const locked = clipLocked(clip, props);
  const keyframed = clipKeyframed(clip, cue, laneKind);
  const points = clip.keyframes?.length ?? 0;
  const editorShown = keyframeEditorShown(keyframed, locked, width, points);
  const cueAddress = cue?.oscAddress;
  const spec = useMemo(
    () => (editorShown ? keyframeSpec(cue, clip.keyframes) : null),
    // The spec depends on the address and, only without an address spec, on the points.
    [editorShown, cueAddress, clip.keyframes],
  );
  const color = clipColor(clip, cue);
  const marks = clipMarks(clip, cue);
  const name = clipName(clip, cue);
  const fontSize = labelFontSize(name, marks, width, laneHeight);
  const handle = handleWidth(width);

  // Scissor mode off, or the clip locked: no cut line.
  useEffect(() => {
    if ((!scissorMode || locked) && cutAt !== null) setCutAt(null);
  }, [scissorMode, locked, cutAt]);

  /** Starts a move or trim of this clip (and the group it belongs to) from a press at `at`. */
  const startDrag = (mode: HandoffMode, at: PressPoint) => {
    const p = latestProps.current;
    let state = store();
    const current = entryOf(state.clips, p.clip.id) ?? p.clip;
    const { members, group } = dragMembers(state, current);
    if (!group) {
      state.selectClip(current.id);
      state = store();
    }
    const candidates = group
      ? []
      : snapCandidates(current, clipsOfFolder(state.clips, current.folderId), state.musicLibrary, p.fps);
    runClipDrag(
      { mode, pressX: at.clientX, members, group, candidates },
      { folderId: current.folderId, zoom: p.zoom, fps: p.fps, laneAt: p.laneAt, lanes: p.lanes },
    );
  };

  // Counted while mounted: a gesture survives this clip moving to another lane's component.
  useLayoutEffect(() => {
    clipMounted(clip.id);
    return () => clipUnmounted(clip.id);
  }, [clip.id]);

  /** The frame a scissor press or hover at `clientX` cuts at: snapped to the folder playhead only. */
  const cutFrameAt = (clientX: number): number => {
    const p = latestProps.current;
    const box = root.current?.getBoundingClientRect();
    const x = box ? clientX - box.left : 0;
    const frame = p.clip.startFrame + Math.max(0, Math.round(x / p.zoom));
    return snapFrame(frame, folderPlayhead(store(), p.clip.folderId), [], p.zoom);
  };

  /** A left press on the clip in `mode` (decided by where it landed). */
  const press = (event: ReactPointerEvent<Element>, mode: HandoffMode) => {
    const p = latestProps.current;
    const state = store();
    state.setFocusedPanel('clips');
    if (clipLocked(p.clip, p)) return;
    if (p.scissorMode && mode === 'move') {
      state.cutClipAt(p.clip.id, cutFrameAt(event.clientX));
      return;
    }
    if (state.selectedKeyframe) state.setSelectedKeyframe(null, null);
    if (mode === 'move' && (event.shiftKey || event.ctrlKey || event.metaKey)) {
      state.toggleClipSelected(p.clip.id);
      return;
    }
    startDrag(mode, event);
  };

  const onBodyPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || clipDragRunning()) return;
    const box = event.currentTarget.getBoundingClientRect();
    press(event, pressMode(event.clientX - box.left, box.width));
  };

  const onHandlePointerDown = (side: 'resize-l' | 'resize-r') => (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || clipDragRunning()) return;
    event.stopPropagation();
    press(event, side);
  };

  const pressRef = useRef(press);
  pressRef.current = press;
  /**
   * A press on the keyframe editor's empty area: a move press, wherever it landed. Kept the same
   * function across renders, so the editor re-renders only for its own reasons.
   */
  const onEditorPress = useCallback((event: ReactPointerEvent<SVGSVGElement>) => {
    if (clipDragRunning()) return;
    pressRef.current(event, 'move');
  }, []);

  const openMenu = (event: { clientX: number; clientY: number; preventDefault(): void; stopPropagation(): void }) => {
    const p = latestProps.current;
    const state = store();
    if (!state.selectedClipIds.includes(p.clip.id)) state.selectClip(p.clip.id);
    const after = store();
    const box = root.current?.getBoundingClientRect();
    const seconds = songSecondsAt(p.clip, box ? event.clientX - box.left : 0, p.zoom, p.fps);
    showContextMenu(event, clipMenuItems(after, p.clip, p.cue, seconds, t, store));
  };

  const onContextMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (clipDragRunning()) {
      event.preventDefault();
      return;
    }
    openMenu(event);
  };

  const onDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const p = latestProps.current;
    if (!p.clip.isMusic || !p.clip.musicId || clipLocked(p.clip, p)) return;
    const state = store();
    if (!state.musicLibrary.some((song) => song.id === p.clip.musicId)) return;
    const box = event.currentTarget.getBoundingClientRect();
    state.addMusicNoteAt(p.clip.musicId, songSecondsAt(p.clip, event.clientX - box.left, p.zoom, p.fps));
  };

  const onPointerEnter = (event: ReactPointerEvent<HTMLDivElement>) => {
    const p = latestProps.current;
    event.currentTarget.title = clipTooltip(p.clip, p.cue, clipLocked(p.clip, p), p.fps, {
      locked: t('timeline.locked'),
      head: (clipNameText, tc, n) => t('timeline.clipTooltip', { name: clipNameText, tc, n }),
      hiddenTip: t('clipx.hiddenTip'),
      startOnlyHint: t('clipx.startOnlyHint'),
    });
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const p = latestProps.current;
    if (!p.scissorMode || clipDragRunning() || clipLocked(p.clip, p)) return;
    const box = event.currentTarget.getBoundingClientRect();
    const x = event.clientX - box.left;
    // Near an edge a press trims, so no cut is offered there.
    const zone = Math.max(edgeZone(box.width, BODY_EDGE_PX), handleWidth(box.width));
    const next = x < zone || x >= box.width - zone ? null : cutFrameAt(event.clientX);
    if (next !== cutAt) setCutAt(next);
  };

  const onPointerLeave = () => {
    if (cutAt !== null) setCutAt(null);
  };

  // A press on the lean canvas that made this clip a full one carries on here.
  useEffect(() => {
    const handed = takeLeanHandoff(clip.id);
    if (!handed) return;
    const at = { clientX: handed.clientX, clientY: handed.clientY };
    if (handed.button === 2) openMenu({ ...at, preventDefault: () => undefined, stopPropagation: () => undefined });
    else if (handed.button === 0 && !handed.released && !clipLocked(clip, latestProps.current)) {
      startDrag(handed.mode, at);
    }
    // Only at mount: a hand-off belongs to the press that made this component.
  }, []);

  const cueClip = !clip.isMusic;
  const longSlot = cueClip && slotLineShown(cueClip, laneHeight) ? slotLabel(cueAddress) : '';
  const slotSize = slotFontSize(fontSize);
  const slotText = longSlot && slotNeedsShort(longSlot, fontSize, width) ? slotLabel(cueAddress, true) : longSlot;
  const noteText = cueClip && clip.note && noteLineShown(laneHeight, width) ? clip.note.split('\n')[0] : '';

  const classes = ['tl-clip'];
  if (selected) classes.push('selected');
  if (multiSelected) classes.push('multi');
  if (locked) classes.push('locked');
  if (cueClip && clip.hidden) classes.push('hidden-clip');
  if (clip.isMusic) classes.push('music');
  if (scissorMode && !locked) classes.push('scissor');
  if (dragShown?.mode) classes.push('dragging');
  if (marks.autoOwn) classes.push('so-auto-own');
  if (editorShown) classes.push('has-curve');

  const label = (
    <div className="clip-label" style={{ fontSize }}>
      <div className="clip-name-line">
        {marks.hidden && (
          <span className="clip-badge hidden" title={t('clipx.hiddenTip')}>
            ⊘
          </span>
        )}
        {marks.startOnly && <span className="clip-badge start-only">⇥</span>}
        {marks.note && <span className="clip-badge note">✎</span>}
        {marks.piano && (
          <span className="clip-badge piano" title="Piano">
            P
          </span>
        )}
        {marks.follow && (
          <span className={marks.followAuto ? 'clip-badge follow auto' : 'clip-badge follow'} title={t('follow.hint')}>
            ⏯
          </span>
        )}
        <span className="clip-name" data-testid="clip-name">
          {name}
          {locked ? ' 🔒' : ''}
          {keyframed ? ' ⟿' : ''}
        </span>
      </div>
      {slotText && (
        <div className="clip-slot" style={{ fontSize: slotSize }} title={longSlot} data-testid="clip-slot">
          {slotText}
        </div>
      )}
      {noteText && (
        <div className="clip-note" style={{ fontSize: noteFontSize(fontSize) }}>
          {noteText}
        </div>
      )}
    </div>
  );

  return (
    <div
      ref={root}
      className={classes.join(' ')}
      data-testid="clip"
      data-clip-id={clip.id}
      data-start={clip.startFrame}
      data-length={clip.durationFrames}
      style={{
        left,
        width,
        height: Math.max(1, laneHeight - 4),
        ['--clip-color' as string]: color,
        pointerEvents: dragging ? 'none' : undefined,
      }}
      onPointerDown={onBodyPointerDown}
      onPointerEnter={onPointerEnter}
      onPointerMove={scissorMode ? onPointerMove : undefined}
      onPointerLeave={scissorMode ? onPointerLeave : undefined}
      onContextMenu={onContextMenu}
      onDoubleClick={clip.isMusic ? onDoubleClick : undefined}
    >
      {clip.isMusic && (
        <MusicClipBody clip={clip} width={width} left={left} laneHeight={laneHeight} zoom={zoom} fps={fps} />
      )}
      {marks.startOnly && <div className="clip-start-bar" />}
      {stick ? (
        <StickyLabel left={left} width={width}>
          {label}
        </StickyLabel>
      ) : (
        <div className="clip-label-wrap">{label}</div>
      )}
      {editorShown && spec && (
        <KeyframeEditor
          clip={clip}
          width={width}
          laneHeight={laneHeight}
          color={color}
          spec={spec}
          onClipPress={onEditorPress}
        />
      )}
      {handle > 0 && !locked && (
        <>
          <div
            className={selected ? 'clip-handle left' : 'clip-handle left over'}
            data-testid="clip-handle-left"
            style={{ width: handle }}
            onPointerDown={onHandlePointerDown('resize-l')}
          />
          <div
            className={selected ? 'clip-handle right' : 'clip-handle right over'}
            data-testid="clip-handle-right"
            style={{ width: handle }}
            onPointerDown={onHandlePointerDown('resize-r')}
          />
        </>
      )}
      {dragShown?.mode === 'resize-r' && !dragShown.group && (
        <div className="clip-trim-label right" data-testid="clip-trim-label">
          {formatTc(clip.startFrame + clip.durationFrames, fps)}
        </div>
      )}
      {dragShown?.mode === 'resize-l' && !dragShown.group && (
        <div className="clip-trim-label left" data-testid="clip-trim-label">
          {formatTc(clip.startFrame, fps)}
        </div>
      )}
      {cutAt !== null && (
        <div className="clip-cut-line" data-testid="clip-cut-line" style={{ left: (cutAt - clip.startFrame) * zoom }}>
          <span className="clip-cut-tc">{formatTc(cutAt, fps)}</span>
        </div>
      )}
    </div>
  );
}

function sameRecord<T extends object>(a: T | null, b: T | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keysA = Object.keys(a) as (keyof T)[];
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => Object.is(a[key], b[key]));
}

/**
 * Props compared field by field, and the clip and cue records by their own fields, so a record
 * rebuilt with the same values (an undo, a reload of the lane) does not re-render the clip.
 */
export function sameClipProps(a: TimelineClipProps, b: TimelineClipProps): boolean {
  const keys = Object.keys(a) as (keyof TimelineClipProps)[];
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (key === 'clip') {
      if (!sameRecord<Clip>(a.clip, b.clip)) return false;
    } else if (key === 'cue') {
      if (!sameRecord<Cue>(a.cue, b.cue)) return false;
    } else if (!Object.is(a[key], b[key])) return false;
  }
  return true;
}

export const TimelineClip = memo(TimelineClipView, sameClipProps);
TimelineClip.displayName = 'TimelineClip';
