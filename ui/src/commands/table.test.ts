// The command table against what the operator meets: the title bar's menus show each command
// with its label and key and run it, the keyboard shortcut list names every key of the table
// and no other, and the window's and the timeline's key handlers run each command by its keys.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translate, type TextParams } from '../i18n';
import { freshStore, store } from '../store/testKit';
import type { Store } from '../store/types';
import { handleTimelineKey } from '../timeline/keys';
import { shortcutListText } from '../titlebar/bars';
import { buildMenus, type MenuEntry } from '../titlebar/menus';
import { createShortcutHandler } from '../transport/shortcuts';
import { COMMANDS, type CommandId, type KeyChord } from './table';

const t = (key: string, params?: TextParams) => translate('en', key, params);
const IDS = Object.keys(COMMANDS) as CommandId[];

let ran: CommandId[] = [];

beforeEach(() => {
  freshStore();
  ran = [];
  for (const id of IDS) vi.spyOn(COMMANDS[id], 'run').mockImplementation(() => void ran.push(id));
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** A state in which every clip command may run: one selected clip on screen, a full clipboard. */
function readyState(): Store {
  const track = store().folders.find((f) => f.id === store().activeFolderId)!.tracks[0].id;
  const clip = store().placeClip(store().addCue({ oscAddress: '/a' }), track, 10)!;
  store().setSelectedClipIds([clip]);
  store().copySelectedClips(false);
  return { ...store(), focusedPanel: 'clips' };
}

function press(chord: KeyChord) {
  const key = chord.shift && chord.key.length === 1 ? chord.key.toUpperCase() : chord.key;
  return {
    key,
    ctrlKey: chord.ctrl,
    metaKey: false,
    shiftKey: chord.shift ?? false,
    altKey: chord.alt ?? false,
    repeat: false,
    timeStamp: 1,
    defaultPrevented: false,
    target: null,
    preventDefault: () => undefined,
  };
}

function menus(): MenuEntry[] {
  const all = buildMenus({
    t,
    fileOps: {} as never,
    store: () => readyState(),
    recent: [],
    name: 'Show',
    lang: 'en',
    showShortcuts: () => undefined,
    showAbout: () => undefined,
  });
  return Object.values(all).flat();
}

describe('command table', () => {
  it('gives every command with a label a menu entry with its key, which runs it', () => {
    const items = menus().filter((entry): entry is Extract<MenuEntry, { kind: 'item' }> => entry.kind === 'item');
    for (const id of IDS) {
      const command = COMMANDS[id];
      if (command.label === null) continue;
      const entry = items.find((item) => item.label === t(command.label!));
      expect(entry, id).toBeDefined();
      expect(entry!.shortcut, id).toBe(command.chords[0] && labelOf(command.chords[0]));
      ran = [];
      entry!.run();
      expect(ran, id).toEqual([id]);
    }
    expect(items.find((item) => item.label === t('menu.pasteClipsAtPlayhead'))?.shortcut).toBe('Ctrl+V');
  });

  it('names every key of the table in the shortcut list, and no key the table lacks', () => {
    const list = shortcutListText(t);
    const listed = (chord: KeyChord) =>
      `${chord.ctrl ? 'Ctrl/Cmd+' : ''}${chord.shift ? 'Shift+' : ''}${chord.key.length === 1 ? chord.key.toUpperCase() : chord.key}`;
    const chords = IDS.flatMap((id) => COMMANDS[id].chords.map((chord) => [id, listed(chord)] as const));
    expect(chords.filter(([, text]) => !list.includes(text))).toEqual([]);
    const inTable = new Set(chords.map(([, text]) => text));
    const inList = Array.from(list.matchAll(/Ctrl\/Cmd\+(?:Shift\+)?[A-Z](?![a-z])/g), (match) => match[0]);
    expect(inList.filter((text) => !inTable.has(text))).toEqual([]);
  });

  it('runs each command by each of its keys, through exactly one of the key handlers', () => {
    const state = readyState();
    const windowKeys = createShortcutHandler({
      getState: () => state,
      now: () => 0,
      toggleFullScreen: () => undefined,
      blurFocused: () => undefined,
    });
    const actions = { onNew: vi.fn(), onOpen: vi.fn(), onSave: vi.fn(), onSaveAs: vi.fn(), transport: {} as never };
    const missed = IDS.flatMap((id) =>
      COMMANDS[id].chords.flatMap((chord) => {
        ran = [];
        const event = press(chord);
        windowKeys(event, actions);
        handleTimelineKey(event, state);
        return ran.length === 1 && ran[0] === id ? [] : [`${id} ${labelOf(chord)}: ran [${ran.join()}]`];
      }),
    );
    expect(missed).toEqual([]);
  });

  it('lets the timeline keys of the clip commands pass while their rule forbids them', () => {
    freshStore();
    const empty: Store = { ...store(), focusedPanel: 'clips', selectedClipIds: [], clipsClipboard: null };
    for (const id of ['cutClips', 'copyClips', 'pasteClips', 'duplicateClips', 'deleteClips'] as const) {
      for (const chord of COMMANDS[id].chords) {
        expect(handleTimelineKey(press(chord), empty), `${id} ${labelOf(chord)}`).toBe(false);
      }
    }
    expect(ran).toEqual([]);
  });
});

function labelOf(chord: KeyChord): string {
  return `${chord.ctrl ? 'Ctrl+' : ''}${chord.shift ? 'Shift+' : ''}${chord.key === 'Delete' ? 'Del' : chord.key.toUpperCase()}`;
}
