// Keeping the board's cursor card in view: a cursor move scrolls the board sideways
// to the card's column and the column to the card. It runs from a store
// subscription as the cursor changes, before the page is rendered again: the
// layout is still clean then, so reading and writing scroll positions costs no
// extra layout, and no column re-renders for a move (only the two cards whose
// outline changes do).
import type { Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { getAppStore } from '../store/app_store';
import { cardPlaceOf } from '../store/cursor';
import type { BoardColumns } from '../store/filters';
import { selectBoardColumns } from '../store/selectors';
import type { AppState } from '../store/state';
import { TASK_STATES } from '../store/task_meta';
import type { TaskState, TaskSummary } from '../store/types';

// The board's geometry as the style sheet sets it: where each column sits.
export const BOARD_PADDING_PX = 16;
export const COLUMN_WIDTH_PX = 288;
export const COLUMN_GAP_PX = 10;
export const COLUMN_PITCH_PX = COLUMN_WIDTH_PX + COLUMN_GAP_PX;

// Scrolls the cards of a drawn column so that its card at `index` is in view.
export type CardScroller = (index: number) => void;
// The drawn columns' scrollers, by state.
export type CardScrollers = Map<TaskState, CardScroller>;

interface Place {
  state: TaskState;
  index: number;
}

// Scrolls `box` by the least amount that shows the span from `start` to `end` of
// its content: to the start edge from before, to the end edge from beyond.
// Answers whether it moved.
function scrollSpanIntoView(box: HTMLElement, axis: 'x' | 'y', start: number, end: number): boolean {
  const position = axis === 'x' ? box.scrollLeft : box.scrollTop;
  const size = axis === 'x' ? box.clientWidth : box.clientHeight;
  let next = position;
  if (start < position) next = start;
  else if (end > position + size) next = end - size;
  if (next === position) return false;
  if (axis === 'x') box.scrollLeft = next;
  else box.scrollTop = next;
  return true;
}

// Brings the cursor's card into view whenever it moves to another card, or the
// columns change under it (a task moved to the next column keeps the cursor).
export function useCursorCardInView(
  board: RefObject<HTMLElement | null>,
  cardScrollers: CardScrollers,
  columns: BoardColumns,
): void {
  const shown = useRef<Place | null>(null);
  const show = useCallback(
    (state: AppState) => {
      const place = cardPlaceOf(selectBoardColumns(state), state.cursorTaskId);
      const last = shown.current;
      shown.current = place;
      if (!place || (last && last.state === place.state && last.index === place.index)) return;
      const element = board.current;
      // The column with the board's padding on both sides.
      const left = TASK_STATES.indexOf(place.state) * COLUMN_PITCH_PX;
      if (element) scrollSpanIntoView(element, 'x', left, left + COLUMN_WIDTH_PX + 2 * BOARD_PADDING_PX);
      // A column out of view draws no cards: it brings the card in once drawn.
      cardScrollers.get(place.state)?.(place.index);
    },
    [board, cardScrollers],
  );
  useEffect(
    () =>
      getAppStore().subscribe((state, previous) => {
        if (state.cursorTaskId !== previous.cursorTaskId) show(state);
      }),
    [show],
  );
  useLayoutEffect(() => show(getAppStore().getState()), [columns, show]);
}

// Offers the column's scroller to the board while its cards are drawn; a column
// drawn once the cursor is already in it (it came into view) shows the card then.
export function useColumnCardScroller(
  state: TaskState,
  cards: TaskSummary[],
  virtualizer: Virtualizer<HTMLDivElement, Element>,
  scroller: RefObject<HTMLDivElement | null>,
  cardScrollers: CardScrollers,
): void {
  const cardsNow = useRef(cards);
  cardsNow.current = cards;
  useLayoutEffect(() => {
    // A card drawn (a move to the next card lands on one: cards beyond the view are
    // drawn too) lies where the page laid it out, which is read here (the layout is
    // clean: the page has not been changed since its last frame); for any other the
    // virtualiser scrolls by its estimate and corrects it once the card is drawn and
    // its height reported.
    const showCard: CardScroller = (index) => {
      const box = scroller.current;
      const card = box?.querySelector<HTMLElement>(`:scope > * > [data-index="${index}"]`);
      if (!box || !card) {
        virtualizer.scrollToIndex(index, { align: 'auto' });
        return;
      }
      const top = card.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
      if (scrollSpanIntoView(box, 'y', top, top + card.offsetHeight)) {
        // The browser reports the scroll at its next frame, and the virtualiser
        // would draw the cards it brings into view only then, in a second render
        // and layout within that frame. Reported at once (once the cards have
        // taken the cursor's move), they are drawn before the frame.
        queueMicrotask(() => box.dispatchEvent(new Event('scroll')));
      }
    };
    cardScrollers.set(state, showCard);
    const cursor = getAppStore().getState().cursorTaskId;
    const index = cardsNow.current.findIndex((task) => task.id === cursor);
    if (index >= 0) showCard(index);
    return () => {
      if (cardScrollers.get(state) === showCard) cardScrollers.delete(state);
    };
  }, [state, virtualizer, scroller, cardScrollers]);
}
