// The real main page in Chromium with its host backed by orvtime-headless: the page is built
// with the project's Vite configuration and served on loopback; its host object passes every
// command to the back end and every back-end event the page listens to back into the page, as
// the desktop window would.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import type { OrvHost } from '../src/host';

export const CHROMIUM = process.env.ORV_CHROMIUM ?? '/usr/bin/chromium';

const UI_ROOT = fileURLToPath(new URL('..', import.meta.url));
const MIME: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** Builds the main page into a fresh folder and serves it on loopback. */
export async function servePage(outDir: string): Promise<{ origin: string; server: Server }> {
  await build({
    root: UI_ROOT,
    configFile: join(UI_ROOT, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
  });
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(outDir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(outDir + sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { origin: `http://127.0.0.1:${port}`, server };
}

/** Headless Debian Chromium that reaches nothing beyond this machine on its own. */
export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...extraArgs,
    ],
  });
}

type Reply = { ok: unknown } | { bytes: string } | { err: unknown };
type Emitting = { __orvEmit(event: string, payload: unknown): void };

export interface ConnectOptions {
  /** Every command the page sends, written down here. */
  sent?: Array<{ cmd: string; args: unknown }>;
  /**
   * The port the page's OSC input listens on from its start, instead of the show's default,
   * so that pages of tests running at once do not take each other's port (the second would
   * greet the test with an error dialog). Needs the page opened with "?debug".
   */
  oscInPort?: number;
  /** The window the page runs in: "main" unless told ("mini" for the mini page). */
  label?: string;
}

/**
 * Gives the page (before it loads) a host whose commands go to `backEnd` and whose listeners
 * hear `backEnd`'s events. A refused command reaches the page with the back end's own error
 * value; replies in bytes arrive as bytes.
 */
export async function connectPage(
  page: Page,
  backEnd: OrvHost,
  { sent, oscInPort, label = 'main' }: ConnectOptions = {},
): Promise<void> {
  await page.exposeFunction('__orvForward', async (cmd: string, args: unknown): Promise<Reply> => {
    sent?.push({ cmd, args });
    try {
      const ok = await backEnd.invoke(cmd, args);
      // Bytes cross into the page as base64 and become bytes again there.
      return ok instanceof Uint8Array ? { bytes: Buffer.from(ok).toString('base64') } : { ok };
    } catch (err) {
      return { err };
    }
  });
  const heard = new Set<string>();
  await page.exposeFunction('__orvListen', async (event: string) => {
    if (heard.has(event)) return;
    heard.add(event);
    await backEnd.listen(event, (payload) => {
      // A page already closed has no use for the event.
      page
        .evaluate(([name, value]) => (window as unknown as Emitting).__orvEmit(name, value), [event, payload] as const)
        .catch(() => undefined);
    });
  });
  await page.addInitScript(([inPort, windowLabel]: [number | null, string]) => {
    const w = window as unknown as Record<string, unknown>;
    if (inPort !== null) {
      // The debug handle arrives before the page mounts, and with it the store to set the port in.
      type Handle = { useStore?: { getState(): Record<string, unknown>; setState(patch: Record<string, unknown>): void } };
      Object.defineProperty(w, '__ORVL__', {
        configurable: true,
        get: () => undefined,
        set: (handle: Handle) => {
          Object.defineProperty(w, '__ORVL__', { configurable: true, writable: true, value: handle });
          const store = handle.useStore;
          if (!store) return;
          const state = store.getState() as { oscInputs: Array<Record<string, unknown>>; ltc: Record<string, unknown> };
          store.setState({
            oscInputs: state.oscInputs.map((row, i) => (i === 0 ? { ...row, port: inPort } : row)),
            ltc: { ...state.ltc, oscInputPort: inPort },
          });
        },
      });
    }
    const forward = w.__orvForward as (cmd: string, args: unknown) => Promise<Reply>;
    const listen = w.__orvListen as (event: string) => Promise<void>;
    const handlers = new Map<string, Set<(payload: unknown) => void>>();
    w.__orvEmit = (event: string, payload: unknown) => {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    };
    w.__orvTestHost = {
      label: windowLabel,
      invoke: async (cmd: string, args: unknown) => {
        const reply = await forward(cmd, args);
        if ('err' in reply) throw reply.err;
        if ('bytes' in reply) return Uint8Array.from(atob(reply.bytes), (c) => c.charCodeAt(0));
        return reply.ok;
      },
      listen: async (event: string, handler: (payload: unknown) => void) => {
        const set = handlers.get(event) ?? new Set();
        set.add(handler);
        handlers.set(event, set);
        await listen(event);
        return () => void set.delete(handler);
      },
    };
  }, [oscInPort ?? null, label] as [number | null, string]);
}
