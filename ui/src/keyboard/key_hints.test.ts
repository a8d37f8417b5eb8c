import { describe, expect, it } from 'vitest';
import { keyHint } from './key_hints';

describe('key hints', () => {
  it.each([
    ['Mod+K', 'Ctrl+K', '⌘K'],
    ['Mod+Enter', 'Ctrl+Enter', '⌘↵'],
    ['Mod+Shift+Enter', 'Ctrl+Shift+Enter', '⇧⌘↵'],
    ['Shift+P', 'Shift+P', '⇧P'],
    ['Enter', 'Enter', '↵'],
  ])('%s reads %j off the Mac and %j on it', (combination, other, mac) => {
    expect(keyHint(combination, 'other')).toBe(other);
    expect(keyHint(combination, 'mac')).toBe(mac);
  });
});
