// The window's commands in one table: each with the key of its menu label, its keys, the rule
// that says when it can run and what it does. The title bar's menus, the context menus, the
// key handlers and the menu's shortcut labels all read it, so a command and its keys change in
// one place.

import type { TextKey } from '../i18n';
import { entryOf } from '../model/maps';
import type { Store } from '../store/types';

/** A key press that runs a command. `shift` and `alt`, when given, must be as written. */
export interface KeyChord {
  /** `KeyboardEvent.key`, a letter in lower case. */
  key: string;
  ctrl: boolean;
  shift?: boolean;
  alt?: boolean;
}

/** The file operations the commands start; the page's file module provides them. */
export interface FileCommands {
  newFile(): unknown;
  openFile(): unknown;
  save(): unknown;
  saveAs(): unknown;
}

/** What a command acts on, made by its caller at the moment it runs. */
export interface CommandEnv<S> {
  store: S;
  file?: FileCommands;
  toggleFullScreen?(): unknown;
}

export interface Command<S = unknown> {
  /**
   * The label of its entry in the title bar's menus; null for a command that is not there (the
   * context menus and buttons that run it say what they do in their own words).
   */
  label: TextKey | null;
  /** Its keys; the first is the one the menu shows. */
  chords: readonly KeyChord[];
  enabled(store: S): boolean;
  run(env: CommandEnv<S>): unknown;
}

type ClipState = Pick<Store, 'selectedClipIds' | 'clips' | 'activeFolderId'>;
type Clips = ClipState &
  Pick<
    Store,
    'clipsClipboard' | 'copySelectedClips' | 'pasteClipsToActiveFolder' | 'deleteSelectedClips' | 'selectAllClipsInActiveFolder'
  >;

/** The selected clips of the folder on screen: the clip commands act on these only. */
export function selectedInFolder(store: ClipState): string[] {
  return store.selectedClipIds.filter((id) => entryOf(store.clips, id)?.folderId === store.activeFolderId);
}

const always = (): boolean => true;
const someSelected = (store: ClipState): boolean => selectedInFolder(store).length > 0;
const ctrl = (key: string, more: Partial<KeyChord> = {}): KeyChord => ({ key, ctrl: true, ...more });

function command<S>(entry: Command<S>): Command<S> {
  return entry;
}

export const COMMANDS = {
  newFile: command({ label: 'menu.newFile', chords: [ctrl('n', { alt: false })], enabled: always, run: (env) => env.file?.newFile() }),
  openFile: command({ label: 'menu.openFile', chords: [ctrl('o', { alt: false })], enabled: always, run: (env) => env.file?.openFile() }),
  save: command({ label: 'menu.save', chords: [ctrl('s', { shift: false })], enabled: always, run: (env) => env.file?.save() }),
  saveAs: command({ label: 'menu.saveAs', chords: [ctrl('s', { shift: true })], enabled: always, run: (env) => env.file?.saveAs() }),
  undo: command<Pick<Store, 'undo'>>({
    label: 'menu.undo',
    chords: [ctrl('z', { shift: false })],
    enabled: always,
    run: (env) => env.store.undo(),
  }),
  redo: command<Pick<Store, 'redo'>>({
    label: 'menu.redo',
    chords: [ctrl('y'), ctrl('z', { shift: true })],
    enabled: always,
    run: (env) => env.store.redo(),
  }),
  cutClips: command<Clips>({
    label: 'menu.cutClips',
    chords: [ctrl('x')],
    enabled: someSelected,
    run: (env) => env.store.copySelectedClips(true),
  }),
  copyClips: command<Clips>({
    label: 'menu.copyClips',
    chords: [ctrl('c')],
    enabled: someSelected,
    run: (env) => env.store.copySelectedClips(false),
  }),
  pasteClips: command<Clips>({
    label: 'menu.pasteClipsAtPlayhead',
    chords: [ctrl('v')],
    enabled: (store) => (store.clipsClipboard?.length ?? 0) > 0,
    run: (env) => env.store.pasteClipsToActiveFolder(),
  }),
  duplicateClips: command<Clips>({
    label: null,
    chords: [ctrl('d')],
    enabled: someSelected,
    run: (env) => {
      env.store.copySelectedClips(false);
      env.store.pasteClipsToActiveFolder();
    },
  }),
  selectAllClips: command<Clips>({
    label: null,
    chords: [ctrl('a')],
    enabled: always,
    run: (env) => env.store.selectAllClipsInActiveFolder(),
  }),
  deleteClips: command<Clips>({
    label: 'menu.deleteClips',
    chords: [
      { key: 'Delete', ctrl: false },
      { key: 'Backspace', ctrl: false },
    ],
    enabled: someSelected,
    run: (env) => env.store.deleteSelectedClips(),
  }),
  fullScreen: command({ label: 'menu.enterFullScreen', chords: [ctrl('f')], enabled: always, run: (env) => env.toggleFullScreen?.() }),
} as const;

export type CommandId = keyof typeof COMMANDS;

/** The key as the menu shows it: "Ctrl+Shift+S", "Del". */
export function chordLabel(chord: KeyChord): string {
  const key = chord.key === 'Delete' ? 'Del' : chord.key.length === 1 ? chord.key.toUpperCase() : chord.key;
  return `${chord.ctrl ? 'Ctrl+' : ''}${chord.shift ? 'Shift+' : ''}${chord.alt ? 'Alt+' : ''}${key}`;
}

/** The menu's shortcut label of a command; none for a command without keys. */
export function shortcutOf(command: Command<never>): string | undefined {
  return command.chords[0] ? chordLabel(command.chords[0]) : undefined;
}

/** The key event as the key handlers read it (Cmd counts as Ctrl). */
export interface ChordEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function matchesChord(chord: KeyChord, event: ChordEvent): boolean {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key !== chord.key || (event.ctrlKey || event.metaKey) !== chord.ctrl) return false;
  if (chord.shift !== undefined && chord.shift !== event.shiftKey) return false;
  return chord.alt === undefined || chord.alt === event.altKey;
}

/** Runs the command when its rule allows it now; true when it ran. */
export function runCommand<S>(command: Command<S>, env: CommandEnv<S>): boolean {
  if (!command.enabled(env.store)) return false;
  void Promise.resolve(command.run(env)).catch(() => undefined);
  return true;
}

/** The first of `commands` whose keys match the event, whether or not it may run now. */
export function commandForKey<S>(commands: readonly Command<S>[], event: ChordEvent): Command<S> | undefined {
  return commands.find((entry) => entry.chords.some((chord) => matchesChord(chord, event)));
}
