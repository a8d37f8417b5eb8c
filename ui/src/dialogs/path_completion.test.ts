import { describe, expect, it } from 'vitest';
import { acceptName, completionRequest, currentLine, listPlacement, matchingFolders, pathLines } from './path_completion';
import { suggestKey } from './project_key';

describe('path completion', () => {
  it('finds the line that holds the caret', () => {
    const text = '/a/one\n~/de\n/b';
    expect(currentLine(text, 9).line).toBe('~/de');
    expect(currentLine(text, 7).line).toBe('~/de');
    expect(currentLine(text, 0).line).toBe('/a/one');
    expect(currentLine(text, text.length).line).toBe('/b');
  });

  it.each([
    ['', null],
    ['   ', null],
    ['~/de', { directory: '~/', prefix: 'de' }],
    ['  /home/you/dev/  ', { directory: '/home/you/dev/', prefix: '' }],
    ['dev', { directory: '~', prefix: 'dev' }],
    ['C:\\Users\\you', { directory: '~', prefix: 'C:\\Users\\you' }],
    ['/srv/a\\b/c', { directory: '/srv/a\\b/', prefix: 'c' }],
  ])('splits %j', (line, expected) => {
    expect(completionRequest(line)).toEqual(expected);
  });

  it('keeps the folders that start with the prefix in any letter case', () => {
    expect(matchingFolders(['Desktop/', 'dev/', 'docs/', 'notes.txt', 'dev.log'], 'de')).toEqual(['Desktop/', 'dev/']);
    expect(matchingFolders(['a/', 'b'], '')).toEqual(['a/']);
  });

  // The dialog spans 100..500; the list keeps inside it.
  it.each([
    ['room below', { top: 120, bottom: 180 }, { above: false, maxHeight: 300 }],
    ['little room below', { top: 220, bottom: 380 }, { above: false, maxHeight: 112 }],
    ['too little below, more above', { top: 330, bottom: 420 }, { above: true, maxHeight: 222 }],
    ['too little either way', { top: 150, bottom: 440 }, { above: false, maxHeight: 52 }],
  ])('places the list with %s', (_case, field, expected) => {
    expect(listPlacement(field, { top: 100, bottom: 500 })).toEqual(expected);
  });

  it('replaces the last segment of the caret’s line and puts the caret at its end', () => {
    expect(acceptName('/x\n~/de\n/y', 5, 'dev/')).toEqual({ text: '/x\n~/dev/\n/y', caret: 9 });
    expect(acceptName('de', 2, 'dev/')).toEqual({ text: 'dev/', caret: 4 });
  });

  it('sends the non-blank lines trimmed', () => {
    expect(pathLines(' /a \n\n   \n/b\r\n')).toEqual(['/a', '/b']);
    expect(pathLines('\n  \n')).toEqual([]);
  });
});

describe('key suggestion', () => {
  it.each([
    ['Checkout revamp', 'CR'],
    ['Web', null],
    ['', null],
    ['payments api v2', 'PAV'],
    ['a b c d e f', 'ABCD'],
    ['  spaced   out  ', 'SO'],
    ['Ünicode über alles', 'NBA'],
    ['web-frontend app', 'WA'],
  ])('%j suggests %s', (name, expected) => {
    expect(suggestKey(name)).toBe(expected);
  });
});
