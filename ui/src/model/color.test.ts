import { describe, expect, it } from 'vitest';
import { colorToHex, DEFAULT_HEX } from './color';

describe('colorToHex', () => {
  const page: Record<string, string> = {
    '--orange': ' #4d8bff',
    '--neon-green': 'rgb(70, 240, 176)',
    '--neon-cyan': 'rgba(56, 216, 255, 0.5)',
    '--neon-pink': 'hsl(330 100% 69%)',
    '--short': '#abc',
  };
  const readPage = (name: string) => page[name] ?? '';

  it.each([
    ['a hex colour stays', '#12ab9F', '#12ab9f'],
    ['a short hex colour is spelled out', '#abc', '#aabbcc'],
    ['a computed hex value', 'var(--orange)', '#4d8bff'],
    ['a computed rgb() list', 'var(--neon-green)', '#46f0b0'],
    ['a computed rgba() list drops the alpha', 'var(--neon-cyan)', '#38d8ff'],
    ['a short computed hex value', 'var(--short)', '#aabbcc'],
    ['an unusable computed value falls back to the table', 'var(--neon-pink)', '#ff4d9d'],
    ['an unset variable of the table', 'var(--neon-purple)', '#9b5cff'],
    ['an unknown variable', 'var(--nothing)', DEFAULT_HEX],
    ['an empty colour', '', DEFAULT_HEX],
    ['no colour at all', undefined, DEFAULT_HEX],
    ['a colour name', 'red', DEFAULT_HEX],
  ])('%s', (_case, color, hex) => {
    expect(colorToHex(color, readPage)).toBe(hex);
  });

  it('gives the table value when the page cannot be read', () => {
    expect(
      colorToHex('var(--neon-red)', () => {
        throw new Error('no page');
      }),
    ).toBe('#ff3b3b');
    // Outside a page (this test runs without a document) the default reader answers nothing.
    expect(colorToHex('var(--neon-yellow)')).toBe('#ffd24d');
  });
});
