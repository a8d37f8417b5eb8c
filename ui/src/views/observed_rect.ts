// The size of a virtualised list's scrolling box, for its virtualiser, from an
// observer of the box: the observer reports it once the browser has laid the page out
// for a frame, and whenever it changes. (The virtualiser's own way reads it as the
// list is put in place, which lays the page out in the middle of React's commit.)
// The list draws from its `initialRect` until the first report.
import type { Virtualizer } from '@tanstack/react-virtual';

export function observeScrollRect(
  instance: Virtualizer<HTMLDivElement, Element>,
  report: (rect: { width: number; height: number }) => void,
): (() => void) | undefined {
  const element = instance.scrollElement;
  if (!element || typeof ResizeObserver === 'undefined') return undefined;
  const observer = new ResizeObserver(() => report({ width: element.clientWidth, height: element.clientHeight }));
  observer.observe(element);
  return () => observer.disconnect();
}

// Before the first report: as tall as the window, so that the first render draws
// what is in view rather than nothing.
export const windowHighRect = () => ({ width: 0, height: window.innerHeight });
