import { describe, expect, it } from 'vitest';
import { formatCost, taskKey } from './format';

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
