import { describe, expect, it } from 'vitest';
import { en } from './en';
import { nativeStrings, t } from './index';

// The keys the back end reads (its own English fallbacks cover each), plus the firewall prompt
// that it only stores.
const BACK_END_KEYS = [
  'native.unresponsiveTitle',
  'native.unresponsiveMessage',
  'native.quitNow',
  'native.cancel',
  'native.openTitle',
  'native.saveAsTitle',
  'native.projectFilter',
  'native.toscTitle',
  'native.toscFilter',
  'native.winTitle',
  'native.winOpenOnPc',
  'native.winReached',
  'native.winYourIp',
  'native.winStep1',
  'native.winDownload',
  'native.winStep2',
  'native.winStep3',
  'native.winStep4',
  'native.winWhat',
  'native.firewallPrompt',
];

describe('native texts', () => {
  it('collects exactly the native keys of the English table, each non-blank', () => {
    const strings = nativeStrings();
    expect(Object.keys(strings).sort()).toEqual([...BACK_END_KEYS].sort());
    // The back end falls back to English for a blank text, which would hide a lost translation.
    for (const text of Object.values(strings)) expect(text.trim()).not.toBe('');
  });

  it('takes each text from the lookup of the current language', () => {
    const strings = nativeStrings((key) => `fr:${key}`);
    expect(strings['native.quitNow']).toBe('fr:native.quitNow');
    expect(Object.keys(strings)).toHaveLength(BACK_END_KEYS.length);
  });

  it('keeps the placeholders the back end fills in', () => {
    expect(en['native.winYourIp']).toContain('**{ip}**');
    expect(en['native.winStep3']).toMatch(/\{mac\}.*\{inPort\}/);
    expect(en['native.winOpenOnPc']).toContain('{mac}');
    expect(en['native.winDownload']).toContain('{name}');
    expect(en['native.unresponsiveMessage']).toContain('responding.\n\nQuit');
  });
});

describe('t', () => {
  it('gives the English text, or the key itself when the table lacks it', () => {
    expect(t('errors.quitMessage')).toBe('Quit the application?');
    expect(t('errors.noSuchKey')).toBe('errors.noSuchKey');
    expect(t('toString')).toBe('toString');
  });
});
