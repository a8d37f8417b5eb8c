import { describe, expect, it } from 'vitest';
import { labelColor } from './label_color';
import { labelColors } from './TaskBits';

const FALLBACK = '#6b7280';

describe('label colours', () => {
  it.each([
    ['#3b82f6', '#3b82f6'],
    ['#FFF', '#FFF'],
    ['#fff url(https://beacon.invalid/label.png)', FALLBACK],
    ['url(https://beacon.invalid/label.png)', FALLBACK],
    ['red', FALLBACK],
    ['#12345', FALLBACK],
    ['#3b82f6;color:red', FALLBACK],
    ['', FALLBACK],
    [null, FALLBACK],
  ])('draws %j as %s', (color, drawn) => {
    expect(labelColor(color, FALLBACK)).toBe(drawn);
  });

  it('draws a project label whose colour is not one like a label without a project label', () => {
    const colorOf = labelColors([{ id: 'l1', name: 'bug', color: '#fff url(https://beacon.invalid/label.png)' }], FALLBACK);
    expect([colorOf('bug'), colorOf('unknown')]).toEqual([FALLBACK, FALLBACK]);
  });
});
