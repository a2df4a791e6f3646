import { describe, expect, it } from 'vitest';
import { FONT_PRELOAD, startMainPage, type MainPageEnv } from './startup';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A page whose every service writes what it was asked into one log. */
function recordingPage(options: { present?: boolean; search?: string; stored?: Record<string, string>; broken?: boolean } = {}) {
  const log: string[] = [];
  const handlers = new Map<string, (event: Event) => void>();
  const langListeners: Array<() => void> = [];
  const page: { __ORVL__?: Record<string, unknown> } = {};
  const failing = () => {
    throw new Error('denied');
  };
  const env: MainPageEnv = {
    startStoreWiring: () => log.push('store wiring'),
    installPointerShim: () => log.push('pointer shim'),
    search: options.search ?? '',
    storage: options.broken
      ? { getItem: failing, removeItem: failing }
      : {
          getItem: (key) => options.stored?.[key] ?? null,
          removeItem: (key) => void log.push(`remove ${key}`),
        },
    indexedDB: options.broken
      ? { deleteDatabase: failing }
      : { deleteDatabase: (name) => (log.push(`delete database ${name}`), {}) as IDBOpenDBRequest },
    fonts: {
      load: async (font, text) => {
        log.push(`load font ${font} ${text}`);
        if (options.broken) throw new Error('no font');
        return [];
      },
    },
    window: Object.assign(page, {
      addEventListener: (type: string, handler: (event: Event) => void) => {
        log.push(`listen ${type}`);
        handlers.set(type, handler);
      },
    }),
    debugMembers: () => ({ useStore: 'the store' }),
    logError: (...parts) => log.push(`console ${parts.map(String).join(' ')}`),
    installQuitListener: async () => log.push('quit listener'),
    whenReady: async () => options.present ?? true,
    nativeStrings: () => ({ 'native.quitNow': 'Quit' }),
    setUiStrings: async (strings) => log.push(`set_ui_strings ${JSON.stringify(strings)}`),
    onLangChange: (listener) => void langListeners.push(listener),
    mount: () => log.push('mount'),
  };
  return { env, log, handlers, langListeners, page };
}

describe('main page start-up', () => {
  it('runs its steps in order and hands over the native texts once the back end is there', async () => {
    const { env, log, page } = recordingPage({ search: '?debug' });
    startMainPage(env);
    expect(log).toEqual([
      'store wiring',
      'pointer shim',
      'remove orvl.autosave.v1',
      'remove orvl.lastPath',
      'delete database orvl',
      `load font ${FONT_PRELOAD.font} ${FONT_PRELOAD.sample}`,
      'listen load',
      'listen error',
      'listen unhandledrejection',
      'quit listener',
      'mount',
    ]);
    expect(page.__ORVL__).toEqual({ useStore: 'the store' });
    await settle();
    expect(log.slice(11)).toEqual(['set_ui_strings {"native.quitNow":"Quit"}']);
  });

  it('sends the native texts again on every change of language', async () => {
    const { env, log, langListeners } = recordingPage();
    startMainPage(env);
    await settle();
    langListeners.forEach((listener) => listener());
    await settle();
    expect(log.filter((line) => line.startsWith('set_ui_strings'))).toHaveLength(2);
  });

  it('sends no texts and follows no language without a back end', async () => {
    const { env, log, langListeners } = recordingPage({ present: false });
    startMainPage(env);
    await settle();
    expect(log.some((line) => line.startsWith('set_ui_strings'))).toBe(false);
    expect(langListeners).toHaveLength(0);
  });

  it('installs the debug handle from the stored flag, and not without a request', () => {
    const stored = recordingPage({ stored: { 'orvl.debug': '1' } });
    startMainPage(stored.env);
    expect(stored.page.__ORVL__).toBeDefined();
    const plain = recordingPage({ search: '?debugger' });
    startMainPage(plain.env);
    expect(plain.page.__ORVL__).toBeUndefined();
  });

  it('starts with defaults when storage, IndexedDB and fonts refuse', async () => {
    const { env, log } = recordingPage({ broken: true });
    startMainPage(env);
    await settle();
    expect(log).toContain('mount');
    expect(log.some((line) => line.startsWith('console'))).toBe(false);
  });

  it('asks for the font again once the page has loaded, for a style sheet that came after the script', () => {
    const { env, log, handlers } = recordingPage();
    startMainPage(env);
    handlers.get('load')!({} as Event);
    const asked = `load font ${FONT_PRELOAD.font} ${FONT_PRELOAD.sample}`;
    expect(log.filter((line) => line === asked)).toHaveLength(2);
  });

  it('logs faults nobody handled and keeps the webview from reporting rejections again', () => {
    const { env, log, handlers } = recordingPage();
    startMainPage(env);
    handlers.get('error')!({ error: new Error('boom'), message: 'boom' } as unknown as Event);
    let prevented = false;
    handlers.get('unhandledrejection')!({ reason: 'lost', preventDefault: () => (prevented = true) } as unknown as Event);
    expect(log.filter((line) => line.startsWith('console'))).toEqual([
      'console Unhandled error: Error: boom',
      'console Unhandled promise rejection: lost',
    ]);
    expect(prevented).toBe(true);
  });
});
