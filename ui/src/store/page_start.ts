// The page's start: the reads its first paint shows (the project list and the view
// it was left in), and that first paint, which the reads and work it does not need
// wait for (the code tree, the sync status, closing the open project's lost
// sessions, the environment check, the notification permission, the parts of the
// page loaded later), so that none of them holds up the board. Outside a start (a
// view shown on its own in a test, any time after the start) nothing waits.

import { useEffect, useState } from 'react';
import { getAppStore, type AppStore } from './app_store';
import { subscribeToBridgeEvents } from './bridge_reactions';

// A page that is not shown paints nothing; its start goes on after this long.
const PAINT_WAIT_MS = 1000;

// How long the start waits for the project list and the saved project's lists before
// it draws the frame without them (they then come in as they arrive).
export const START_WAIT_MS = 500;

let painted: Promise<void> = Promise.resolve();
let paintedNow = true;

// Runs `then` once the next frame has been rendered (a task posted from a frame
// callback runs after that frame), or after PAINT_WAIT_MS when no frame comes.
export function afterNextPaint(then: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    then();
  };
  const timer = setTimeout(once, PAINT_WAIT_MS);
  requestAnimationFrame(() =>
    setTimeout(() => {
      clearTimeout(timer);
      once();
    }, 0),
  );
}

// From now on whenStartPainted waits; the function returned ends the wait once the
// next frame has been painted (it is safe to call more than once).
export function holdUntilPainted(): () => void {
  let release!: () => void;
  paintedNow = false;
  painted = new Promise((resolve) => (release = resolve));
  const done = painted;
  void done.then(() => {
    if (painted === done) paintedNow = true;
  });
  let called = false;
  return () => {
    if (called) return;
    called = true;
    afterNextPaint(release);
  };
}

export function whenStartPainted(): Promise<void> {
  return painted;
}

// Whether the start has painted, for a view that draws less until then (what is just
// out of view, say); it draws again once the start has painted.
export function useStartPainted(): boolean {
  const [now, setNow] = useState(paintedNow);
  useEffect(() => {
    if (now) return;
    let mounted = true;
    void whenStartPainted().then(() => mounted && setNow(true));
    return () => {
      mounted = false;
    };
  }, [now]);
  return now;
}

// Reopens the saved project, and the saved task when the page was left in detail
// mode, once the project list is there. The start leaves closing the project's lost
// sessions until it has painted the project.
export async function openSavedView(reconcile: boolean): Promise<void> {
  const state = getAppStore().getState();
  const projectId = state.currentProjectId;
  const saved = projectId !== null && state.projects.some((project) => project.id === projectId);
  if (!saved || state.tasks.length > 0) return;
  await state.restoreProject(projectId, { reconcile });
  if (!reconcile) void whenStartPainted().then(() => getAppStore().getState().reconcileProject(projectId));
  const { selectedTaskId, uiMode, selectTask } = getAppStore().getState();
  if (selectedTaskId !== null && uiMode === 'detail') selectTask(selectedTaskId);
}

let started: { store: AppStore; reads: Promise<void> } | null = null;

// The start's reads: the project list, then the saved view; once per store, the
// second call answering the first one's promise.
export function startPage(): Promise<void> {
  const store = getAppStore();
  if (started?.store !== store) started = { store, reads: store.getState().loadProjects().then(() => openSavedView(false)) };
  return started.reads;
}

let events: { store: AppStore; end(): void } | null = null;

// The root view's reactions to the back end's events, subscribed once per store
// however many times this is called; the answer ends them.
export function subscribePageEvents(): () => void {
  const store = getAppStore();
  if (events?.store !== store) events = { store, end: subscribeToBridgeEvents() };
  const held = events;
  return () => {
    if (events !== held) return;
    events = null;
    held.end();
  };
}
