import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resolveDialog, subscribeDialogs, type Dialog } from '../dialogs/queue';
import { t } from '../i18n';
import { freshStore, store } from '../store/testKit';
import { askCleanDuplicates } from './RecHead';

const L1C1 = '/composition/layers/1/clips/1/connect';

describe('Clean duplicates from the REC bar', () => {
  let shown: Dialog[] = [];
  let stop = () => {};
  let track = '';
  beforeEach(() => {
    freshStore();
    track = store().folders.find((f) => f.id === store().activeFolderId)!.tracks[0].id;
    stop = subscribeDialogs((dialogs) => {
      shown = dialogs;
    });
  });
  afterEach(() => {
    for (const d of shown) resolveDialog(d.id, 'cancel');
    stop();
  });

  it('with nothing to clean shows information only and leaves the show and history alone', async () => {
    const cueId = store().addCue({ oscAddress: L1C1 });
    store().placeClip(cueId, track, 100);
    store().placeClip(cueId, track, 200);
    const { clips, cues } = store();
    const history = store()._history.length;

    const done = askCleanDuplicates();
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ kind: 'info', message: t('midirec.cleanNone') });
    resolveDialog(shown[0].id, 'ok');
    expect(await done).toBe(false);
    expect(store().clips).toBe(clips);
    expect(store().cues).toBe(cues);
    expect(store()._history.length).toBe(history);
  });

  it('clips at frames 100 and 101 of one cue: confirming removes the second, one undo brings it back', async () => {
    const cueId = store().addCue({ oscAddress: L1C1 });
    const first = store().placeClip(cueId, track, 100)!;
    const second = store().placeClip(cueId, track, 101)!;

    const done = askCleanDuplicates();
    expect(shown[0]).toMatchObject({ kind: 'warn', message: t('midirec.cleanAsk', { n: 1 }) });
    expect(shown[0].buttons[0].label).toBe(t('midirec.cleanGo', { n: 1 }));
    resolveDialog(shown[0].id, 'yes');
    expect(await done).toBe(true);
    expect(Object.keys(store().clips)).toEqual([first]);

    store().undo();
    expect(Object.keys(store().clips).sort()).toEqual([first, second].sort());
  });
});
