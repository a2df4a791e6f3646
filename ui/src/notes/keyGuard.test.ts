import { describe, expect, it } from 'vitest';
import { guardAction, type GuardAction, type GuardRules } from './keyGuard';

const notes: GuardRules = { escapeFromText: false, blockSpaceAndBackspace: true };
const clipNote: GuardRules = { escapeFromText: true, blockSpaceAndBackspace: false };

const targets: Record<string, EventTarget> = {
  area: { tagName: 'TEXTAREA' } as unknown as EventTarget,
  body: { tagName: 'BODY' } as unknown as EventTarget,
  checkbox: { tagName: 'INPUT', type: 'checkbox' } as unknown as EventTarget,
};

describe('dialog key guard', () => {
  it.each<[string, string, { ctrl?: boolean; meta?: boolean }, GuardAction, GuardAction]>([
    // key, target, modifiers, notes dialog, clip note dialog
    ['Escape', 'body', {}, 'close', 'close'],
    ['Escape', 'area', {}, 'pass', 'close'],
    [' ', 'body', {}, 'block', 'stop'],
    ['Backspace', 'body', {}, 'block', 'stop'],
    [' ', 'checkbox', {}, 'block', 'stop'],
    [' ', 'area', {}, 'pass', 'pass'],
    ['Backspace', 'area', {}, 'pass', 'pass'],
    ['Delete', 'body', {}, 'stop', 'stop'],
    ['ArrowLeft', 'body', {}, 'stop', 'stop'],
    ['Tab', 'body', {}, 'pass', 'pass'],
    ['Enter', 'body', {}, 'pass', 'pass'],
    ['z', 'body', { ctrl: true }, 'pass', 'pass'],
    ['s', 'body', { meta: true }, 'pass', 'pass'],
  ])('%j on %s %o → %s / %s', (key, target, mods, inNotes, inClipNote) => {
    const event = { key, target: targets[target], ctrlKey: mods.ctrl === true, metaKey: mods.meta === true };
    expect(guardAction(event, notes)).toBe(inNotes);
    expect(guardAction(event, clipNote)).toBe(inClipNote);
  });
});
