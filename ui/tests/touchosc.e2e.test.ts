// End to end: TouchOSC layout files read through the real back end (orvtime-headless). A .tosc
// file is the layout's XML compressed with zlib; the back end unpacks it and the page parses it.
// The page's XML parser is stood in for by the tests' own small reader.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the test is skipped.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync, deflateSync, gzipSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { doc, frame, midi, node, prop } from '../src/touchosc/layoutFixture';
import { initialTouchOsc } from '../src/touchosc/state';
import { testXmlParse } from '../src/touchosc/testXml';
import { createTouchOsc, useTouchOsc, type TouchOsc } from '../src/touchosc/touchOsc';
import { headlessBinary, headlessMissing, readyBridge, startHeadless, type HeadlessHost } from './headless-host';

if (headlessMissing !== null) console.warn(`TouchOSC layout end-to-end test skipped: ${headlessMissing}`);

const XML = doc(
  node('GROUP', {
    props: [frame(0, 0, 800, 600), prop('s', 'name', 'Stage desk')],
    children: [
      node('GRID', {
        props: [frame(10, 10, 400, 100)],
        messages: [midi('NOTE_ON', 0, 36)],
        children: Array.from({ length: 4 }, (_, i) => node('BUTTON', { props: [prop('s', 'name', `pad ${i}`)] })),
      }),
    ],
  }),
);

let host: HeadlessHost | null = null;
let folder = '';
let tablet: TouchOsc | null = null;
afterEach(async () => {
  tablet?.stopTouchOsc();
  tablet = null;
  vi.unstubAllGlobals();
  await host?.close();
  host = null;
  if (folder) rmSync(folder, { recursive: true, force: true });
  folder = '';
});

describe.skipIf(headlessMissing !== null)('TouchOSC layouts through orvtime-headless', () => {
  it('opens compressed layouts and reports a file that is none', { timeout: 30000 }, async () => {
    vi.stubGlobal('DOMParser', class {
      parseFromString(text: string) {
        return testXmlParse(text);
      }
    });
    folder = mkdtempSync(join(tmpdir(), 'orv-tosc-'));
    host = startHeadless(headlessBinary);
    const bridge = await readyBridge(host);
    const tosc = createTouchOsc({ io: bridge, now: () => performance.now() });
    tablet = tosc;

    const files: Array<[string, Buffer]> = [
      ['zlib.tosc', deflateSync(Buffer.from(XML, 'utf8'))],
      ['gzip.tosc', gzipSync(Buffer.from(XML, 'utf8'))],
      ['raw.tosc', deflateRawSync(Buffer.from(XML, 'utf8'))],
      ['plain.xml', Buffer.from(`\uFEFF  ${XML}`, 'utf8')],
    ];
    for (const [name, bytes] of files) {
      const path = join(folder, name);
      writeFileSync(path, bytes);
      useTouchOsc.setState(initialTouchOsc());
      expect(await tosc.loadLayout(path), name).toBe(true);
      const state = useTouchOsc.getState();
      expect(state).toMatchObject({ path, name, error: '' });
      expect(state.modified).toBeGreaterThan(0);
      expect(state.layout?.name).toBe('Stage desk');
      expect(state.layout?.nodes.filter((n) => n.interactive).map((n) => n.midi[0].num)).toEqual([36, 37, 38, 39]);
    }

    const junk = join(folder, 'junk.tosc');
    writeFileSync(junk, Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]));
    expect(await tosc.loadLayout(junk)).toBe(false);
    expect(useTouchOsc.getState()).toMatchObject({ path: junk, error: 'not a TouchOSC layout (.tosc)', layout: null });
  });
});
