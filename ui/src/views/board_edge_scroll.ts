// Scrolling while a dragged card is held near an edge: the board sideways near its
// left or right edge (only a few of its columns fit a window), and the column under
// the pointer up or down near its top or bottom. The nearer the edge, the faster.
import { useEffect, type RefObject } from 'react';

// How near an edge the pointer must be, and the most the view moves per frame.
export const EDGE_ZONE_PX = 48;
const MAX_STEP_PX = 24;

// The step for a pointer at `position` between the edges `start` and `end`:
// negative near the start, positive near the end, 0 elsewhere.
export function edgeStep(position: number, start: number, end: number): number {
  const zone = Math.min(EDGE_ZONE_PX, (end - start) / 3);
  if (zone <= 0) return 0;
  const nearness = (edge: number) => Math.min(1, Math.max(0, (zone - Math.abs(position - edge)) / zone));
  if (position < start + zone) return -Math.ceil(MAX_STEP_PX * nearness(start));
  if (position > end - zone) return Math.ceil(MAX_STEP_PX * nearness(end));
  return 0;
}

// While `active`, scrolls once per frame as the pointer's place asks; `scrolled`
// runs after each frame that moved anything (the column under the pointer may
// have changed).
export function useEdgeScroll(
  board: RefObject<HTMLElement | null>,
  pointer: RefObject<{ x: number; y: number }>,
  active: boolean,
  scrolled: () => void,
): void {
  useEffect(() => {
    if (!active) return;
    let frame = 0;
    const step = () => {
      const element = board.current;
      const { x, y } = pointer.current;
      let moved = false;
      if (element) {
        const box = element.getBoundingClientRect();
        const sideways = edgeStep(x, box.left, box.right);
        if (sideways !== 0 && y >= box.top && y <= box.bottom) {
          const before = element.scrollLeft;
          element.scrollLeft += sideways;
          moved = element.scrollLeft !== before;
        }
        const cards = document.elementFromPoint(x, y)?.closest<HTMLElement>('.column-cards');
        if (cards && element.contains(cards)) {
          const column = cards.getBoundingClientRect();
          const down = edgeStep(y, column.top, column.bottom);
          if (down !== 0) {
            const before = cards.scrollTop;
            cards.scrollTop += down;
            moved = moved || cards.scrollTop !== before;
          }
        }
      }
      if (moved) scrolled();
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [active, board, pointer, scrolled]);
}
