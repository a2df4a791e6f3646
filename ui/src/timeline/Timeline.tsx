// The timeline: the active folder's lanes left to right in frames, with the ruler, the lane
// heads, the clips, the playhead that the view follows during playback, marquee selection,
// the lane menu, the timeline's keys and the drop targets for cues, songs and audio files. It
// holds view geometry only; every change of the show is a store action.

import {
  Fragment,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent as ReactDragEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useT } from '../i18n';
import { RecHeadBar, RecHeadLabel } from '../midirec/RecHead';
import { laneIndexAt, laneTop, REC_HEAD_H, recLaneOrder } from '../midirec/recRows';
import { acceptsCueClips, clipsOfFolder, folderPlayhead } from '../model/helpers';
import { formatTc } from '../model/timecode';
import type { Clip, Track } from '../model/types';
import { onDragActive, registerDropTarget, showContextMenu, trackPointerDrag } from '../pointer';
import { activeFolderOf } from '../store/shared';
import type { Store } from '../store/types';
import { useStore } from '../store/useStore';
import { dropAudioFiles, dropItem } from './drops';
import { isFollowing, isUserScroll, newFollowState, pauseFollow } from './follow';
import {
  anchoredScroll,
  contentWidth,
  INITIAL_RANGE,
  INITIAL_WIDTH,
  labelColumnWidth,
  leanCountIndexed,
  leanModeAfter,
  marqueeHits,
  normalRect,
  SPACER_H,
  startIndexOf,
  steppedRange,
  timelineFrames,
  visibleRange,
  wheelLaneHeight,
  wheelPixels,
  wheelScroll,
  wheelZoom,
  type Range,
  type Rect,
} from './geometry';
import { handleTimelineKey } from './keys';
import { COMMANDS } from '../commands/table';
import { runNow } from './commands';
import { publishViewScroll } from './laneShared';
import { FOLDED_LANE_H, layoutNoteBlocks, NotesLane, NotesLaneLabel, songAtFrame, songClipsOf } from './notes';
import { Playhead } from './Playhead';
import { Ruler } from './Ruler';
import { TimelineLane } from './TimelineLane';
import { TrackLabel } from './TrackLabel';
import './timeline.css';

/** What the timeline uses of the transport. */
export interface TimelineTransport {
  seek(frame: number): unknown;
}

const EMPTY_CLIPS: readonly Clip[] = [];
const MOVED_PX = 3;
const NOTES_LANE_KEY = 'orvl.notesLane';

function readNotesShown(): boolean {
  try {
    return localStorage.getItem(NOTES_LANE_KEY) !== '0';
  } catch {
    return true;
  }
}

function writeNotesShown(shown: boolean): void {
  try {
    localStorage.setItem(NOTES_LANE_KEY, shown ? '1' : '0');
  } catch {
    // Storage refused (private mode, quota): the fold still applies for this session.
  }
}

interface LaneClipLists {
  byLane: Map<string, readonly Clip[]>;
  /** The folder's clips on no lane shown here; they still count towards lean mode. */
  others: readonly Clip[];
}

/** Lanes hold their clip arrays across renders while their clips are the same objects. */
function laneClipLists(previous: LaneClipLists, folderClips: readonly Clip[], lanes: readonly Track[]): LaneClipLists {
  const fresh = new Map<string, Clip[]>();
  const others: Clip[] = [];
  for (const lane of lanes) fresh.set(lane.id, []);
  for (const clip of folderClips) {
    const list = fresh.get(clip.track);
    if (list) list.push(clip);
    else others.push(clip);
  }
  const byLane = new Map<string, readonly Clip[]>();
  for (const [id, list] of fresh) {
    const old = previous.byLane.get(id);
    const same = old && old.length === list.length && old.every((clip, i) => clip === list[i]);
    byLane.set(id, same ? old : list.length ? list : EMPTY_CLIPS);
  }
  return { byLane, others };
}

export function Timeline({ transport }: { transport: TimelineTransport | null }) {
  const t = useT();
  const folder = useStore(activeFolderOf);
  const globalTracks = useStore((s) => s.tracks);
  const clips = useStore((s) => s.clips);
  const cues = useStore((s) => s.cues);
  const fpsRaw = useStore((s) => s.fps);
  const zoom = useStore((s) => s.zoom);
  const trackHeight = useStore((s) => s.trackHeight);
  const scissorMode = useStore((s) => s.scissorMode);
  const selectedClipId = useStore((s) => s.selectedClipId);
  const selectedClipIds = useStore((s) => s.selectedClipIds);
  const running = useStore((s) => s.running);
  const playingFolderId = useStore((s) => s.playingFolderId);
  const hasClipboard = useStore((s) => (s.clipsClipboard?.length ?? 0) > 0);
  const musicLibrary = useStore((s) => s.musicLibrary);
  const noteEditing = useStore((s) => s.noteLaneEdit !== null);
  const fps = Math.round(fpsRaw) || 30;
  const folderId = folder?.id ?? '';

  const tracks = folder && folder.tracks.length > 0 ? folder.tracks : globalTracks;
  // The REC head row follows the ordinary lanes, with the REC lanes under it while unfolded.
  const recShown = useStore((s) => s.midiRec.shown !== false);
  const { lanes, recStart } = useMemo(() => recLaneOrder(tracks, recShown), [tracks, recShown]);
  const recLaneCount = useMemo(() => tracks.filter((track) => track.kind === 'rec').length, [tracks]);
  const labelWidth = labelColumnWidth(tracks.map((track) => track.name));
  const folderClips = folder ? clipsOfFolder(clips, folder.id) : EMPTY_CLIPS;
  const lastEnd = useMemo(() => folderClips.reduce((end, c) => Math.max(end, c.startFrame + c.durationFrames), 0), [folderClips]);
  const frames = timelineFrames(lastEnd, fps);
  const width = contentWidth(frames, zoom);

  const laneLists = useRef<LaneClipLists>({ byLane: new Map(), others: EMPTY_CLIPS });
  laneLists.current = useMemo(() => laneClipLists(laneLists.current, folderClips, lanes), [folderClips, lanes]);
  const { byLane, others } = laneLists.current;
  const selectedSet = useMemo(() => new Set(selectedClipIds), [selectedClipIds]);

  // The notes lane: there while the folder holds a library song, folded as the user last left it
  // and unfolded (without remembering it) when a note edit starts.
  const [notesShown, setNotesShown] = useState(readNotesShown);
  useEffect(() => {
    if (noteEditing) setNotesShown(true);
  }, [noteEditing]);
  const toggleNotes = useCallback(() => {
    setNotesShown((shown) => {
      writeNotesShown(!shown);
      return !shown;
    });
  }, []);
  const songClips = useMemo(() => songClipsOf(folderClips, musicLibrary), [folderClips, musicLibrary]);
  const notesLayout = useMemo(() => layoutNoteBlocks(songClips, fps, zoom), [songClips, fps, zoom]);
  const notesHeight = notesLayout.hasMusic ? (notesShown ? notesLayout.height : FOLDED_LANE_H) : 0;

  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const follow = useRef(newFollowState()).current;
  const view = useRef({ scrollLeft: 0, width: INITIAL_WIDTH, labelWidth });
  view.current.labelWidth = labelWidth;
  const [range, setRange] = useState<Range>(INITIAL_RANGE);

  // Zoom anchoring: the scroll for the new zoom is worked out during the render that shows it,
  // so the lanes of that render already cover the right range.
  const [zoomSeen, setZoomSeen] = useState(zoom);
  const pendingScroll = useRef<number | null>(null);
  if (zoom !== zoomSeen) {
    const s = useStore.getState();
    const now = performance.now();
    // The scroll and resize listeners keep these current; reading the element would force a layout.
    const { scrollLeft, width: viewWidth } = view.current;
    const following = isFollowing(
      follow,
      { activeIsPlaying: s.playingFolderId === folderId, running: s.running, ltcReading: s.ltc.reading },
      now,
    );
    const next = anchoredScroll({
      playhead: folderPlayhead(s, folderId),
      from: zoomSeen,
      to: zoom,
      scrollLeft,
      viewWidth,
      labelWidth,
      following,
    });
    pendingScroll.current = next;
    follow.last = next;
    setZoomSeen(zoom);
    setRange(visibleRange(next, viewWidth, labelWidth));
  }
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (pendingScroll.current === null || !el) return;
    // Clamped here rather than read back, which would force a layout in the middle of a zoom.
    const left = Math.min(pendingScroll.current, Math.max(0, labelWidth + width - view.current.width));
    el.scrollLeft = left;
    view.current.scrollLeft = left;
    follow.last = left;
    pendingScroll.current = null;
    publishViewScroll(left);
  }, [zoomSeen, follow, labelWidth, width]);

  // Lean mode, with hysteresis so that it does not flicker around its threshold.
  const leanRef = useRef(false);
  const lean = useMemo(() => {
    const indexes = Array.from(byLane.values(), (list) => startIndexOf(list));
    leanRef.current = leanModeAfter(leanRef.current, leanCountIndexed(indexes, others, zoom, range));
    return leanRef.current;
  }, [byLane, others, zoom, range]);

  // Scroll, resize, wheel and the pointer state of the follow.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    let rangeRequest = 0;
    let lastLeft = el.scrollLeft;
    const updateRange = (force: boolean) => {
      if (rangeRequest) return;
      rangeRequest = requestAnimationFrame(() => {
        rangeRequest = 0;
        const v = view.current;
        const wanted = visibleRange(v.scrollLeft, v.width, v.labelWidth);
        const step = performance.now() - follow.at < 300 ? 120 : 24;
        setRange((current) => (force ? wanted : steppedRange(current, wanted, step)));
      });
    };
    const onScroll = () => {
      const left = el.scrollLeft;
      view.current.scrollLeft = left;
      publishViewScroll(left);
      if (left !== lastLeft && isUserScroll(follow, left)) pauseFollow(follow, performance.now());
      lastLeft = left;
      updateRange(false);
    };
    const resize = () => {
      view.current.width = el.clientWidth;
      updateRange(true);
    };
    resize();

    let wheelRequest = 0;
    let pendingZoom: number | null = null;
    let pendingHeight: number | null = null;
    const applyWheel = () => {
      wheelRequest = 0;
      const store = useStore.getState();
      if (pendingZoom !== null) store.setZoom(pendingZoom);
      if (pendingHeight !== null) store.setTrackHeight(pendingHeight);
      pendingZoom = null;
      pendingHeight = null;
    };
    const onWheel = (event: WheelEvent) => {
      const { dx, dy } = wheelPixels(event);
      const store = useStore.getState();
      event.preventDefault();
      if (event.ctrlKey || event.metaKey) {
        pendingZoom = wheelZoom(pendingZoom ?? store.zoom, dy);
      } else if (event.shiftKey) {
        // Some platforms turn a Shift wheel into a sideways one.
        pendingHeight = wheelLaneHeight(pendingHeight ?? store.trackHeight, dy || dx);
      } else if (event.altKey) {
        el.scrollTop += dy;
        return;
      } else {
        pauseFollow(follow, performance.now());
        el.scrollLeft += wheelScroll(dx, dy);
        return;
      }
      if (!wheelRequest) wheelRequest = requestAnimationFrame(applyWheel);
    };
    const onDown = () => {
      follow.down = true;
    };
    const onUp = () => {
      if (!follow.down) return;
      follow.down = false;
      follow.last = null;
    };

    el.addEventListener('scroll', onScroll, { passive: true });
    el.addEventListener('wheel', onWheel, { passive: false });
    el.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('pointercancel', onUp, true);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(resize);
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('pointercancel', onUp, true);
      observer?.disconnect();
      cancelAnimationFrame(rangeRequest);
      cancelAnimationFrame(wheelRequest);
    };
  }, [follow]);

  // The label column's width moves the visible range too.
  useEffect(() => {
    const v = view.current;
    setRange(visibleRange(v.scrollLeft, v.width, labelWidth));
  }, [labelWidth]);

  // Lanes by position: the lane under a client y, for clip moves, drops and menus.
  const lanesRef = useRef(lanes);
  lanesRef.current = lanes;
  const heightRef = useRef(trackHeight);
  heightRef.current = trackHeight;
  const recStartRef = useRef(recStart);
  recStartRef.current = recStart;
  const notesHeightRef = useRef(notesHeight);
  notesHeightRef.current = notesHeight;
  const laneAt = useCallback((clientY: number): Track | null => {
    const content = contentRef.current;
    if (!content) return null;
    const y = clientY - content.getBoundingClientRect().top;
    if (y < 0) return null;
    return lanesRef.current[laneIndexAt(y, heightRef.current, recStartRef.current, notesHeightRef.current)] ?? null;
  }, []);
  const laneList = useCallback((): readonly Track[] => lanesRef.current, []);
  const songAt = useCallback((frame: number) => {
    const s = useStore.getState();
    const order = lanesRef.current;
    const laneIndex = (id: string) => order.findIndex((lane) => lane.id === id);
    return songAtFrame(clipsOfFolder(s.clips, s.activeFolderId), laneIndex, Math.round(s.fps) || 30, frame);
  }, []);

  const contentX = (clientX: number): number => clientX - (contentRef.current?.getBoundingClientRect().left ?? 0);

  // Cue and song drops: each lane is a drop target.
  const [dragging, setDragging] = useState(false);
  useEffect(() => onDragActive(setDragging), []);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  useEffect(() => {
    const content = contentRef.current;
    if (!content) return;
    const offs = lanes.map((lane) => {
      const element = content.querySelector(`[data-lane-id="${CSS.escape(lane.id)}"]`);
      if (!element) return () => undefined;
      return registerDropTarget(element, (x, _y, item) => {
        dropItem(item, lane, contentX(x) / zoomRef.current, () => useStore.getState());
      });
    });
    return () => offs.forEach((off) => off());
  }, [lanes, zoom]);

  // Audio files from the operating system.
  const [fileLane, setFileLane] = useState<string | null>(null);
  const fileDropLane = (event: ReactDragEvent): Track | null => {
    if (!Array.from(event.dataTransfer?.types ?? []).includes('Files')) return null;
    const lane = laneAt(event.clientY);
    return lane && lane.kind === 'audio' && !lane.locked ? lane : null;
  };
  const onDragOver = (event: ReactDragEvent<HTMLDivElement>) => {
    const lane = fileDropLane(event);
    if (lane) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    }
    if ((lane?.id ?? null) !== fileLane) setFileLane(lane?.id ?? null);
  };
  const onDrop = (event: ReactDragEvent<HTMLDivElement>) => {
    const lane = fileDropLane(event);
    setFileLane(null);
    if (!lane) return;
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files);
    void dropAudioFiles(files, lane.id, Math.max(0, contentX(event.clientX) / zoom), () => useStore.getState());
  };

  // Ruler and playhead presses scrub: seek now and once per animation frame while moving.
  const transportRef = useRef(transport);
  transportRef.current = transport;
  const startScrub = useCallback((event: ReactPointerEvent) => {
    if (event.button !== 0 || useStore.getState().ltc.reading) return;
    event.preventDefault();
    event.stopPropagation();
    const seekAt = (clientX: number) => {
      const frame = Math.max(0, Math.round(contentX(clientX) / zoomRef.current));
      transportRef.current?.seek(frame);
    };
    seekAt(event.clientX);
    let request = 0;
    let latest = event.clientX;
    trackPointerDrag(
      (move) => {
        latest = move.clientX;
        if (!request) {
          request = requestAnimationFrame(() => {
            request = 0;
            seekAt(latest);
          });
        }
      },
      (end) => {
        cancelAnimationFrame(request);
        consumeEscape(end);
      },
    );
  }, []);

  // Marquee selection on the lanes' free space.
  const [marquee, setMarquee] = useState<Rect | null>(null);
  const onContentPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    // Clips (and their keyframe editors) handle their own presses, the playhead scrubs.
    if ((event.target as Element).closest('[data-clip-id], .tl-playhead')) return;
    const store = useStore.getState();
    store.setFocusedPanel('clips');
    if (store.selectedKeyframe) store.setSelectedKeyframe(null, null);
    const content = contentRef.current;
    if (!content) return;
    const box = content.getBoundingClientRect();
    const x0 = event.clientX - box.left;
    const y0 = event.clientY - box.top;
    let x1 = x0;
    let y1 = y0;
    let moved = false;
    let request = 0;
    trackPointerDrag(
      (move) => {
        const now = content.getBoundingClientRect();
        x1 = move.clientX - now.left;
        y1 = move.clientY - now.top;
        if (Math.abs(x1 - x0) + Math.abs(y1 - y0) > MOVED_PX) moved = true;
        if (!request) {
          request = requestAnimationFrame(() => {
            request = 0;
            if (moved) setMarquee(normalRect(x0, y0, x1, y1));
          });
        }
      },
      (end, cancelled) => {
        cancelAnimationFrame(request);
        setMarquee(null);
        consumeEscape(end);
        if (cancelled) return;
        const s = useStore.getState();
        if (!moved) {
          s.clearClipSelection();
          return;
        }
        const height = s.trackHeight;
        const bands = lanesRef.current.map((lane, i) => ({ id: lane.id, top: laneTop(i, height, recStartRef.current, notesHeightRef.current), height }));
        const inFolder = clipsOfFolder(s.clips, s.activeFolderId);
        s.setSelectedClipIds(marqueeHits(inFolder, bands, normalRect(x0, y0, x1, y1), s.zoom));
      },
    );
  };

  // The lane menu.
  const onContentMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest('[data-clip-id]')) return;
    const s = useStore.getState();
    const frame = Math.max(0, Math.round(contentX(event.clientX) / s.zoom));
    const under = laneAt(event.clientY);
    const target =
      under && acceptsCueClips(under) && !under.locked
        ? under
        : (lanesRef.current.find((lane) => lane.kind === 'video' && !lane.locked) ?? null);
    const n = s.selectedClipIds.length;
    showContextMenu(event, [
      {
        label: t('timeline.addCueHere', { tc: formatTc(frame, s.fps) }),
        disabled: !target,
        testid: 'tl-menu-add-cue',
        on: () => target && addCueAt(target.id, frame),
      },
      { sep: true },
      { label: t('timeline.copyCount', { n }), disabled: n === 0, testid: 'tl-menu-copy', on: () => runNow('copyClips') },
      { label: t('timeline.cutCount', { n }), disabled: n === 0, testid: 'tl-menu-cut', on: () => runNow('cutClips') },
      {
        label: t('timeline.pasteHere'),
        disabled: !COMMANDS.pasteClips.enabled(s),
        testid: 'tl-menu-paste',
        on: () => runNow('pasteClips'),
      },
      { sep: true },
      { label: t('timeline.selectAll'), testid: 'tl-menu-select-all', on: () => runNow('selectAllClips') },
      {
        label: t('timeline.deleteCount', { n }),
        danger: true,
        disabled: n === 0,
        testid: 'tl-menu-delete',
        on: () => runNow('deleteClips'),
      },
    ]);
  };

  // The timeline's keys.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (handleTimelineKey(event, useStore.getState())) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const laneCount = lanes.length;
  const bodyHeight = laneCount * trackHeight + REC_HEAD_H + notesHeight + SPACER_H;

  // Between the ordinary lanes and the REC lanes: the notes lane, then the REC head row.
  const recGapLabels = (
    <>
      {notesLayout.hasMusic && (
        <NotesLaneLabel height={notesHeight} folded={!notesShown} count={notesLayout.entries.length} onToggle={toggleNotes} />
      )}
      <RecHeadLabel recLaneCount={recLaneCount} />
    </>
  );
  const recGapRows = (
    <>
      {notesLayout.hasMusic && (
        <NotesLane
          layout={notesLayout}
          height={notesHeight}
          folded={!notesShown}
          range={range}
          folderId={folderId}
          zoom={zoom}
          fps={fps}
          songAt={songAt}
        />
      )}
      <RecHeadBar left={labelWidth} />
    </>
  );

  return (
    <div className="timeline" data-testid="timeline">
      <TimelineHead folderName={folder?.name ?? ''} folderId={folderId} hasClipboard={hasClipboard} />
      <div className="timeline-scroll" data-testid="timeline-scroll" ref={scrollRef}>
        <div className="tl-inner" style={{ width: labelWidth + width }}>
          <div className="tl-ruler-row">
            <div className="tl-corner" style={{ width: labelWidth }} />
            <Ruler zoom={zoom} fps={fps} range={range} frames={frames} width={width} onPress={startScrub} />
          </div>
          <div className="tl-body" style={{ height: bodyHeight }}>
            <div className="tl-labels" style={{ width: labelWidth }}>
              {lanes.map((lane, i) => (
                <Fragment key={lane.id}>
                  {i === recStart && recGapLabels}
                  <TrackLabel track={lane} height={trackHeight} />
                </Fragment>
              ))}
              {recStart === lanes.length && recGapLabels}
            </div>
            <div
              className={`tl-content${scissorMode ? ' scissor' : ''}${dragging ? ' dragging' : ''}`}
              data-testid="timeline-content"
              ref={contentRef}
              style={{ width, height: bodyHeight }}
              onPointerDown={onContentPointerDown}
              onContextMenu={onContentMenu}
              onDragOver={onDragOver}
              onDragLeave={() => setFileLane(null)}
              onDrop={onDrop}
            >
              {lanes.map((lane, i) => (
                <Fragment key={lane.id}>
                  {i === recStart && recGapRows}
                  <TimelineLane
                    track={lane}
                    folderId={folderId}
                    clips={byLane.get(lane.id) ?? EMPTY_CLIPS}
                    cues={cues}
                    zoom={zoom}
                    height={trackHeight}
                    range={range}
                    lean={lean}
                    selectedClipId={selectedClipId}
                    selected={selectedSet}
                    scissorMode={scissorMode}
                    fps={fps}
                    running={lane.kind === 'audio' ? running : false}
                    playingFolderId={lane.kind === 'audio' ? playingFolderId : null}
                    dragging={dragging}
                    fileOver={fileLane === lane.id}
                    laneAt={laneAt}
                    lanes={laneList}
                  />
                </Fragment>
              ))}
              {recStart === lanes.length && recGapRows}
              {folder && (
                <Playhead
                  folderId={folderId}
                  zoom={zoom}
                  fps={fps}
                  labelWidth={labelWidth}
                  follow={follow}
                  scrollRef={scrollRef}
                  onPress={startScrub}
                />
              )}
              {marquee && (
                <div
                  className="tl-marquee"
                  data-testid="timeline-marquee"
                  style={{
                    left: marquee.left,
                    top: marquee.top,
                    width: marquee.right - marquee.left,
                    height: marquee.bottom - marquee.top,
                  }}
                />
              )}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

/** An Escape that ended a gesture is used up: the key handlers must not also act on it. */
function consumeEscape(event: Event): void {
  if (event.type === 'keydown') event.preventDefault();
}

/** "Add cue here": a new cue placed on the lane, selected with its clip. */
function addCueAt(laneId: string, frame: number): void {
  const store = useStore.getState();
  const cueId = store.addCue();
  const clipId = useStore.getState().placeClip(cueId, laneId, frame);
  // Selecting the clip selects its cue too.
  if (clipId) useStore.getState().selectClip(clipId);
}

function TimelineHead({ folderName, folderId, hasClipboard }: { folderName: string; folderId: string; hasClipboard: boolean }) {
  const t = useT();
  const selected = useStore((s) => s.selectedClipIds);
  const clips = useStore((s) => s.clips);
  const cueCount = useStore((s) => activeFolderOf(s)?.children.length ?? 0);
  const zoom = useStore((s) => s.zoom);
  const store = (): Store => useStore.getState();
  const chosen = selected.map((id) => clips[id]).filter((c): c is Clip => !!c);
  const cueClips = chosen.filter((c) => !c.isMusic);
  const anyMusic = chosen.some((c) => c.isMusic);
  const allHidden = cueClips.length > 0 && cueClips.every((c) => c.hidden === true);
  const clipCount = folderId ? clipsOfFolder(clips, folderId).length : 0;
  const stats = t('timeline.stats', { cues: cueCount, clips: clipCount, zoom: zoom.toFixed(2) });
  return (
    <div className="tl-head" data-testid="timeline-head">
      <span className="tl-heading" title={`${t('timeline.heading')} ${folderName}`}>
        {t('timeline.heading')} {folderName}
      </span>
      <button type="button" data-testid="tl-add-video" title={t('timeline.addVideoTrack')} onClick={() => store().addTrack('video')}>
        {t('timeline.addVideoTrackShort')}
      </button>
      <button type="button" data-testid="tl-add-audio" title={t('timeline.addAudioTrack')} onClick={() => store().addTrack('audio')}>
        {t('timeline.addAudioTrackShort')}
      </button>
      {selected.length > 0 && (
        <span className="tl-tools" data-testid="tl-tools">
          <span className="tl-sel-count">{t('timeline.selectedCount', { n: selected.length })}</span>
          <button type="button" title={t('timeline.copyShortcut')} onClick={() => store().copySelectedClips(false)}>
            {t('timeline.copy')}
          </button>
          <button type="button" title={t('timeline.cutShortcut')} onClick={() => store().copySelectedClips(true)}>
            {t('timeline.cut')}
          </button>
          <button
            type="button"
            title={t('timeline.pasteShortcut')}
            disabled={!hasClipboard}
            onClick={() => runNow('pasteClips')}
          >
            {t('timeline.paste')}
          </button>
          <button type="button" className="danger" title={t('timeline.deleteShortcut')} onClick={() => store().deleteSelectedClips()}>
            {t('timeline.delete')}
          </button>
          {cueClips.length > 0 && (
            <button
              type="button"
              className={allHidden ? 'on' : ''}
              title={t('timeline.hideSelHint')}
              onClick={() => store().toggleClipsHidden(cueClips.map((c) => c.id))}
            >
              {allHidden ? t('timeline.showSel') : t('timeline.hideSel')}
            </button>
          )}
          {!anyMusic && (
            <>
              <input
                type="color"
                title={t('timeline.colour')}
                aria-label={t('timeline.recolorSelected')}
                value={toHexColor(chosen[0]?.color)}
                onChange={(e) => store().recolorSelectedClips(e.target.value)}
              />
              <button type="button" title={t('timeline.clearShortcut')} onClick={() => store().clearClipSelection()}>
                {t('timeline.clear')}
              </button>
            </>
          )}
        </span>
      )}
      <span className="tl-stats" data-testid="tl-stats" title={stats}>
        {stats}
      </span>
    </div>
  );
}

/** The colour picker shows a "#rrggbb" text; anything else shows as the default blue. */
function toHexColor(color: string | undefined): string {
  return color && /^#[0-9a-f]{6}$/i.test(color) ? color : '#5b9bff';
}
