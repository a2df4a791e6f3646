// The main window's key handler with recorded actions, the text-field test it shares with the
// timeline and the cue list, and the full-screen toggle.
import { beforeEach, describe, expect, it } from 'vitest';
import { isTextEntry, typesText } from '../pointer/textEntry';
import { toggleFullScreen, type FullScreenEnv } from './fullScreen';
import { createShortcutHandler, SPACE_DEBOUNCE_MS, type ShortcutActions, type ShortcutKey } from './shortcuts';

let done: string[];
let now: number;
let state: {
  ltc: { reading: boolean };
  transportMode: 'playing' | 'paused' | 'stopped';
  scissorMode: boolean;
  focusedPanel: string | null;
  selectedClipIds: string[];
};
let handle: ReturnType<typeof createShortcutHandler>;

const actions: ShortcutActions = {
  onNew: () => void done.push('new'),
  onOpen: () => void done.push('open'),
  onSave: () => void done.push('save'),
  onSaveAs: () => void done.push('saveAs'),
  transport: {
    pause: async () => void done.push('pause'),
    playSmart: async () => void done.push('playSmart'),
    seek: async (frame) => void done.push(`seek ${frame}`),
    nudge: async (seconds) => void done.push(`nudge ${seconds}`),
  },
};

beforeEach(() => {
  done = [];
  now = 1000;
  state = {
    ltc: { reading: false },
    transportMode: 'stopped',
    scissorMode: false,
    focusedPanel: null,
    selectedClipIds: [],
  };
  handle = createShortcutHandler({
    getState: () =>
      ({
        ...state,
        undo: () => done.push('undo'),
        redo: () => done.push('redo'),
        setScissorMode: (on: boolean) => {
          state.scissorMode = on;
          done.push(on ? 'scissors' : 'pointer');
        },
      }) as never,
    now: () => now,
    toggleFullScreen: () => void done.push('fullScreen'),
    blurFocused: () => void done.push('blur'),
  });
});

const TEXT_FIELD = { tagName: 'INPUT', type: 'text' };
const BUTTON = { tagName: 'BUTTON' };

/** Presses a key described as "Ctrl+Shift+S", "Space", "F5"; returns whether its default was prevented. */
function press(
  keys: string,
  options: { target?: object; repeat?: boolean; handled?: boolean; pressedAt?: number } = {},
): boolean {
  const parts = keys.split('+');
  const name = parts.pop() ?? '';
  const key = name === 'Space' ? ' ' : name.length === 1 ? name.toLowerCase() : name;
  const event: ShortcutKey = {
    key: parts.includes('Shift') && key.length === 1 ? key.toUpperCase() : key,
    ctrlKey: parts.includes('Ctrl'),
    metaKey: parts.includes('Cmd'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift'),
    repeat: options.repeat ?? false,
    timeStamp: options.pressedAt ?? now,
    defaultPrevented: options.handled ?? false,
    target: (options.target ?? BUTTON) as EventTarget,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
  handle(event, actions);
  return event.defaultPrevented;
}

describe('keys', () => {
  it.each([
    { keys: 'Ctrl+N', done: ['new'], prevented: true },
    { keys: 'Cmd+O', done: ['open'], prevented: true },
    { keys: 'Ctrl+S', done: ['save'], prevented: true },
    { keys: 'Ctrl+Shift+S', done: ['saveAs'], prevented: true },
    { keys: 'Ctrl+Alt+N', done: [], prevented: false },
    { keys: 'Ctrl+Z', done: ['undo'], prevented: true },
    { keys: 'Ctrl+Shift+Z', done: ['redo'], prevented: true },
    { keys: 'Cmd+Y', done: ['redo'], prevented: true },
    { keys: 'Ctrl+F', done: ['fullScreen'], prevented: true },
    { keys: 'Ctrl+R', done: [], prevented: true },
    { keys: 'F5', done: [], prevented: true },
    { keys: 'BrowserRefresh', done: [], prevented: true },
    { keys: 'Backspace', done: [], prevented: true },
    { keys: 'C', done: ['scissors'], prevented: false },
    { keys: 'Alt+C', done: [], prevented: false },
    { keys: 'Home', done: ['seek 0'], prevented: false },
    { keys: 'ArrowRight', done: ['nudge 1'], prevented: true },
    { keys: 'ArrowLeft', done: ['nudge -1'], prevented: true },
    { keys: 'Shift+ArrowRight', done: ['nudge 5'], prevented: true },
    { keys: 'Shift+ArrowLeft', done: ['nudge -5'], prevented: true },
    { keys: 'Space', done: ['blur', 'playSmart'], prevented: true },
  ])('$keys', ({ keys, done: expected, prevented }) => {
    expect(press(keys)).toBe(prevented);
    expect(done).toEqual(expected);
  });

  it.each([
    { keys: 'Ctrl+S', done: ['save'] },
    { keys: 'Ctrl+Shift+S', done: ['saveAs'] },
    { keys: 'Ctrl+N', done: ['new'] },
    { keys: 'Ctrl+Z', done: [] },
    { keys: 'Ctrl+F', done: [] },
    { keys: 'Space', done: [] },
    { keys: 'C', done: [] },
    { keys: 'Home', done: [] },
    { keys: 'ArrowLeft', done: [] },
    { keys: 'Backspace', done: [] },
  ])('$keys in a text field', ({ keys, done: expected }) => {
    const prevented = press(keys, { target: TEXT_FIELD });
    expect(done).toEqual(expected);
    // Whatever the field types or undoes keeps its default.
    expect(prevented).toBe(expected.length > 0);
  });

  // Space on a focused list opened the list instead: the show stood and the next click only
  // closed the list.
  it.each([
    ['a list', { tagName: 'SELECT' }],
    ['a button', BUTTON],
    ['a checkbox', { tagName: 'INPUT', type: 'checkbox' }],
  ])('Space on %s plays and keeps the key from it', (_name, target) => {
    expect(press('Space', { target })).toBe(true);
    expect(done).toEqual(['blur', 'playSmart']);
  });

  it('a list keeps its letters and arrows', () => {
    for (const keys of ['C', 'ArrowLeft', 'Home']) expect(press(keys, { target: { tagName: 'SELECT' } })).toBe(false);
    expect(done).toEqual([]);
  });

  it('a key another handler has handled is left alone', () => {
    press('Ctrl+S', { handled: true });
    press('Space', { handled: true });
    expect(done).toEqual([]);
  });

  it('V and Escape put the pointer tool back', () => {
    press('C');
    press('Escape');
    press('C');
    press('V');
    expect(done).toEqual(['scissors', 'pointer', 'scissors', 'pointer']);
    press('Escape');
    expect(done).toHaveLength(4);
  });

  it('Space pauses while playing', () => {
    state.transportMode = 'playing';
    press('Space');
    expect(done).toEqual(['blur', 'pause']);
  });

  it('two Spaces within the debounce toggle once; a held Space does not repeat', () => {
    press('Space');
    now += SPACE_DEBOUNCE_MS - 1;
    expect(press('Space')).toBe(true);
    now += 100;
    press('Space', { repeat: true });
    expect(done.filter((d) => d === 'playSmart')).toHaveLength(1);
    now += SPACE_DEBOUNCE_MS;
    press('Space');
    expect(done.filter((d) => d === 'playSmart')).toHaveLength(2);
  });

  it('a double Space delayed on its way toggles once: the debounce reads the presses\' own time stamps', () => {
    // Two double presses, 112 and 130 ms apart by their stamps, reach the page 361 and 393 ms
    // apart (a busy machine).
    for (const [first, gap, handledGap] of [
      [5000, 112, 361],
      [9000, 130, 393],
    ]) {
      now = first + 40;
      press('Space', { pressedAt: first });
      now += handledGap;
      press('Space', { pressedAt: first + gap });
    }
    expect(done.filter((d) => d === 'playSmart')).toHaveLength(2);
    // A key without a stamp of its own is timed when it is handled.
    now += SPACE_DEBOUNCE_MS;
    press('Space', { pressedAt: 0 });
    expect(done.filter((d) => d === 'playSmart')).toHaveLength(3);
  });

  it('with LTC read, Space, Home and the arrows do nothing while Ctrl+S still saves', () => {
    state.ltc.reading = true;
    for (const keys of ['Space', 'Home', 'ArrowRight', 'Shift+ArrowLeft']) press(keys);
    expect(done).toEqual([]);
    press('Ctrl+S');
    press('C');
    expect(done).toEqual(['save', 'scissors']);
  });

  it('the arrows move selected clips while the timeline has the focus', () => {
    state.focusedPanel = 'clips';
    state.selectedClipIds = ['k1'];
    expect(press('ArrowRight')).toBe(false);
    state.selectedClipIds = [];
    press('ArrowRight');
    expect(done).toEqual(['nudge 1']);
  });

  it.each(['clips', 'cues'])('Backspace stays with the %s panel, which deletes with it', (panel) => {
    state.focusedPanel = panel;
    expect(press('Backspace')).toBe(false);
    expect(done).toEqual([]);
  });
});

describe('isTextEntry', () => {
  type Case = [name: string, target: object | null, textEntry: boolean];
  it('a select takes keys but no typed blank', () => {
    expect(isTextEntry({ tagName: 'SELECT' })).toBe(true);
    expect(typesText({ tagName: 'SELECT' })).toBe(false);
  });

  it.each<Case>([
    ['a text area', { tagName: 'TEXTAREA' }, true],
    ['an editable element', { tagName: 'DIV', isContentEditable: true }, true],
    ['a text input', { tagName: 'INPUT', type: 'text' }, true],
    ['an input without a type', { tagName: 'INPUT' }, true],
    ['a number input', { tagName: 'INPUT', type: 'number' }, true],
    ['a search input', { tagName: 'input', type: 'Search' }, true],
    ...['button', 'checkbox', 'radio', 'range', 'color', 'submit', 'reset', 'file'].map(
      (type): Case => [`a ${type} input`, { tagName: 'INPUT', type }, false],
    ),
    ['a button', { tagName: 'BUTTON' }, false],
    ['a plain element', { tagName: 'DIV', isContentEditable: false }, false],
    ['no target', null, false],
  ])('%s', (_name, target, expected) => {
    expect(isTextEntry(target)).toBe(expected);
    expect(typesText(target)).toBe(expected);
  });
});

describe('full screen', () => {
  function env(hostWindow: 'none' | 'works' | 'fails', pageFull: boolean) {
    const log: string[] = [];
    let hostFull = false;
    const page: FullScreenEnv = {
      hostWindow: () =>
        hostWindow === 'none'
          ? null
          : {
              isFullscreen: async () => {
                if (hostWindow === 'fails') throw 'refused';
                return hostFull;
              },
              setFullscreen: async (on) => {
                hostFull = on;
                log.push(`window ${on}`);
              },
            },
      page: {
        fullscreenElement: pageFull ? ({} as Element) : null,
        exitFullscreen: async () => void log.push('page exit'),
        documentElement: { requestFullscreen: async () => void log.push('page enter') },
      },
    };
    return { page, log };
  }

  it.each([
    { name: 'the window goes full screen through the host', host: 'works', pageFull: false, log: ['window true'] },
    { name: 'a host that refuses falls back to the page', host: 'fails', pageFull: false, log: ['page enter'] },
    { name: 'without window calls the page enters', host: 'none', pageFull: false, log: ['page enter'] },
    { name: 'without window calls the page leaves', host: 'none', pageFull: true, log: ['page exit'] },
  ] as const)('$name', async ({ host, pageFull, log }) => {
    const { page, log: seen } = env(host, pageFull);
    await toggleFullScreen(page);
    expect(seen).toEqual(log);
  });

  it('a refused page request changes nothing and throws nothing', async () => {
    const { page } = env('none', false);
    page.page.documentElement.requestFullscreen = () => Promise.reject(new TypeError('not allowed'));
    await expect(toggleFullScreen(page)).resolves.toBeUndefined();
  });
});
