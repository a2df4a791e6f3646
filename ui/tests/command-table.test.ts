// The bridge against the back end's command table: the same command names with the same
// argument keys. The table comes from golden/commands.json, which the back end's unit test
// (CommandTable.*) checks against its dispatcher; the bridge's side comes from running every
// bridge method against a host that records what it is asked to invoke.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { COMMANDS, createBridge, type Bridge } from '../src/bridge';
import type { OrvHost } from '../src/host';

// Back-end commands that the bridge never sends.
const NOT_FROM_THE_BRIDGE = new Set([
  // The mini window calls its host directly (src/mini.tsx), not through the bridge.
  'mini_state',
  'mini_cmd',
  // The mini window's edits; it does not send them yet.
  'mini_edit',
]);

const table: Record<string, string[]> = JSON.parse(
  readFileSync(new URL('./golden/commands.json', import.meta.url), 'utf8'),
);

/** The keys of one call's arguments; a raw byte body and no arguments carry none. */
function argumentKeys(args: unknown): string[] {
  if (args === undefined || args instanceof Uint8Array || args instanceof ArrayBuffer) return [];
  return Object.keys(args as object).sort();
}

/** A host that records each invoke; `refuse` names a command that fails. */
function recordingHost(calls: Array<[string, string[]]>, refuse?: string): OrvHost {
  return {
    label: 'main',
    invoke: async (cmd, args) => {
      calls.push([cmd, argumentKeys(args)]);
      if (cmd === refuse) throw 'refused';
      // audioGet fetches the bytes only for audio that exists.
      return cmd === 'audio_info' ? { mime: 'audio/wav', size: 3 } : null;
    },
    listen: async () => () => {},
  };
}

function bridgeOn(host: OrvHost): Bridge {
  return createBridge({ findHost: () => host, sleep: async () => {} });
}

/** Every command the bridge sends, by name, with the sorted keys of its arguments. */
async function commandsOfTheBridge(): Promise<Record<string, string[]>> {
  const calls: Array<[string, string[]]> = [];
  const bridge = bridgeOn(recordingHost(calls));
  for (const name of Object.keys(COMMANDS) as Array<keyof typeof COMMANDS>) {
    await (bridge[name] as (...params: unknown[]) => Promise<unknown>)();
  }
  await bridge.audioPut(new Uint8Array([1, 2, 3]), 'audio/wav');
  await bridge.audioGet('a1');
  // An upload that fails is aborted.
  await bridgeOn(recordingHost(calls, 'audio_end'))
    .audioPut(new Uint8Array([1]), 'audio/wav')
    .catch(() => undefined);

  const sent: Record<string, string[]> = {};
  for (const [cmd, keys] of calls) {
    // One command sent with two sets of keys shows up as a mismatch.
    if (cmd in sent && sent[cmd].join() !== keys.join()) sent[`${cmd} (again)`] = keys;
    else sent[cmd] = keys;
  }
  return sent;
}

describe('the bridge and the back end name the same commands', () => {
  it('with the same argument keys, both ways', async () => {
    const expected = Object.fromEntries(
      Object.entries(table)
        .filter(([name]) => !NOT_FROM_THE_BRIDGE.has(name))
        .map(([name, keys]) => [name, [...keys].sort()]),
    );
    expect(await commandsOfTheBridge()).toEqual(expected);
  });

  it('and the exceptions are back-end commands that the bridge indeed does not send', async () => {
    const sent = await commandsOfTheBridge();
    for (const name of NOT_FROM_THE_BRIDGE) {
      expect(table, name).toHaveProperty([name]);
      expect(sent, name).not.toHaveProperty([name]);
    }
  });
});
