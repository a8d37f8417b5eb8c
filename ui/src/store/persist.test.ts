import { afterEach, describe, expect, it, vi } from 'vitest';
import '../test/setup';
import { DEFAULT_FILTERS } from './filters';
import {
  APP_STATE_KEY,
  isReadSeeded,
  readSeededKey,
  DEFAULT_VIEW,
  loadReadMap,
  loadSavedView,
  parseSavedView,
  readStateKey,
  storeReadMap,
  storeReadMapSoon,
} from './persist';

const saved = (value: Record<string, unknown>) =>
  JSON.stringify({ currentProjectId: 'p1', selectedTaskId: null, uiMode: 'detail', viewMode: 'board', filters: {}, ...value });

describe('saved view state', () => {
  it('starts from the defaults with empty local storage', () => {
    expect(loadSavedView()).toEqual(DEFAULT_VIEW);
    expect(DEFAULT_VIEW).toMatchObject({
      uiMode: 'list',
      viewMode: 'list',
      terminalHeight: 288,
      reviewHeight: 384,
      sidebarWidth: 240,
      propertiesWidth: 240,
    });
    expect(DEFAULT_VIEW.filters).toEqual({ states: [], codeArea: null, initiative: null, labels: [], sortBy: 'created' });
  });

  it.each([
    ['not JSON', '{'],
    ['not an object', '[1]'],
    ['a number as uiMode', saved({ uiMode: 3 })],
    ['a number as the project', saved({ currentProjectId: 7 })],
    ['filters that are not an object', saved({ filters: ['done'] })],
    ['no filters at all', JSON.stringify({ currentProjectId: null, selectedTaskId: null, uiMode: 'list', viewMode: 'list' })],
  ])('ignores %s whole', (_case, text) => {
    expect(parseSavedView(text)).toBeNull();
  });

  it('takes a valid value, with a missing label filter as empty', () => {
    const view = parseSavedView(saved({ filters: { states: ['done'], sortBy: 'priority' }, sidebarWidth: 300 }));
    expect(view).toMatchObject({
      currentProjectId: 'p1',
      uiMode: 'detail',
      viewMode: 'board',
      filters: { states: ['done'], labels: [], sortBy: 'priority', codeArea: null, initiative: null },
      sidebarWidth: 300,
      terminalHeight: 288,
      terminalCollapsed: false,
    });
  });

  it('gives each malformed filter member its default and keeps the good ones', () => {
    const view = parseSavedView(
      saved({
        filters: { states: ['done', 'bogus'], labels: ['ui', 3], sortBy: 'alphabetical', codeArea: 5, initiative: 'Q3' },
      }),
    );
    expect(view?.filters).toEqual({ ...DEFAULT_FILTERS, initiative: 'Q3' });
  });

  it('falls back value by value for sizes, flags and unknown modes', () => {
    const view = parseSavedView(
      saved({ uiMode: 'grid', viewMode: 'table', terminalHeight: '400', reviewCollapsed: 'yes', terminalCollapsed: true }),
    );
    expect(view).toMatchObject({
      uiMode: 'list',
      viewMode: 'list',
      terminalHeight: 288,
      reviewCollapsed: false,
      terminalCollapsed: true,
    });
  });

  it('reads the stored value at page load', () => {
    localStorage.setItem(APP_STATE_KEY, saved({}));
    expect(loadSavedView().viewMode).toBe('board');
  });
});

describe('stored read map', () => {
  it('reads a malformed map as empty and drops entries that are not numbers', () => {
    localStorage.setItem(readStateKey('p1'), 'nope');
    expect(loadReadMap('p1')).toEqual({});
    localStorage.setItem(readStateKey('p1'), JSON.stringify({ a: 5, b: 'x' }));
    expect(loadReadMap('p1')).toEqual({ a: 5 });
  });

  describe('marks written a moment later', () => {
    afterEach(() => vi.useRealTimers());
    const stored = (projectId: string) => JSON.parse(localStorage.getItem(readStateKey(projectId)) ?? 'null');

    it('writes the newest map of a burst once, and what waits when the page is left', () => {
      vi.useFakeTimers();
      storeReadMapSoon('p1', { a: 1 });
      storeReadMapSoon('p1', { a: 2 });
      expect(stored('p1')).toBeNull();
      // The page reads what waits, not the older stored map.
      expect(loadReadMap('p1')).toEqual({ a: 2 });
      vi.runAllTimers();
      expect(stored('p1')).toEqual({ a: 2 });

      storeReadMapSoon('p2', { b: 1 });
      window.dispatchEvent(new Event('pagehide'));
      expect(stored('p2')).toEqual({ b: 1 });
    });

    it('writes the flag of a first seeding with its map, not before', () => {
      vi.useFakeTimers();
      storeReadMapSoon('p1', { a: 1 }, { seeded: true });
      storeReadMapSoon('p1', { a: 1, b: 0 });
      expect(isReadSeeded('p1')).toBe(true);
      expect(localStorage.getItem(readSeededKey('p1'))).toBeNull();
      vi.runAllTimers();
      expect(stored('p1')).toEqual({ a: 1, b: 0 });
      expect(localStorage.getItem(readSeededKey('p1'))).toBe('1');
    });

    it('never writes a waiting map over a newer one written at once', () => {
      vi.useFakeTimers();
      storeReadMapSoon('p1', { a: 1 });
      storeReadMap('p1', { a: 1, b: 2 });
      vi.runAllTimers();
      expect(stored('p1')).toEqual({ a: 1, b: 2 });
    });
  });
});
