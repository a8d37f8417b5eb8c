// A list box that draws only the rows in view (and a few either side), for lists of
// tens of thousands of rows: each row's height is known from its index, so the
// place of any row is a sum, not a measure. The highlight is the caller's (the field
// that keeps the focus moves it); the list scrolls to keep it in view.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';

// Rows drawn beyond each edge of the view, once it has been measured: the first
// frame draws only those in view, since each row is most of what an opening costs
// and nothing scrolls before the view is measured.
const OVERSCAN_ROWS = 6;
// The view's height before it has been measured (or where nothing is laid out, as
// in the unit tests' document): about what the dialogs show.
const UNMEASURED_VIEW_PX = 480;

export interface VirtualRowsProps {
  label: string;
  // Prefix of the rows' element ids, for the field's aria-activedescendant.
  idPrefix: string;
  count: number;
  rowHeight(index: number): number;
  rowKey(index: number): string;
  renderRow(index: number): ReactNode;
  rowClassName: string;
  highlighted: number;
  onHighlight(index: number): void;
  onChoose(index: number): void;
  // The view has come within a screen of the last row.
  onNearEnd?(): void;
  className?: string;
}

export const virtualRowId = (idPrefix: string, index: number) => `${idPrefix}-${index}`;

// The top of every row and, last, the height of them all.
function rowTops(count: number, rowHeight: (index: number) => number): Float64Array {
  const tops = new Float64Array(count + 1);
  for (let index = 0; index < count; index++) tops[index + 1] = tops[index] + rowHeight(index);
  return tops;
}

// The first row whose bottom lies below `offset`.
function rowAt(tops: Float64Array, offset: number): number {
  let low = 0;
  let high = tops.length - 2;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle + 1] <= offset) low = middle + 1;
    else high = middle;
  }
  return Math.max(0, low);
}

export function VirtualRows(props: VirtualRowsProps) {
  const { count, rowHeight, highlighted, onNearEnd } = props;
  const view = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const scrolledTo = useRef(0);
  const [measuredHeight, setMeasuredHeight] = useState<number | null>(null);
  const viewHeight = measuredHeight ?? UNMEASURED_VIEW_PX;
  const overscan = measuredHeight === null ? 0 : OVERSCAN_ROWS;
  const tops = useMemo(() => rowTops(count, rowHeight), [count, rowHeight]);

  // The view's height comes from its observer, which reports once the frame is laid
  // out: the opening of a dialog reads no layout while it mounts (the first frame
  // draws rows for the unmeasured height, which the dialogs' lists do not pass).
  useEffect(() => {
    const element = view.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setMeasuredHeight(element.clientHeight || UNMEASURED_VIEW_PX));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The highlighted row is kept in view. The view's offset is the one last scrolled
  // to, so that a highlight already in view (the first row, as a list opens) reads
  // and writes no layout.
  useLayoutEffect(() => {
    const element = view.current;
    if (!element || highlighted < 0 || highlighted >= count) return;
    const top = tops[highlighted];
    const bottom = tops[highlighted + 1];
    const offset = scrolledTo.current;
    const wanted = top < offset ? top : bottom > offset + viewHeight ? bottom - viewHeight : offset;
    if (wanted === offset) return;
    element.scrollTop = wanted;
    scrolledTo.current = element.scrollTop;
    setScrollTop(scrolledTo.current);
  }, [highlighted, count, tops, viewHeight]);

  const first = count === 0 ? 0 : Math.max(0, rowAt(tops, scrollTop) - overscan);
  const last = count === 0 ? -1 : Math.min(count - 1, rowAt(tops, scrollTop + viewHeight) + overscan);

  useLayoutEffect(() => {
    if (onNearEnd && tops[count] - (scrollTop + viewHeight) < viewHeight) onNearEnd();
  }, [onNearEnd, tops, count, scrollTop, viewHeight]);

  const rows: ReactNode[] = [];
  for (let index = first; index <= last; index++) {
    rows.push(
      <div
        key={props.rowKey(index)}
        id={virtualRowId(props.idPrefix, index)}
        role="option"
        aria-selected={index === highlighted}
        data-selected={index === highlighted}
        className={props.rowClassName}
        style={{ position: 'absolute', top: tops[index], left: 0, right: 0, height: rowHeight(index), boxSizing: 'border-box' }}
        // The field keeps the focus: a press on a row must not take it.
        onMouseDown={(event) => event.preventDefault()}
        onMouseMove={() => index !== highlighted && props.onHighlight(index)}
        onClick={() => props.onChoose(index)}
      >
        {props.renderRow(index)}
      </div>,
    );
  }

  return (
    <div
      ref={view}
      role="listbox"
      aria-label={props.label}
      className={props.className}
      style={{ position: 'relative', overflowY: 'auto' }}
      onScroll={(event) => {
        scrolledTo.current = event.currentTarget.scrollTop;
        setScrollTop(scrolledTo.current);
      }}
    >
      <div style={{ position: 'relative', height: tops[count] }}>{rows}</div>
    </div>
  );
}

// The highlight after a key of the field that drives a list of `count` rows, or null
// for a key the list does not take: Up and Down (stopping at the ends), Control with
// N or J and with P (down and up, as the palette's other pages take them; Control+K
// toggles the palette), Home and End.
export function movedHighlight(key: string, ctrlKey: boolean, highlighted: number, count: number): number | null {
  if (count === 0) return null;
  const down = key === 'ArrowDown' || (ctrlKey && (key === 'n' || key === 'j'));
  const up = key === 'ArrowUp' || (ctrlKey && key === 'p');
  if (down) return Math.min(count - 1, highlighted + 1);
  if (up) return Math.max(0, highlighted - 1);
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// A field that keeps the focus and drives a list of `count` rows: its keys move the
// highlight (see movedHighlight) and Enter chooses the highlighted row; it names the
// list and the highlighted row for assistive technology.
export function useFieldDrivesList(
  field: RefObject<HTMLInputElement | null>,
  listId: string,
  count: number,
  highlighted: number,
  moveTo: (index: number) => void,
  choose: (index: number) => void,
): void {
  useEffect(() => {
    const input = field.current;
    if (!input) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.isComposing) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        if (count > 0) choose(highlighted);
        return;
      }
      const moved = movedHighlight(event.key, event.ctrlKey, highlighted, count);
      if (moved === null) return;
      event.preventDefault();
      moveTo(moved);
    };
    input.setAttribute('aria-controls', listId);
    if (count > 0) input.setAttribute('aria-activedescendant', virtualRowId(listId, highlighted));
    else input.removeAttribute('aria-activedescendant');
    input.addEventListener('keydown', onKeyDown);
    return () => input.removeEventListener('keydown', onKeyDown);
  });
}
