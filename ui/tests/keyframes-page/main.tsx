// A page holding one keyframe editor over the real store, for the browser test: a Float clip on
// a lane 40 px high and 404 px wide under the main window's style sheet, the context menu host,
// and `window.__kf` to seed the clip, change the value spec and read the store.
import '../../src/styles/main.css';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { makeClip } from '../../src/model/constructors';
import type { Keyframe } from '../../src/model/types';
import { ContextMenuHost } from '../../src/pointer';
import { useStore } from '../../src/store';
import { KeyframeEditor, type KeyframeValueSpec } from '../../src/timeline/keyframes';

interface Seed {
  keyframes?: Keyframe[];
  spec?: KeyframeValueSpec;
  selected?: boolean;
}

interface PageHandle {
  store: typeof useStore;
  clipId: string;
  seed: (seed: Seed) => void;
  clipPresses: number;
}

declare global {
  interface Window {
    __kf: PageHandle;
  }
}

const WIDTH = 404;
const LANE_HEIGHT = 40;
const UNIT_SPEC: KeyframeValueSpec = { kind: 'float', min: 0, max: 1, def: 0.5 };

const clip = makeClip('cue1', 'lane1', 0, 100, '#3a7bd5', 'Opacity');
useStore.setState({ clips: { [clip.id]: clip } });

function Page() {
  const [spec, setSpec] = useState<KeyframeValueSpec>(UNIT_SPEC);
  const current = useStore((state) => state.clips[clip.id]);

  useEffect(() => {
    window.__kf = {
      store: useStore,
      clipId: clip.id,
      clipPresses: 0,
      seed: ({ keyframes = [], spec: next = UNIT_SPEC, selected = true }) => {
        useStore.setState({
          clips: { [clip.id]: { ...useStore.getState().clips[clip.id], keyframes } },
          selectedClipId: selected ? clip.id : null,
          selectedClipIds: selected ? [clip.id] : [],
          selectedKeyframe: null,
          selectedKeyframeIdx: null,
          keyframeClipboard: null,
          _history: [],
          _future: [],
        });
        setSpec(next);
      },
    };
  }, []);

  return (
    <>
      <div
        data-testid="clip"
        style={{ position: 'absolute', left: 100, top: 100, width: WIDTH, height: LANE_HEIGHT, background: '#20242c' }}
      >
        {current && (
          <KeyframeEditor
            clip={current}
            width={WIDTH}
            laneHeight={LANE_HEIGHT}
            color="#3a7bd5"
            spec={spec}
            onClipPress={() => {
              window.__kf.clipPresses += 1;
            }}
          />
        )}
      </div>
      <ContextMenuHost />
    </>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
