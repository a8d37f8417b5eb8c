// Shared set-up of the page's unit tests: what jsdom lacks for the widgets, and a
// clean start for each case (empty local storage, a fresh store, a fake back end).
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach } from 'vitest';
import { setTransport } from '../bridge';
import { preloadLazyViews } from '../lazy_views';
import { resetAppStore } from '../store/app_store';
import { resetNotificationPermission } from '../store/notifications';
import { flushReadMaps } from '../store/persist';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoResizeObserver as unknown as typeof ResizeObserver;
// As in Chromium, scrolling answers a Promise, so an effect that hands it back to
// React fails here as it does in the browser.
Element.prototype.scrollIntoView ??= function scrollIntoView() {
  return Promise.resolve();
} as Element['scrollIntoView'];
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.setPointerCapture ??= () => {};
Element.prototype.releasePointerCapture ??= () => {};
// jsdom lays nothing out; a viewport height lets the virtualised list render its rows.
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 720 });
Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 1024 });

// The parts the page loads once it has painted are there from the start here, as
// they are in the page by the time it is used.
beforeAll(() => preloadLazyViews());

beforeEach(() => {
  localStorage.clear();
  resetNotificationPermission();
  resetAppStore();
});

afterEach(() => {
  // Read marks still waiting are written now, into this case's storage, which the next case empties.
  flushReadMaps();
  cleanup();
  setTransport(null);
});
