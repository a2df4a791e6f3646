import { describe, expect, it } from 'vitest';
import { installQuitListener, type QuitWiring } from './quit';
import type { DialogRequest } from './dialogs/store';

function wiring(
  options: { present?: boolean; choice?: string | null; appQuit?: unknown; dirty?: boolean } = {},
) {
  const log: string[] = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  let asked: DialogRequest | null = null;
  const w: QuitWiring = {
    whenReady: async () => options.present ?? true,
    listen: async (event, handler) => {
      log.push(`listen ${event}`);
      handlers.set(event, handler);
      return () => void log.push(`unlisten ${event}`);
    },
    quitAck: async () => void log.push('quit_ack'),
    confirmQuit: async () => {
      log.push('confirm_quit');
      return true;
    },
    ask: async (request) => {
      log.push('ask');
      asked = request;
      return options.choice ?? null;
    },
    appQuit: () => options.appQuit,
    isDirty: () => options.dirty ?? false,
    flushSession: async () => void log.push('flushSession'),
  };
  const fire = async (event = 'quit-requested') => {
    handlers.get(event)?.(null);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { w, log, fire, asked: () => asked };
}

describe('quit-requested', () => {
  it.each([
    ['quit', ['quit_ack', 'ask', 'confirm_quit']],
    ['cancel', ['quit_ack', 'ask']],
    [null, ['quit_ack', 'ask']],
  ])('acknowledges first, then asks; answer %s', async (choice, expected) => {
    const { w, log, fire, asked } = wiring({ choice });
    await installQuitListener(w);
    log.length = 0;
    await fire();
    expect(log).toEqual(expected);
    expect(asked()).toMatchObject({
      title: 'Quit Orvalis',
      message: 'Quit the application?',
      kind: 'warn',
      buttons: [
        { id: 'quit', label: 'Quit', variant: 'danger' },
        { id: 'cancel', label: 'Cancel', variant: 'primary' },
      ],
    });
  });

  it('warns of unsaved changes when the project is dirty', async () => {
    const { w, fire, asked } = wiring({ choice: 'cancel', dirty: true });
    await installQuitListener(w);
    await fire();
    expect(asked()?.message).toBe('The interface hit an error and the project has UNSAVED changes.\nQuit without saving?');
  });

  it('answers every request, not just the first', async () => {
    const { w, log, fire } = wiring({ choice: 'cancel' });
    await installQuitListener(w);
    await fire();
    await fire();
    expect(log.filter((l) => l === 'quit_ack')).toHaveLength(2);
  });

  it("leaves the decision to the application's quit flow when one is mounted", async () => {
    let ran = 0;
    const { w, log, fire } = wiring({ appQuit: () => void (ran += 1) });
    await installQuitListener(w);
    log.length = 0;
    await fire();
    expect(log).toEqual(['quit_ack']);
    expect(ran).toBe(1);
  });

  it('registers nothing without a back end', async () => {
    const { w, log } = wiring({ present: false });
    expect(await installQuitListener(w)).toBeNull();
    expect(log).toEqual([]);
  });
});

describe('session-flush', () => {
  it('hands the show to the autosave without acknowledging or asking anything', async () => {
    const { w, log, fire } = wiring({ dirty: true, choice: 'quit' });
    const stop = await installQuitListener(w);
    log.length = 0;
    await fire('session-flush');
    expect(log).toEqual(['flushSession']);
    stop?.();
    expect(log.slice(1).sort()).toEqual(['unlisten quit-requested', 'unlisten session-flush']);
  });
});
