import { describe, expect, it } from 'vitest';
import { formatCost, formatDateTime, formatEventTime, isoTime, taskKey, UNKNOWN_TIME } from './format';

describe('task key', () => {
  it.each([
    [{ number: 12, numberPending: false }, 'WEB-12'],
    [{ number: 12, numberPending: true }, 'WEB-…'],
  ])('%o reads %s', (task, expected) => {
    expect(taskKey('WEB', task)).toBe(expected);
  });
});

describe('cost', () => {
  it.each([
    [0, '$0.00'],
    [-1, '$0.00'],
    [0.004, '<$0.01'],
    [0.01, '$0.01'],
    [1.234, '$1.23'],
    [12.5, '$12.50'],
  ])('%s dollars reads %s', (usd, expected) => {
    expect(formatCost(usd)).toBe(expected);
  });
});

describe('stored times', () => {
  // Times another installation or an earlier version may have stored: the last that a
  // 64-bit integer holds, one past what a date holds, and what is not a number.
  it.each([2 ** 63 - 1, 8.64e15 + 1, -(2 ** 63), Number.NaN, null as unknown as number])('%s is drawn as the fallback', (ms) => {
    expect(formatEventTime(ms)).toBe(UNKNOWN_TIME);
    expect(formatDateTime(ms)).toBe(UNKNOWN_TIME);
    expect(isoTime(ms)).toBeUndefined();
  });

  it('draws a time a date holds', () => {
    expect(isoTime(8.64e15)).toBe('+275760-09-13T00:00:00.000Z');
    expect(isoTime(0)).toBe('1970-01-01T00:00:00.000Z');
    expect(formatEventTime(1_700_000_000_000)).not.toBe(UNKNOWN_TIME);
  });
});

declare global {
  interface ImportMeta {
    glob(pattern: string, options: { query: '?raw'; import: 'default'; eager: true }): Record<string, string>;
  }
}

// Every place of the page that makes a date of a number goes through storedDate: a
// date made anywhere else throws, or draws "Invalid Date", for a time out of range.
describe('dates are made in one place', () => {
  const sources = import.meta.glob('/src/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
  const dateMaking = /new Date\(|Date\.UTC\(|Date\.parse\(|Intl\.(DateTimeFormat|RelativeTimeFormat)|\.toISOString\(|\.toLocale(Date|Time)String\(|\.toUTCString\(/;

  it('reads the page\'s sources', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(100);
  });

  it.each(Object.entries(sources).filter(([file]) => !/\.test\.tsx?$|\/test\/|\/store\/format\.ts$/.test(file)))(
    '%s makes no date of its own',
    (_file, text) => {
      expect(text.split('\n').filter((line) => dateMaking.test(line))).toEqual([]);
    },
  );
});
