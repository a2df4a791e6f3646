// The main window's keyboard shortcuts: file operations, undo and redo, the timeline tools and
// the transport. One window key handler; the clip-level keys (copy, paste, delete, ...) belong
// to the timeline and the cue list, which have handlers of their own.

import { COMMANDS, commandForKey, type CommandEnv } from '../commands/table';
import { isTextEntry, typesText } from '../pointer/textEntry';
import type { Store } from '../store/types';
import { createSpaceRule, pressTime } from './spaceRule';
import type { Transport } from './transport';

export { SPACE_DEBOUNCE_MS } from './spaceRule';

/** The keydown event as the handler reads it. */
export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
  /** When the key was pressed, on the page's monotonic clock (ms). */
  timeStamp: number;
  defaultPrevented: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

export interface ShortcutActions {
  onNew(): void;
  onOpen(): void;
  onSave(): void;
  onSaveAs(): void;
  transport: Pick<Transport, 'pause' | 'playSmart' | 'seek' | 'nudge'>;
}

type ShortcutState = Pick<
  Store,
  'ltc' | 'transportMode' | 'scissorMode' | 'focusedPanel' | 'selectedClipIds' | 'undo' | 'redo' | 'setScissorMode'
>;

export interface ShortcutEnv {
  getState(): ShortcutState;
  /** The page's monotonic clock, ms: the press time of a key without a time stamp of its own. */
  now(): number;
  toggleFullScreen(): void;
  /** Takes the focus from the focused element unless that is the page body. */
  blurFocused(): void;
}

/** Panels whose own key handlers use Backspace (delete); there it is theirs to prevent. */
const BACKSPACE_PANELS: ReadonlySet<string> = new Set(['clips', 'cues']);

const RELOAD_KEYS: ReadonlySet<string> = new Set(['f5', 'browserrefresh']);

/** The window's own commands with Ctrl keys: the file keys, then the rest. */
export const FILE_COMMANDS = [COMMANDS.newFile, COMMANDS.openFile, COMMANDS.save, COMMANDS.saveAs] as const;
export const WINDOW_COMMANDS = [COMMANDS.fullScreen, COMMANDS.undo, COMMANDS.redo] as const;

/** A key handler with its own Space rule; `actions` are read at each key. */
export function createShortcutHandler(env: ShortcutEnv): (event: ShortcutKey, actions: ShortcutActions) => void {
  const space = createSpaceRule();

  return (event, actions) => {
    if (event.defaultPrevented) return;
    const key = event.key.toLowerCase();
    const ctrl = event.ctrlKey || event.metaKey;
    // Space plays and pauses from a focused list, button or checkbox too: opening the list or
    // pressing the button instead left the show standing and the list open over the next click.
    const editing = key === ' ' ? typesText(event.target) : isTextEntry(event.target);

    if ((ctrl && key === 'r') || RELOAD_KEYS.has(key)) {
      event.preventDefault();
      return;
    }
    if (key === 'backspace' && !editing) {
      // No navigation back. The timeline and the cue list delete with Backspace; their
      // handlers skip a key whose default is already prevented, so it stays theirs while
      // one of them has the focus.
      if (!BACKSPACE_PANELS.has(env.getState().focusedPanel ?? '')) event.preventDefault();
      return;
    }

    if (ctrl) {
      const state = env.getState();
      const commandEnv: CommandEnv<ShortcutState> = {
        store: state,
        file: { newFile: actions.onNew, openFile: actions.onOpen, save: actions.onSave, saveAs: actions.onSaveAs },
        toggleFullScreen: env.toggleFullScreen,
      };
      // The file keys work from a text field too; the others leave a field its own keys.
      const command =
        commandForKey<ShortcutState>(FILE_COMMANDS, event) ?? (editing ? undefined : commandForKey<ShortcutState>(WINDOW_COMMANDS, event));
      if (command) {
        event.preventDefault();
        command.run(commandEnv);
      }
      return;
    }
    if (editing || event.altKey) return;

    const state = env.getState();
    if (key === 'c') {
      state.setScissorMode(true);
      return;
    }
    if (key === 'v') {
      state.setScissorMode(false);
      return;
    }
    if (key === 'escape') {
      if (state.scissorMode) state.setScissorMode(false);
      return;
    }

    if (state.ltc.reading) return;

    if (key === ' ') {
      event.preventDefault();
      if (event.repeat) return;
      // The press's own time, not the time it is handled: on a busy machine two quick presses
      // can reach the page far apart and must still count as one.
      if (!space.accept(pressTime(event.timeStamp, env.now))) return;
      env.blurFocused();
      if (state.transportMode === 'playing') void actions.transport.pause();
      else void actions.transport.playSmart();
      return;
    }
    if (key === 'home') {
      void actions.transport.seek(0);
      return;
    }
    if (key === 'arrowright' || key === 'arrowleft') {
      if (state.focusedPanel === 'clips' && state.selectedClipIds.length > 0) return;
      event.preventDefault();
      const seconds = event.shiftKey ? 5 : 1;
      void actions.transport.nudge(key === 'arrowright' ? seconds : -seconds);
    }
  };
}

