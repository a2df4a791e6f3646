import { beforeEach, describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import type { DialogOptions, UnsavedChoice } from '../dialogs/queue';
import { memoryStorage, recordingHost, type RecordingHost } from '../session/testHost';
import { getEditSeq } from '../store/history';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { createFileOps, readRecent, RECENT_KEY, type FileOpsController } from './fileOps';

interface Asked {
  type: 'dialog' | 'alert' | 'unsaved' | 'confirm';
  title: string;
  message: string;
  buttons?: DialogOptions['buttons'];
  kind?: string;
}

let host: RecordingHost;
let asked: Asked[];
let answers: string[];
let storage: ReturnType<typeof memoryStorage>;
let sessionPath: string | null;
let discarded: boolean;
let closed: number;
let files: Map<string, string>;

function deferred() {
  let resolve: (value: unknown) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise((ok, no) => {
    resolve = ok;
    reject = no;
  });
  return { promise, resolve, reject };
}

function makeOps(options: { backEnd?: boolean } = {}): FileOpsController {
  const attached = options.backEnd ?? true;
  const bridge = createBridge({ findHost: () => (attached ? host : null), sleep: async () => {} });
  const next = (): string => answers.shift() ?? 'cancel';
  return createFileOps({
    backend: bridge,
    store: useStore,
    session: {
      getSessionPath: () => sessionPath,
      setSessionPath: (path) => void (sessionPath = path),
      markDiscarded: () => void (discarded = true),
      flushSession: async () => void host.calls.push({ cmd: '(flush)', at: 0 }),
    },
    dialogs: {
      showDialog: async (options) => {
        asked.push({ type: 'dialog', title: options.title ?? '', message: options.message ?? '', buttons: options.buttons });
        return next();
      },
      showAlert: async (title, message, kind) => {
        asked.push({ type: 'alert', title, message, kind });
        return 'ok';
      },
      askUnsaved: async (consequence, name) => {
        asked.push({ type: 'unsaved', title: name, message: consequence });
        return next() as UnsavedChoice;
      },
      askConfirm: async (title, message) => {
        asked.push({ type: 'confirm', title, message });
        return next() === 'yes';
      },
    },
    pageDialogs: {
      save: () => Promise.reject('no page dialog'),
      open: () => Promise.reject('no page dialog'),
    },
    browser: { download: () => {}, pick: async () => null },
    storage,
    resolveAudioUrls: async () => ({ urls: {}, missing: [] }),
    editSeq: getEditSeq,
    hasPageHost: () => false,
    closeWindow: () => void (closed += 1),
    blurFocused: () => {},
    yieldToPaint: () => Promise.resolve(),
  });
}

const cmds = () => host.calls.map((c) => c.cmd);
const saved = () => host.calls.filter((c) => c.cmd === 'save_project_file').map((c) => c.args as { path: string; light: string });

function savedShow(name: string): string {
  return JSON.stringify({ ...store().exportProject(), projectName: name });
}

beforeEach(() => {
  freshStore();
  asked = [];
  answers = [];
  storage = memoryStorage();
  sessionPath = null;
  discarded = false;
  closed = 0;
  files = new Map();
  host = recordingHost({
    save_project_file: (args) => {
      const { path, light } = args as { path: string; light: string };
      files.set(path, light);
      return { bytes: light.length, missing: [] };
    },
    read_project_file: (args) => {
      const text = files.get((args as { path: string }).path);
      if (text === undefined) throw 'read failed: No such file or directory';
      return text;
    },
    confirm_quit: () => null,
  });
});

describe('the gate', () => {
  it('refuses a second operation while one runs, and frees itself however the first ends', async () => {
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    const pending = deferred();
    host.answers.save_project_file = () => pending.promise;

    const first = ops.save();
    expect(ops.getState().busy).toBe(true);
    expect(await ops.save()).toBe(false);
    expect(await ops.newFile()).toBe(false);

    pending.reject('write failed: disk full');
    answers.push('no');
    expect(await first).toBe(false);
    expect(ops.getState().busy).toBe(false);
    expect(saved()).toHaveLength(1);
  });

  it('acknowledges a quit request at once even while another operation holds the gate', async () => {
    const ops = makeOps();
    const pending = deferred();
    host.answers.open_dialog = () => pending.promise;
    const opening = ops.openFile();
    expect(await ops.requestQuit()).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(cmds()).toContain('quit_ack');
    expect(cmds()).not.toContain('confirm_quit');
    pending.resolve('');
    expect(await opening).toBe(false);
  });
});

describe('Save As', () => {
  it.each([
    { answer: '/shows/Gig', path: '/shows/Gig.orvl', name: 'Gig' },
    { answer: '/shows/Gig.orvl', path: '/shows/Gig.orvl', name: 'Gig' },
    { answer: '/shows/Gig.JSON', path: '/shows/Gig.JSON', name: 'Gig' },
    { answer: 'C:\\shows\\Gig.OrVl', path: 'C:\\shows\\Gig.OrVl', name: 'Gig' },
    { answer: '/shows/gig.v2', path: '/shows/gig.v2.orvl', name: 'gig.v2' },
  ])('the answer $answer is saved as $path', async ({ answer, path, name }) => {
    host.answers.save_dialog = () => answer;
    const ops = makeOps();
    expect(await ops.saveAs()).toBe(true);
    expect(saved().map((s) => s.path)).toEqual([path]);
    expect(JSON.parse(saved()[0].light).projectName).toBe(name);
    expect(store().projectName).toBe(name);
    expect(ops.getState().currentPath).toBe(path);
    expect(sessionPath).toBe(path);
    expect(ops.getState().recentFiles[0]).toBe(path);
    expect(host.calls.find((c) => c.cmd === 'reveal_in_finder')?.args).toEqual({ path });
  });

  it('offers a file name without the characters file systems refuse, and a cancel saves nothing', async () => {
    useStore.setState({ projectName: 'Tour: A/B *live* "2025" <x>|y?' });
    host.answers.save_dialog = () => '';
    const ops = makeOps();
    expect(await ops.saveAs()).toBe(false);
    expect(host.calls.find((c) => c.cmd === 'save_dialog')?.args).toEqual({
      defaultName: 'Tour- A-B -live- -2025- -x-y-.orvl',
      folder: null,
    });
    expect(saved()).toHaveLength(0);
  });

  // Save As opened in the process's working folder.
  it.each([
    { what: "the show's folder", current: '/shows/tour/Gig.orvl', recent: ['/old/Other.orvl'], folder: '/shows/tour' },
    { what: 'the folder of the file used last', current: null, recent: ['C:\\shows\\Gig.orvl'], folder: 'C:\\shows' },
    { what: 'a file at the top', current: '/Gig.orvl', recent: [], folder: '/' },
    { what: 'no wish (the back end takes Documents)', current: null, recent: [], folder: null },
  ])('opens in $what', async ({ current, recent, folder }) => {
    storage.setItem(RECENT_KEY, JSON.stringify(recent));
    host.answers.save_dialog = () => '';
    const ops = makeOps();
    if (current) ops.adoptRestoredPath(current);
    expect(await ops.saveAs()).toBe(false);
    expect(host.calls.find((c) => c.cmd === 'save_dialog')?.args).toMatchObject({ folder });
  });

  it('names both failures when neither the back end nor the page can show the dialog', async () => {
    host.answers.save_dialog = () => {
      throw 'dialog failed: no display';
    };
    const ops = makeOps();
    expect(await ops.saveAs()).toBe(false);
    expect(asked).toHaveLength(1);
    expect(asked[0].type).toBe('alert');
    expect(asked[0].message.split('\n')).toEqual([
      'Application dialog: dialog failed: no display',
      'Page dialog: no page dialog',
    ]);
  });
});

describe('saving', () => {
  it('an edit made while the save is under way leaves the show unsaved and says so', async () => {
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    useStore.setState({ showOscMonitor: true });
    store().addFolder('B');
    const pending = deferred();
    host.answers.save_project_file = () => pending.promise;

    const saving = ops.save();
    await new Promise((resolve) => setTimeout(resolve, 0));
    store().addFolder('C');
    pending.resolve({ bytes: 10, missing: [] });
    expect(await saving).toBe(true);

    expect(store().dirty).toBe(true);
    expect(ops.windowTitle()).toBe('• a — Orvalis');
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(store().oscLog[0]).toMatchObject({ dir: '·', msg: expect.stringMatching(/newer changes/) });
    const written = JSON.parse(saved()[0].light);
    expect(written.folders.map((f: { name: string }) => f.name)).toEqual(['Main', 'B']);
  });

  it('a save without edits meanwhile leaves the show clean', async () => {
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    store().addFolder('B');
    expect(ops.windowTitle()).toBe(`• ${store().projectName} — Orvalis`);
    expect(await ops.save()).toBe(true);
    expect(store().dirty).toBe(false);
    expect(ops.windowTitle()).toBe('a — Orvalis');
  });

  it('a failed save keeps the path and the changes and offers Save As', async () => {
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    store().addFolder('B');
    host.answers.save_project_file = () => {
      throw 'folder does not exist: /shows';
    };
    answers.push('no');
    expect(await ops.save()).toBe(false);
    expect(asked.map((a) => a.type)).toEqual(['alert', 'confirm']);
    expect(asked[0].message).toContain('/shows/a.orvl');
    expect(asked[0].message).toContain('folder does not exist: /shows');
    expect(store().dirty).toBe(true);
    expect(ops.getState().currentPath).toBe('/shows/a.orvl');
  });

  it('warns when the back end had no audio for some songs', async () => {
    host.answers.save_project_file = () => ({ bytes: 10, missing: ['a1', 'a2'] });
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    expect(await ops.save()).toBe(true);
    expect(asked).toMatchObject([{ type: 'alert', kind: 'warn' }]);
    expect(asked[0].message).toContain('2');
  });
});

describe('recent files', () => {
  it('keeps at most 12, newest first, and moves a reopened one to the front', async () => {
    for (let i = 1; i <= 14; i += 1) files.set(`/shows/${i}.orvl`, savedShow(`Show ${i}`));
    const ops = makeOps();
    for (let i = 1; i <= 14; i += 1) expect(await ops.openRecentPath(`/shows/${i}.orvl`)).toBe(true);
    const expected = Array.from({ length: 12 }, (_, i) => `/shows/${14 - i}.orvl`);
    expect(ops.getState().recentFiles).toEqual(expected);
    expect(JSON.parse(storage.getItem(RECENT_KEY)!)).toEqual(expected);

    expect(await ops.openRecentPath('/shows/5.orvl')).toBe(true);
    expect(ops.getState().recentFiles[0]).toBe('/shows/5.orvl');
    expect(ops.getState().recentFiles).toHaveLength(12);
    expect(store().projectName).toBe('5');
    expect(makeOps().getState().recentFiles).toEqual(ops.getState().recentFiles);
  });

  it.each([
    { stored: null, list: [] },
    { stored: 'not json', list: [] },
    { stored: '{"a":1}', list: [] },
    { stored: '["/a.orvl", 3, "", "/b.orvl", "/a.orvl"]', list: ['/a.orvl', '/b.orvl'] },
    { stored: JSON.stringify(Array.from({ length: 20 }, (_, i) => `/${i}.orvl`)), list: Array.from({ length: 12 }, (_, i) => `/${i}.orvl`) },
  ])('a stored list $stored reads as $list', ({ stored, list }) => {
    if (stored !== null) storage.setItem(RECENT_KEY, stored);
    expect(readRecent(storage)).toEqual(list);
  });
});

describe('opening', () => {
  beforeEach(() => {
    storage.setItem(RECENT_KEY, JSON.stringify(['/shows/gone.orvl', '/shows/kept.orvl']));
  });

  it('a file that cannot be read is reported and leaves the recent list', async () => {
    const ops = makeOps();
    const before = store().folders;
    expect(await ops.openRecentPath('/shows/gone.orvl')).toBe(false);
    expect(asked).toHaveLength(1);
    expect(asked[0].message).toBe('/shows/gone.orvl\n\nread failed: No such file or directory');
    expect(ops.getState().recentFiles).toEqual(['/shows/kept.orvl']);
    expect(store().folders).toBe(before);
  });

  it('a quiet open (a restored session) that fails shows nothing, keeps the recent list and tells why', async () => {
    const ops = makeOps();
    const reasons: string[] = [];
    expect(await ops.restoreOpen('/shows/gone.orvl', (why) => reasons.push(why))).toBe(false);
    expect(asked).toEqual([]);
    expect(reasons).toEqual(['Could not open the file: read failed: No such file or directory']);
    files.set('/shows/other.orvl', '{"__format":"other"}');
    expect(await ops.restoreOpen('/shows/other.orvl', (why) => reasons.push(why))).toBe(false);
    expect(reasons[1]).toMatch(/^Not a valid project file: /);
    expect(ops.getState().recentFiles).toEqual(['/shows/gone.orvl', '/shows/kept.orvl']);
  });

  it.each([
    { name: 'damaged JSON', text: '{"__format":', title: 'Damaged file' },
    { name: 'not a project', text: '{"__format":"other"}', title: 'Not a valid project file' },
  ])('$name is refused with its own dialog and the open show stays', async ({ text, title }) => {
    files.set('/shows/bad.orvl', text);
    const ops = makeOps();
    const before = store().folders;
    expect(await ops.openRecentPath('/shows/bad.orvl')).toBe(false);
    expect(asked.map((a) => a.title)).toEqual([title]);
    expect(store().folders).toBe(before);
    expect(ops.getState().currentPath).toBeNull();
  });

  // The back end's reader refuses a damaged file while it reads it; read as a failure to read,
  // the operator was told the file could not be opened and it dropped out of Open Recent.
  it.each([
    { refusal: 'read failed: not a project file: it does not begin with "{"' },
    { refusal: 'read failed: not a project file: a bracket that closes nothing at byte 17' },
    { refusal: 'read failed: not a project file: it ends inside an object or array at byte 4096' },
  ])('regression: the reader refusing $refusal shows the damaged-file dialog and keeps the file in Open Recent', async ({ refusal }) => {
    host.answers.read_project_file = () => {
      throw refusal;
    };
    const ops = makeOps();
    const before = store().folders;
    expect(await ops.openRecentPath('/shows/gone.orvl')).toBe(false);
    expect(asked).toEqual([
      {
        type: 'alert',
        title: 'Damaged file',
        message: `The file /shows/gone.orvl is damaged and cannot be read as a project:\n${refusal}`,
        kind: 'error',
      },
    ]);
    expect(ops.getState().recentFiles).toEqual(['/shows/gone.orvl', '/shows/kept.orvl']);
    expect(store().folders).toBe(before);

    // A quiet open (a restored session) shows nothing for it either, and tells why.
    asked = [];
    const reasons: string[] = [];
    expect(await ops.restoreOpen('/shows/gone.orvl', (why) => reasons.push(why))).toBe(false);
    expect(asked).toEqual([]);
    expect(reasons).toEqual([`Damaged file: ${refusal}`]);
  });

  // The reader refuses JSON of another shape than a show's (a list, a lone value, nesting past
  // its limit) without handing the text over; the operator was told "Damaged file" for a file
  // that was never a show, where the page's own check of such a text says "Not a valid project file".
  it.each([
    { refusal: 'read failed: not a valid project file: it is an array, not an object' },
    { refusal: 'read failed: not a valid project file: nested deeper than 128 levels at byte 4100' },
  ])('regression: the reader refusing $refusal shows "Not a valid project file", not "Damaged file"', async ({ refusal }) => {
    host.answers.read_project_file = () => {
      throw refusal;
    };
    const ops = makeOps();
    const before = store().folders;
    expect(await ops.openRecentPath('/shows/kept.orvl')).toBe(false);
    expect(asked).toEqual([
      { type: 'alert', title: 'Not a valid project file', message: `/shows/kept.orvl\n\n${refusal}`, kind: 'error' },
    ]);
    expect(store().folders).toBe(before);
    expect(ops.getState().recentFiles).toEqual(['/shows/gone.orvl', '/shows/kept.orvl']);
    asked = [];
    expect(await ops.restoreOpen('/shows/kept.orvl')).toBe(false);
    expect(asked).toEqual([]);
  });

  it('asks first when the open show has unsaved changes', async () => {
    files.set('/shows/kept.orvl', savedShow('Kept'));
    const ops = makeOps();
    store().addFolder('B');
    answers.push('cancel');
    expect(await ops.openRecentPath('/shows/kept.orvl')).toBe(false);
    expect(asked.map((a) => a.type)).toEqual(['unsaved']);
    expect(store().folders).toHaveLength(2);

    answers.push('discard');
    expect(await ops.openRecentPath('/shows/kept.orvl')).toBe(true);
    expect(store().projectName).toBe('kept');
    expect(store().dirty).toBe(false);
    expect(sessionPath).toBe('/shows/kept.orvl');
  });
});

describe('new show', () => {
  it('replaces the show only after the unsaved-changes question allows it', async () => {
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    store().addFolder('B');
    answers.push('cancel');
    expect(await ops.newFile()).toBe(false);
    expect(store().folders).toHaveLength(2);
    answers.push('discard');
    expect(await ops.newFile()).toBe(true);
    expect(store().folders).toHaveLength(1);
    expect(ops.getState().currentPath).toBeNull();
    expect(sessionPath).toBeNull();
  });
});

describe('quit', () => {
  const cases: Array<{
    name: string;
    dirty: boolean;
    answers: string[];
    result: boolean;
    quits: boolean;
    discarded?: boolean;
    saveFails?: boolean;
    editWhileSaving?: boolean;
  }> = [
    { name: 'a clean show, confirmed', dirty: false, answers: ['yes'], result: true, quits: true },
    { name: 'a clean show, declined', dirty: false, answers: ['no'], result: false, quits: false },
    { name: 'unsaved, cancelled', dirty: true, answers: ['cancel'], result: false, quits: false },
    { name: 'unsaved, quit without saving', dirty: true, answers: ['discard'], result: true, quits: true, discarded: true },
    { name: 'unsaved, Save & Quit', dirty: true, answers: ['save'], result: true, quits: true },
    { name: 'unsaved, Save & Quit whose save fails', dirty: true, answers: ['save', 'no'], result: false, quits: false, saveFails: true },
    {
      name: 'unsaved, Save & Quit with edits during the save, then kept open',
      dirty: true,
      answers: ['save', 'no'],
      result: false,
      quits: false,
      editWhileSaving: true,
    },
    {
      name: 'unsaved, Save & Quit with edits during the save, then quit anyway',
      dirty: true,
      answers: ['save', 'yes'],
      result: true,
      quits: true,
      editWhileSaving: true,
    },
  ];

  it.each(cases)('$name', async (c) => {
    const ops = makeOps();
    ops.adoptRestoredPath('/shows/a.orvl');
    if (c.dirty) store().addFolder('B');
    if (c.saveFails) {
      host.answers.save_project_file = () => {
        throw 'write failed: read-only';
      };
    }
    if (c.editWhileSaving) {
      host.answers.save_project_file = () => {
        store().addFolder('During');
        return { bytes: 1, missing: [] };
      };
    }
    answers.push(...c.answers);
    expect(await ops.requestQuit()).toBe(c.result);
    expect(cmds()).toContain('quit_ack');
    expect(cmds().includes('confirm_quit')).toBe(c.quits);
    if (c.quits) expect(cmds().indexOf('(flush)')).toBeLessThan(cmds().indexOf('confirm_quit'));
    expect(discarded).toBe(c.discarded ?? false);
    if (c.dirty) {
      expect(asked[0]).toMatchObject({ type: 'dialog', title: 'Quit Orvalis' });
      expect(asked[0].buttons?.map((b) => b.id)).toEqual(['save', 'discard', 'cancel']);
    } else {
      expect(asked[0]).toMatchObject({ type: 'confirm', message: 'Are you sure you want to quit the application?' });
    }
    expect(closed).toBe(0);
  });

  it('closes the window itself when the back end does not take the quit', async () => {
    const ops = makeOps({ backEnd: false });
    answers.push('yes');
    expect(await ops.requestQuit()).toBe(true);
    expect(closed).toBe(1);
  });

  it('closeApp is the same quit flow', () => {
    const ops = makeOps();
    expect(ops.closeApp).toBe(ops.requestQuit);
  });
});

describe('deleting the active folder', () => {
  it('refuses the only folder and asks before deleting one of several', async () => {
    const ops = makeOps();
    expect(await ops.closeFolder()).toBe(false);
    expect(asked).toMatchObject([{ type: 'alert', title: 'Cannot delete' }]);

    store().addFolder('Second');
    answers.push('no');
    expect(await ops.closeFolder()).toBe(false);
    expect(store().folders).toHaveLength(2);
    answers.push('yes');
    expect(await ops.closeFolder()).toBe(true);
    expect(store().folders.map((f) => f.name)).toEqual(['Main']);
    expect(asked.at(-1)?.message).toContain('Second');
  });
});
