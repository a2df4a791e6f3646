// The main page's one door to the back end. Every method waits until the back end is known to
// be present or absent, builds the command's argument object from plain parameters (coerced so
// that the back end's strict JSON readers accept them) and returns the reply. Without a back
// end (a plain browser preview) each method answers its fixed fallback so the interface still
// renders. The mini window does not use this object: it calls the host directly.

import { getHost, type InvokeOptions, type OrvHost, type Unlisten } from './host';

export const coerce = {
  num: (value: unknown): number => Number(value),
  /** Truncated to a 32-bit integer; NaN gives 0. */
  int: (value: unknown): number => Number(value) | 0,
  flag: (value: unknown): boolean => Boolean(value),
  /** Absent and empty values give the empty text. */
  text: (value: unknown): string => (value === undefined || value === null ? '' : String(value)),
  list: <T>(value: Iterable<T> | null | undefined): T[] => (value == null ? [] : Array.from(value)),
};

/** The back end rejects with plain text; anything else thrown on the way is reduced to text. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * One row of the command table.
 * - `args` builds the argument object (absent: the command takes none);
 * - `offline` answers without a back end (throwing makes the method reject);
 * - `onFailure` is 'rejects' (the back end's text is passed on) or quiet with a fallback value;
 * - `reply` reshapes a successful reply (absent: passed on as decoded).
 */
export interface CommandRow<A extends unknown[], R> {
  cmd: string;
  args?: (...params: A) => Record<string, unknown>;
  offline: (...params: A) => R;
  onFailure: 'rejects' | { quiet: R };
  reply?: (reply: unknown) => R;
}

function command<A extends unknown[], R>(row: CommandRow<A, R>): CommandRow<A, R> {
  return row;
}

export interface EventRow<P> {
  event: string;
  payload: (raw: unknown) => P;
}

function event<P>(row: EventRow<P>): EventRow<P> {
  return row;
}

const nothing = (): void => undefined;

export const COMMANDS = {
  sessionGetLight: command<[], unknown>({
    cmd: 'session_get_light',
    offline: () => null,
    onFailure: 'rejects',
  }),
  miniToggle: command<[show?: unknown], boolean>({
    cmd: 'mini_toggle',
    // null asks the back end to toggle; any other value is an explicit open or close.
    args: (show) => ({ show: show === null || show === undefined ? null : coerce.flag(show) }),
    offline: () => false,
    onFailure: 'rejects',
    reply: (reply) => reply === true,
  }),
  miniIsOpen: command<[], boolean>({
    cmd: 'mini_is_open',
    offline: () => false,
    onFailure: { quiet: false },
    reply: (reply) => reply === true,
  }),
  miniSetState: command<[json: unknown], void>({
    cmd: 'mini_set_state',
    args: (json) => ({ json: coerce.text(json) }),
    offline: nothing,
    onFailure: { quiet: undefined },
    reply: nothing,
  }),
  quitAck: command<[], void>({
    cmd: 'quit_ack',
    offline: nothing,
    onFailure: { quiet: undefined },
    reply: nothing,
  }),
  confirmQuit: command<[], boolean>({
    cmd: 'confirm_quit',
    offline: () => false,
    onFailure: { quiet: false },
    // The caller only learns whether the request went through (if not, it closes the window).
    reply: () => true,
  }),
  revealInFinder: command<[path: unknown], void>({
    cmd: 'reveal_in_finder',
    args: (path) => ({ path }),
    offline: nothing,
    onFailure: { quiet: undefined },
    reply: nothing,
  }),
  setUiStrings: command<[strings: Record<string, string>], void>({
    cmd: 'set_ui_strings',
    args: (strings) => ({ strings }),
    offline: nothing,
    onFailure: { quiet: undefined },
    reply: nothing,
  }),
};

export const EVENTS = {
  onMiniWindow: event<boolean>({ event: 'mini-window', payload: coerce.flag }),
};

type CommandMethods = {
  [K in keyof typeof COMMANDS]: (typeof COMMANDS)[K] extends CommandRow<infer A, infer R>
    ? (...params: A) => Promise<R>
    : never;
};

type EventMethods = {
  [K in keyof typeof EVENTS]: (typeof EVENTS)[K] extends EventRow<infer P>
    ? (handler: (payload: P) => void) => Promise<Unlisten>
    : never;
};

export type Bridge = CommandMethods &
  EventMethods & {
    /** Whether the back end is attached at this moment; does not wait. */
    readonly isDesktop: boolean;
    /** Resolves once the back end is attached (true) or given up on (false). */
    whenReady(): Promise<boolean>;
    /** Any command by name: rejects with the back end's text, or "no back end" without one. */
    call(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
    /** Any event by name; without a back end the handler is never called. */
    listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  };

export interface BridgeEnv {
  findHost: () => OrvHost | null;
  sleep: (ms: number) => Promise<void>;
}

// One attempt at load, then up to ATTACH_RETRIES more, ATTACH_RETRY_MS apart: a page without
// a back end answers every call after about 3 s, a page with one as soon as the host appears.
export const ATTACH_RETRIES = 30;
export const ATTACH_RETRY_MS = 100;

export const NO_BACK_END = 'no back end';

export function createBridge(env: BridgeEnv): Bridge {
  let attached: OrvHost | null = null;

  const attempt = (): boolean => {
    try {
      attached = env.findHost() ?? attached;
    } catch {
      // A host that throws while being looked up counts as absent for this attempt.
    }
    return attached !== null;
  };

  const startup = (async () => {
    if (attempt()) return;
    for (let i = 0; i < ATTACH_RETRIES; i += 1) {
      await env.sleep(ATTACH_RETRY_MS);
      if (attempt()) return;
    }
  })();

  const whenReady = async (): Promise<boolean> => {
    await startup;
    // The host may have appeared after the last retry.
    return attached !== null || attempt();
  };

  const hostWhenReady = async (): Promise<OrvHost | null> => ((await whenReady()) ? attached : null);

  const commandMethod =
    <A extends unknown[], R>(row: CommandRow<A, R>) =>
    async (...params: A): Promise<R> => {
      const host = await hostWhenReady();
      if (!host) return row.offline(...params);
      try {
        const reply = row.args
          ? await host.invoke(row.cmd, row.args(...params))
          : await host.invoke(row.cmd);
        return row.reply ? row.reply(reply) : (reply as R);
      } catch (error) {
        if (row.onFailure === 'rejects') throw errorText(error);
        return row.onFailure.quiet;
      }
    };

  const listen = async (name: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
    const host = await hostWhenReady();
    if (!host) return () => {};
    return host.listen(name, handler);
  };

  const eventMethod =
    <P>(row: EventRow<P>) =>
    (handler: (payload: P) => void): Promise<Unlisten> =>
      listen(row.event, (raw) => handler(row.payload(raw)));

  const commands = Object.fromEntries(
    Object.entries(COMMANDS).map(([name, row]) => [
      name,
      commandMethod(row as CommandRow<unknown[], unknown>),
    ]),
  ) as CommandMethods;

  const events = Object.fromEntries(
    Object.entries(EVENTS).map(([name, row]) => [
      name,
      eventMethod(row as EventRow<unknown>),
    ]),
  ) as EventMethods;

  return {
    ...commands,
    ...events,
    get isDesktop() {
      return attached !== null;
    },
    whenReady,
    async call(cmd, args, options) {
      const host = await hostWhenReady();
      if (!host) throw NO_BACK_END;
      try {
        return await host.invoke(cmd, args, options);
      } catch (error) {
        throw errorText(error);
      }
    },
    listen,
  };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export const bridge: Bridge = createBridge({ findHost: getHost, sleep });
