// The view state kept in the web view's local storage: the saved view (one JSON
// object), and per project the read map and the flag that its first task load
// has seeded that map. Reads never throw: an unreadable or malformed value counts
// as absent. Failed writes are reported on the console and otherwise ignored.
import { DEFAULT_FILTERS } from './filters';
import type { ReadMap } from './read_state';
import { isSortBy, isTaskState } from './task_meta';
import type { Filters, UiMode, ViewMode } from './types';

export const APP_STATE_KEY = 'corvanite_app_state';
export const readStateKey = (projectId: string) => `corvanite_read_state:${projectId}`;
export const readSeededKey = (projectId: string) => `corvanite_read_seeded:${projectId}`;

export interface SavedView {
  currentProjectId: string | null;
  selectedTaskId: string | null;
  uiMode: UiMode;
  viewMode: ViewMode;
  filters: Filters;
  terminalCollapsed: boolean;
  reviewCollapsed: boolean;
  terminalHeight: number;
  reviewHeight: number;
  sidebarWidth: number;
  propertiesWidth: number;
}

export const DEFAULT_VIEW: SavedView = {
  currentProjectId: null,
  selectedTaskId: null,
  uiMode: 'list',
  viewMode: 'list',
  filters: DEFAULT_FILTERS,
  terminalCollapsed: false,
  reviewCollapsed: false,
  terminalHeight: 288,
  reviewHeight: 384,
  sidebarWidth: 240,
  propertiesWidth: 240,
};

const SAVED_KEYS = Object.keys(DEFAULT_VIEW) as (keyof SavedView)[];

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readText(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeText(key: string, value: string, failureNote: string): void {
  try {
    storage()?.setItem(key, value);
  } catch (error) {
    console.error(failureNote, error);
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isTextOrNull = (value: unknown): value is string | null => value === null || typeof value === 'string';
const isListOf = <T>(value: unknown, member: (item: unknown) => item is T): value is T[] =>
  Array.isArray(value) && value.every(member);
const isText = (value: unknown): value is string => typeof value === 'string';

// Each filter member is taken only when it has its proper form, else its default,
// so that no stored value can break the page.
function validFilters(stored: Record<string, unknown>): Filters {
  return {
    states: isListOf(stored.states, isTaskState) ? stored.states : DEFAULT_FILTERS.states,
    codeArea: isTextOrNull(stored.codeArea) ? stored.codeArea : DEFAULT_FILTERS.codeArea,
    initiative: isTextOrNull(stored.initiative) ? stored.initiative : DEFAULT_FILTERS.initiative,
    labels: isListOf(stored.labels, isText) ? stored.labels : DEFAULT_FILTERS.labels,
    sortBy: isSortBy(stored.sortBy) ? stored.sortBy : DEFAULT_FILTERS.sortBy,
  };
}

// A saved view whose selection, modes or filters have the wrong form is ignored
// whole; an accepted one is then read value by value, a bad value taking its default.
export function parseSavedView(text: string | null): SavedView | null {
  const stored = parseJson(text);
  if (
    !isObject(stored) ||
    !isTextOrNull(stored.currentProjectId) ||
    !isTextOrNull(stored.selectedTaskId) ||
    typeof stored.uiMode !== 'string' ||
    typeof stored.viewMode !== 'string' ||
    !isObject(stored.filters)
  ) {
    return null;
  }
  const number = (value: unknown, fallback: number) => (typeof value === 'number' ? value : fallback);
  return {
    currentProjectId: stored.currentProjectId,
    selectedTaskId: stored.selectedTaskId,
    uiMode: stored.uiMode === 'detail' ? 'detail' : 'list',
    viewMode: stored.viewMode === 'board' ? 'board' : 'list',
    filters: validFilters(stored.filters),
    terminalCollapsed: stored.terminalCollapsed === true,
    reviewCollapsed: stored.reviewCollapsed === true,
    terminalHeight: number(stored.terminalHeight, DEFAULT_VIEW.terminalHeight),
    reviewHeight: number(stored.reviewHeight, DEFAULT_VIEW.reviewHeight),
    sidebarWidth: number(stored.sidebarWidth, DEFAULT_VIEW.sidebarWidth),
    propertiesWidth: number(stored.propertiesWidth, DEFAULT_VIEW.propertiesWidth),
  };
}

export function loadSavedView(): SavedView {
  return parseSavedView(readText(APP_STATE_KEY)) ?? DEFAULT_VIEW;
}

// The JSON text of the saved values of any state that holds them.
export function savedViewText(state: SavedView): string {
  return JSON.stringify(Object.fromEntries(SAVED_KEYS.map((key) => [key, state[key]])));
}

export function storeSavedViewText(text: string): void {
  writeText(APP_STATE_KEY, text, 'Failed to persist state:');
}

export function loadReadMap(projectId: string): ReadMap {
  const waiting = waitingReadMaps.get(projectId);
  if (waiting) return waiting.map;
  const stored = parseJson(readText(readStateKey(projectId)));
  if (!isObject(stored)) return {};
  // The parsed object is the map: one of every task of the project, too many to copy
  // at the page's start. What is not a number is taken out of it.
  for (const taskId in stored) if (typeof stored[taskId] !== 'number') delete stored[taskId];
  return stored as ReadMap;
}

export function storeReadMap(projectId: string, map: ReadMap): void {
  waitingReadMaps.delete(projectId);
  writeText(readStateKey(projectId), JSON.stringify(map), 'Failed to persist read state:');
}

// A project's read map holds every task it has: writing it takes milliseconds, too
// long for the frame that shows an edit or the page's first paint. Maps stored one
// after another are written once, a moment later, when the page has nothing else to
// do; a newer map of the same project replaces one still waiting, and leaving the
// page writes whatever waits. The flag that the project's map was first seeded is
// written after the map, so that a page closed before the map was written seeds it
// again as at first.
const READ_MAP_DELAY_MS = 200;
const READ_MAP_IDLE_WAIT_MS = 1000;
const waitingReadMaps = new Map<string, { map: ReadMap; seeded: boolean }>();
let readMapTimer: ReturnType<typeof setTimeout> | null = null;
let readMapIdle: number | null = null;

export function storeReadMapSoon(projectId: string, map: ReadMap, { seeded = false } = {}): void {
  waitingReadMaps.set(projectId, { map, seeded: seeded || waitingReadMaps.get(projectId)?.seeded === true });
  if (readMapTimer !== null || readMapIdle !== null) return;
  readMapTimer = setTimeout(() => {
    readMapTimer = null;
    if (typeof requestIdleCallback !== 'function') return flushReadMaps();
    readMapIdle = requestIdleCallback(flushReadMaps, { timeout: READ_MAP_IDLE_WAIT_MS });
  }, READ_MAP_DELAY_MS);
}

export function flushReadMaps(): void {
  if (readMapTimer !== null) clearTimeout(readMapTimer);
  if (readMapIdle !== null) cancelIdleCallback(readMapIdle);
  readMapTimer = null;
  readMapIdle = null;
  for (const [projectId, { map, seeded }] of [...waitingReadMaps]) {
    storeReadMap(projectId, map);
    if (seeded) markReadSeeded(projectId);
  }
}

if (typeof window !== 'undefined') window.addEventListener('pagehide', flushReadMaps);

export function isReadSeeded(projectId: string): boolean {
  return waitingReadMaps.get(projectId)?.seeded === true || readText(readSeededKey(projectId)) === '1';
}

export function markReadSeeded(projectId: string): void {
  writeText(readSeededKey(projectId), '1', 'Failed to persist read-seeded flag:');
}
