// A host for the tests of the session and file modules: it records every command with the
// time it arrived and answers from a table that a test may change at any point.

import type { OrvHost } from '../host';
import type { KeyStore } from '../host/storage';

export interface HostCall {
  cmd: string;
  args?: unknown;
  headers?: Record<string, string>;
  at: number;
}

export type Answers = Record<string, (args: unknown) => unknown>;

export interface RecordingHost extends OrvHost {
  calls: HostCall[];
  answers: Answers;
}

/** Commands without an answer reply null; an answer that throws rejects the command. */
export function recordingHost(answers: Answers = {}): RecordingHost {
  const host: RecordingHost = {
    label: 'main',
    calls: [],
    answers: { ...answers },
    async invoke(cmd, args, options) {
      host.calls.push({ cmd, args, headers: options?.headers, at: Date.now() });
      const answer = host.answers[cmd];
      return answer ? answer(args) : null;
    },
    async listen() {
      return () => {};
    },
  };
  return host;
}

export function memoryStorage(): KeyStore & { values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
  };
}
