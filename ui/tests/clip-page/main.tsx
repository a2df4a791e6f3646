// A page of bare lanes holding the active folder's clips as `TimelineClip`s, for the browser
// test of clip gestures. The lanes start at a fixed point of the page so the test can aim at
// frames: frame f of a lane lies at x = LEFT + f × zoom. The store is `window.__store`; Ctrl+Z
// undoes, standing in for the window's shortcuts.
import '../../src/styles/main.css';
import { useCallback, useEffect, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import type { Track } from '../../src/model/types';
import { ContextMenuHost } from '../../src/pointer';
import { installEditCloser, useStore } from '../../src/store';
import { TimelineClip } from '../../src/timeline/clip';

const LEFT = 100;
const TOP = 60;

declare global {
  interface Window {
    __store: typeof useStore;
    __layout: { left: number; top: number };
  }
}

function Lanes() {
  const folder = useStore((s) => s.folders.find((f) => f.id === s.activeFolderId));
  const clips = useStore((s) => s.clips);
  const cues = useStore((s) => s.cues);
  const zoom = useStore((s) => s.zoom);
  const trackHeight = useStore((s) => s.trackHeight);
  const fps = useStore((s) => Math.round(s.fps));
  const selectedClipId = useStore((s) => s.selectedClipId);
  const selectedClipIds = useStore((s) => s.selectedClipIds);
  const scissorMode = useStore((s) => s.scissorMode);
  const running = useStore((s) => s.running);
  const playingFolderId = useStore((s) => s.playingFolderId);
  const tracks = folder?.tracks ?? [];
  const tracksRef = useRef<readonly Track[]>(tracks);
  tracksRef.current = tracks;

  const lanes = useCallback(() => tracksRef.current, []);
  const laneAt = useCallback((clientY: number) => {
    const height = useStore.getState().trackHeight;
    const index = Math.floor((clientY - TOP) / height);
    return tracksRef.current[index] ?? null;
  }, []);

  return (
    <div className="timeline-scroll" style={{ position: 'absolute', left: LEFT, top: TOP, right: 0 }}>
      {tracks.map((track) => (
        <div
          key={track.id}
          data-testid={`lane-${track.name}`}
          style={{ position: 'relative', height: trackHeight, borderBottom: '1px solid #333' }}
        >
          {Object.values(clips)
            .filter((clip) => clip.folderId === folder?.id && clip.track === track.id)
            .map((clip) => (
              <TimelineClip
                key={clip.id}
                clip={clip}
                cue={clip.cueId ? (cues[clip.cueId] ?? null) : null}
                selected={selectedClipId === clip.id}
                multiSelected={selectedClipIds.includes(clip.id)}
                fps={fps}
                running={track.kind === 'audio' ? running : false}
                playingFolderId={track.kind === 'audio' ? playingFolderId : null}
                scissorMode={scissorMode}
                stick={false}
                laneKind={track.kind}
                laneLocked={track.locked}
                zoom={zoom}
                laneHeight={trackHeight}
                dragging={false}
                laneAt={laneAt}
                lanes={lanes}
              />
            ))}
        </div>
      ))}
    </div>
  );
}

function Page() {
  useEffect(() => {
    installEditCloser();
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'z' && !event.defaultPrevented) {
        event.preventDefault();
        useStore.getState().undo();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <>
      <Lanes />
      <ContextMenuHost />
    </>
  );
}

window.__store = useStore;
window.__layout = { left: LEFT, top: TOP };
createRoot(document.getElementById('root')!).render(<Page />);
