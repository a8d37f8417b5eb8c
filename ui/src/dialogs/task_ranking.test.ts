import { describe, expect, it } from 'vitest';
import { fuzzyScore, rankTexts } from './task_ranking';

const texts = (...lines: string[]) => lines.map((line) => line.toLowerCase());
const ranked = (lines: string[], query: string, among?: Int32Array) => [...rankTexts(texts(...lines), query, among)].map((at) => lines[at]);

describe('the jump ranking', () => {
  it('holds only the texts with the characters in order, word starts first, ties in list order', () => {
    const lines = ['WEB-5 Login page', 'WEB-6 Login tests', 'WEB-7 Blog post', 'WEB-8 Logout'];
    expect(ranked(lines, 'web-6')).toEqual(['WEB-6 Login tests']);
    expect(ranked(lines, 'lo')).toEqual(['WEB-8 Logout', 'WEB-5 Login page', 'WEB-6 Login tests', 'WEB-7 Blog post']);
    expect(ranked(lines, 'lp')).toEqual(['WEB-5 Login page', 'WEB-7 Blog post']);
    expect(ranked(lines, 'zz')).toEqual([]);
    expect(ranked(lines, '')).toEqual(lines);
  });

  it('finds a text whose word start lies past the only place that leaves room for the rest', () => {
    // Taking the "a" of "apple" would leave no "x" after it.
    expect(fuzzyScore('bax apple', 'ax')).toBeGreaterThan(0);
    expect(fuzzyScore('ab', 'ba')).toBe(0);
  });

  it('ranks a longer text among those that held the shorter one only', () => {
    const lines = ['one fix', 'two', 'fix three'];
    const first = rankTexts(texts(...lines), 'fi');
    expect(ranked(lines, 'fix', first)).toEqual(['one fix', 'fix three']);
  });
});
