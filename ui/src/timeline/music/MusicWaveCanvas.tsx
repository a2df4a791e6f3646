// The waveform of a library song inside its music clip, drawn on a canvas over the part of the
// clip near the view only. The song's overview serves while it is fine enough for the zoom; past
// that the visible range is read in detail, 40 ms after the last change.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { cachedWaveOverview, waveDetail, waveOverview, type WaveOverview } from '../../music/waveCache';
import type { Song } from '../../model/types';
import { subscribeViewScroll } from '../laneShared';
import {
  detailMatches,
  detailRange,
  deviceColumns,
  overviewSuffices,
  rgbOf,
  tint,
  waveColumns,
  waveWindow,
  windowMoved,
  type DetailRead,
  type WaveWindow,
} from './wave';

/** Waits this long after the last change before a detail read, so scrolling and zooming settle. */
const DETAIL_DELAY_MS = 40;

export interface MusicWaveCanvasProps {
  song: Song;
  /** Seconds of the song before the clip's first frame. */
  offset: number;
  /** The clip's own idea of the song's length, used when the library has none. */
  audioDuration: number | null;
  peaks: readonly number[] | null;
  /** Clip width in pixels. */
  width: number;
  /** Clip left in content pixels: a moved clip takes a new window. */
  left: number;
  height: number;
  zoom: number;
  fps: number;
}

const ratioNow = (): number => (typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);

export function MusicWaveCanvas(props: MusicWaveCanvasProps) {
  const { song, offset, audioDuration, peaks, width, left, height, zoom, fps } = props;
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [win, setWin] = useState<WaveWindow | null>(null);
  const [ratio, setRatio] = useState(ratioNow);
  const [overview, setOverview] = useState<WaveOverview | null>(() => cachedWaveOverview(song));
  const [detail, setDetail] = useState<DetailRead | null>(null);

  // The window: measured once per animation frame on scroll and resize, and when the clip moves
  // or changes width; replaced only when it moved far enough.
  useLayoutEffect(() => {
    let request = 0;
    const measure = () => {
      request = 0;
      const el = box.current;
      if (!el) return;
      const area = el.closest('.timeline-scroll');
      const clip = el.getBoundingClientRect();
      const view = area ? area.getBoundingClientRect() : { left: 0, right: window.innerWidth, width: window.innerWidth };
      const next = waveWindow(view.left, view.right, clip.left, width, view.width);
      setWin((current) => (windowMoved(current, next) ? next : current));
      setRatio(ratioNow());
    };
    const later = () => {
      if (!request) request = requestAnimationFrame(measure);
    };
    measure();
    const stop = subscribeViewScroll(later);
    window.addEventListener('resize', later);
    return () => {
      stop();
      window.removeEventListener('resize', later);
      if (request) cancelAnimationFrame(request);
    };
  }, [width, left]);

  // The overview: from the cache at once, else when its fetch ends.
  useEffect(() => {
    let live = true;
    const cached = cachedWaveOverview(song);
    setOverview(cached);
    if (!cached) {
      void waveOverview(song).then((result) => {
        if (live && result) setOverview(result);
      });
    }
    return () => {
      live = false;
    };
  }, [song.id, song.dataUrl, song.duration]);

  const pixelsPerSecond = zoom * fps;
  const pixels = win ? win.x1 - win.x0 : 0;
  const columns = deviceColumns(pixels, ratio);
  const fineEnough = !win || pixels <= 0 || overviewSuffices(pixels, pixelsPerSecond, columns);
  const wanted: [number, number] = win ? detailRange(offset, win, pixelsPerSecond) : [0, 0];

  // The detail read, when the overview is too coarse. A read still out when anything changes is
  // dropped, so only the last one lands.
  useEffect(() => {
    if (fineEnough) {
      setDetail(null);
      return;
    }
    let live = true;
    const [t0, t1] = wanted;
    const timer = setTimeout(() => {
      void waveDetail(song, t0, t1, columns).then((bytes) => {
        if (live && bytes) setDetail({ t0, t1, columns, bytes });
      });
    }, DETAIL_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [fineEnough, wanted[0], wanted[1], columns, song.id, song.dataUrl]);

  const rows = Math.max(1, Math.round(height * ratio));
  const duration = song.duration > 0 ? song.duration : audioDuration !== null && audioDuration > 0 ? audioDuration : null;

  useLayoutEffect(() => {
    const el = canvas.current;
    if (!el || !win || pixels <= 0) return;
    if (el.width !== columns) el.width = columns;
    if (el.height !== rows) el.height = rows;
    const g = el.getContext('2d');
    if (!g) return;
    g.clearRect(0, 0, columns, rows);
    const rgb = rgbOf(getComputedStyle(el).color);
    const mid = rows / 2;
    g.fillStyle = `rgba(${tint(rgb, 0.55)}, 0.16)`;
    g.fillRect(0, Math.floor(mid), columns, 1);
    const values = waveColumns({
      offset,
      x0: win.x0,
      columns,
      pixelsPerSecond,
      ratio,
      duration,
      detail,
      wanted,
      overview,
      peaks,
    });
    const scale = 0.46 * rows;
    g.fillStyle = `rgba(${tint(rgb, 0.35)}, 0.78)`;
    for (let j = 0; j < columns; j += 1) {
      const lo = values[j * 3];
      const hi = values[j * 3 + 1];
      if (Number.isNaN(lo)) continue;
      const top = mid - hi * scale;
      g.fillRect(j, top, 1, Math.max(1, (hi - lo) * scale));
    }
    g.fillStyle = `rgba(${tint(rgb, 0.78)}, 0.95)`;
    for (let j = 0; j < columns; j += 1) {
      const lo = values[j * 3];
      if (Number.isNaN(lo)) continue;
      const hi = values[j * 3 + 1];
      const q = Math.min(1.25 * values[j * 3 + 2], Math.max(Math.abs(lo), Math.abs(hi)));
      if (q > 0.004) g.fillRect(j, mid - q * scale, 1, Math.max(1, 2 * q * scale));
    }
  });

  return (
    <div ref={box} className="music-wave" style={{ height }} data-testid="music-wave">
      {win && pixels > 0 && (
        <canvas
          ref={canvas}
          className="music-wave-canvas"
          data-testid="music-wave-canvas"
          data-source={!fineEnough && detailMatches(detail, wanted, columns) ? 'detail' : overview ? 'overview' : 'peaks'}
          style={{ left: win.x0, width: pixels, height }}
        />
      )}
    </div>
  );
}
