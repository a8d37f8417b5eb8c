// The board: nine columns, one per state, each headed by the count of all its cards.
// Only what is in view is drawn: the cards in view in each column (a virtualised
// list per column), and cards only in the columns in view. A card is dragged to
// another column to change its task's state, the board scrolling while the card is
// held near its edge; pressing and releasing without moving opens the task.
// Nothing here reads the layout while React puts the board in place: what is
// measured (the columns' and the board's sizes, the cards' heights, whether a title
// passes three lines) is reported by resize observers once the browser has laid the
// page out for its frame, so that a frame is laid out once, not again for each read.
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from 'react';
import { PriorityIcon, StateIcon } from '../components/icons';
import { useApp } from '../store/app_store';
import { useStartPainted } from '../store/page_start';
import type { BoardColumns } from '../store/filters';
import { selectBoardColumns } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { TaskState, TaskSummary } from '../store/types';
import { taskKey } from '../store/format';
import {
  ActivityIndicator,
  LabelPills,
  TaskActions,
  TaskKey,
  UnreadDot,
  useSharedTaskBits,
  useTaskFlags,
  type SharedTaskBits,
  type TaskFlags,
} from './TaskBits';
import {
  BOARD_PADDING_PX,
  COLUMN_PITCH_PX,
  useColumnCardScroller,
  useCursorCardInView,
  type CardScrollers,
} from './board_cursor_scroll';
import { useEdgeScroll } from './board_edge_scroll';
import { observeScrollRect, windowHighRect } from './observed_rect';

// How far the pointer must travel before a press becomes a drag.
const DRAG_THRESHOLD_PX = 5;
const GHOST_OFFSET_PX = 8;
const TITLE_LINES = 3;
const CARD_GAP_PX = 6;
// A card's height before it is measured: two lines of title and a row of buttons.
const ESTIMATED_CARD_PX = 96;
// Cards drawn beyond the visible ones at each end of a column, and columns beyond
// the visible ones at each side, so that a short scroll shows no empty space. The
// page's first paint draws only what is in view; these follow it.
const OVERSCAN_CARDS = 4;
const OVERSCAN_COLUMNS = 1;

interface Drag {
  taskId: string;
  overState: TaskState | null;
}

interface ColumnRange {
  first: number;
  last: number;
}

const ALL_COLUMNS: ColumnRange = { first: 0, last: TASK_STATES.length - 1 };

// The columns whose cards are drawn: those in the board's view, and `overscan` of
// their neighbours; all of them while the board has no width to measure.
function columnsInView(board: HTMLElement, overscan: number): ColumnRange {
  if (board.clientWidth === 0) return ALL_COLUMNS;
  const left = board.scrollLeft - BOARD_PADDING_PX;
  const first = Math.floor(left / COLUMN_PITCH_PX) - overscan;
  const last = Math.floor((left + board.clientWidth) / COLUMN_PITCH_PX) + overscan;
  return { first: Math.max(0, first), last: Math.min(TASK_STATES.length - 1, last) };
}

// Before the board is measured: the columns a board as wide as the window beside the
// sidebar shows, so that the first render draws no column the measure then drops.
function columnsInWindow(sidebarWidth: number, overscan: number): ColumnRange {
  const last = Math.floor((window.innerWidth - sidebarWidth) / COLUMN_PITCH_PX) + overscan;
  return { first: 0, last: Math.min(TASK_STATES.length - 1, last) };
}

function useColumnsInView(board: RefObject<HTMLDivElement | null>, overscan: number): ColumnRange {
  const sidebarWidth = useApp((state) => state.sidebarWidth);
  const [range, setRange] = useState<ColumnRange>(() => columnsInWindow(sidebarWidth, overscan));
  useLayoutEffect(() => {
    const element = board.current;
    if (!element) return;
    // Called once the layout is clean: on a scroll, and from the observer, which
    // also reports the board's first layout.
    const update = () =>
      setRange((current) => {
        const next = columnsInView(element, overscan);
        return next.first === current.first && next.last === current.last ? current : next;
      });
    element.addEventListener('scroll', update, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(element);
    if (observer === null) update();
    return () => {
      element.removeEventListener('scroll', update);
      observer?.disconnect();
    };
  }, [board, overscan]);
  return range;
}

// A card's height as its observer reported it; a card not yet reported has the height
// it had when last drawn, else the estimate. Never read from the card itself: that
// would lay the page out while React puts the cards in place.
function reportedCardHeight(element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>): number {
  const box = entry?.borderBoxSize?.[0];
  if (box) return Math.round(box.blockSize);
  const index = instance.indexFromElement(element);
  return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
}

type TaskLookup = (taskId: string) => TaskSummary | undefined;

// The tasks by id, indexed at the first look-up: a change of the lists that draws no
// sub-task card and drags nothing looks nothing up.
function lookupById(tasks: readonly TaskSummary[], allSubtasks: readonly TaskSummary[]): TaskLookup {
  let byId: Map<string, TaskSummary> | null = null;
  return (taskId) => {
    byId ??= new Map([...tasks, ...allSubtasks].map((task) => [task.id, task]));
    return byId.get(taskId);
  };
}

// The cards' keys for the virtualiser, the same function for as long as the column
// holds the same tasks in the same order: a new one has the virtualiser place every
// card of the column again, which a change within some cards (a rename) need not cost.
function useItemKeys(cards: readonly TaskSummary[]): (index: number) => string {
  const held = useRef<{ ids: string[]; keyOf: (index: number) => string } | null>(null);
  const current = held.current;
  if (current !== null && current.ids.length === cards.length && cards.every((card, index) => card.id === current.ids[index])) {
    return current.keyOf;
  }
  const ids = cards.map((card) => card.id);
  const next = { ids, keyOf: (index: number) => ids[index] };
  held.current = next;
  return next.keyOf;
}

// The column an element under the pointer belongs to.
function columnStateOf(element: Element | null): TaskState | null {
  const column = element?.closest<HTMLElement>('[data-column-state]');
  return (column?.dataset.columnState as TaskState | undefined) ?? null;
}

export function BoardView() {
  const columns: BoardColumns = useApp(selectBoardColumns);
  const tasks = useApp((state) => state.tasks);
  const allSubtasks = useApp((state) => state.allSubtasks);
  const changeState = useApp((state) => state.changeState);
  const setCursor = useApp((state) => state.setCursor);
  const selectTask = useApp((state) => state.selectTask);
  const shared = useSharedTaskBits();
  const [drag, setDrag] = useState<Drag | null>(null);
  const board = useRef<HTMLDivElement>(null);
  const ghost = useRef<HTMLDivElement>(null);
  const pointer = useRef({ x: 0, y: 0 });
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;
  const startPainted = useStartPainted();
  const inView = useColumnsInView(board, startPainted ? OVERSCAN_COLUMNS : 0);
  const [cardScrollers] = useState<CardScrollers>(() => new Map());
  useCursorCardInView(board, cardScrollers, columns);

  // The floating title follows the pointer without re-rendering the board.
  const placeGhost = useCallback(() => {
    const { x, y } = pointer.current;
    if (ghost.current) ghost.current.style.transform = `translate(${x + GHOST_OFFSET_PX}px, ${y + GHOST_OFFSET_PX}px)`;
  }, []);
  useLayoutEffect(placeGhost, [drag?.taskId, placeGhost]);

  // The target is the column under the pointer: the one a move reached, or the one
  // the board scrolled beneath a pointer that stood still.
  const retarget = useCallback((under: Element | null) => {
    const state = columnStateOf(under);
    setDrag((current) => (current && current.overState !== state ? { ...current, overState: state } : current));
  }, []);
  const retargetAfterScroll = useCallback(
    () => retarget(document.elementFromPoint(pointer.current.x, pointer.current.y)),
    [retarget],
  );
  useEdgeScroll(board, pointer, drag !== null, retargetAfterScroll);

  // Parents of sub-task cards, by id.
  const byId = useMemo(() => lookupById(tasks, allSubtasks), [tasks, allSubtasks]);

  const pressCard = useCallback((task: TaskSummary, event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    const startX = event.clientX;
    const startY = event.clientY;
    let dragging = false;
    const move = (moved: PointerEvent) => {
      pointer.current = { x: moved.clientX, y: moved.clientY };
      if (!dragging && Math.hypot(moved.clientX - startX, moved.clientY - startY) >= DRAG_THRESHOLD_PX) {
        dragging = true;
        setDrag({ taskId: task.id, overState: null });
      }
      if (dragging) {
        placeGhost();
        retarget(moved.target instanceof Element ? moved.target : null);
      }
    };
    const release = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', release);
      const target = dragRef.current?.overState ?? null;
      setDrag(null);
      if (!dragging) {
        setCursor(task.id);
        selectTask(task.id);
      } else if (target !== null && target !== task.state) {
        void changeState(task.id, target);
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', release);
  }, [changeState, placeGhost, retarget, selectTask, setCursor]);

  const dragged = drag ? byId(drag.taskId) : undefined;

  return (
    <div ref={board} className={drag ? 'board dragging' : 'board'} role="group" aria-label="Board">
      {TASK_STATES.map((state, index) => (
        <BoardColumn
          key={state}
          state={state}
          cards={columns[state]}
          drawn={index >= inView.first && index <= inView.last}
          byId={byId}
          shared={shared}
          draggingId={drag?.taskId ?? null}
          highlighted={drag !== null && drag.overState === state && dragged?.state !== state}
          onPressCard={pressCard}
          cardScrollers={cardScrollers}
        />
      ))}
      {drag && dragged && (
        <div ref={ghost} className="drag-ghost" aria-hidden>
          {dragged.title}
        </div>
      )}
    </div>
  );
}

interface ColumnProps {
  state: TaskState;
  cards: TaskSummary[];
  // Whether the column is in view, and so draws its cards.
  drawn: boolean;
  byId: TaskLookup;
  shared: SharedTaskBits;
  draggingId: string | null;
  highlighted: boolean;
  onPressCard(task: TaskSummary, event: ReactPointerEvent): void;
  cardScrollers: CardScrollers;
}

const BoardColumn = memo(function BoardColumn({
  state,
  cards,
  drawn,
  byId,
  shared,
  draggingId,
  highlighted,
  onPressCard,
  cardScrollers,
}: ColumnProps) {
  return (
    <section
      className={highlighted ? 'board-column drop-target' : 'board-column'}
      aria-label={STATE_LABELS[state]}
      data-column-state={state}
    >
      <header className="column-header">
        <StateIcon state={state} />
        <span className="column-label">{STATE_LABELS[state]}</span>
        <span className="column-count">{cards.length}</span>
      </header>
      {drawn && cards.length > 0 ? (
        <ColumnCards
          state={state}
          cards={cards}
          byId={byId}
          shared={shared}
          draggingId={draggingId}
          onPressCard={onPressCard}
          cardScrollers={cardScrollers}
        />
      ) : (
        <div className="column-cards" />
      )}
    </section>
  );
});

type ColumnCardsProps = Omit<ColumnProps, 'drawn' | 'highlighted'>;

// The cards of one column that are in its view, one after the other, with the room
// of those before and after them left above and below: each card lies where its own
// height puts it, so that the first frame shows every card in place without its
// height being known yet. The scrolling box is this component's own, so that it is
// there when the virtualiser first measures (a parent's element is attached only after).
function ColumnCards({ state, cards, byId, shared, draggingId, onPressCard, cardScrollers }: ColumnCardsProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const startPainted = useStartPainted();
  const virtualizer = useVirtualizer({
    count: cards.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ESTIMATED_CARD_PX,
    getItemKey: useItemKeys(cards),
    gap: CARD_GAP_PX,
    overscan: startPainted ? OVERSCAN_CARDS : 0,
    initialRect: windowHighRect(),
    observeElementRect: observeScrollRect,
    measureElement: reportedCardHeight,
  });
  useColumnCardScroller(state, cards, virtualizer, scroller, cardScrollers);
  const items = virtualizer.getVirtualItems();
  const above = items[0]?.start ?? 0;
  const below = virtualizer.getTotalSize() - (items.at(-1)?.end ?? 0);

  return (
    <div ref={scroller} className="column-cards">
      <div className="column-cards-space" style={{ paddingTop: above, paddingBottom: below }}>
        {items.map((item) => {
          const task = cards[item.index];
          return (
            <BoardCard
              key={item.key}
              index={item.index}
              measure={virtualizer.measureElement}
              task={task}
              parent={task.parentId ? byId(task.parentId) : undefined}
              shared={shared}
              dimmed={task.id === draggingId}
              onPress={onPressCard}
            />
          );
        })}
      </div>
    </div>
  );
}

interface CardProps {
  index: number;
  measure(element: HTMLElement | null): void;
  task: TaskSummary;
  parent: TaskSummary | undefined;
  shared: SharedTaskBits;
  dimmed: boolean;
  onPress(task: TaskSummary, event: ReactPointerEvent): void;
}

// The card's box. A change of what it shows is drawn by CardContent, which takes
// neither the index nor the outline, so that a cursor move draws the box alone.
const BoardCard = memo(function BoardCard({ index, measure, task, parent, shared, dimmed, onPress }: CardProps) {
  const { unread, atCursor, activity } = useTaskFlags(task);

  const classes = ['board-card'];
  if (atCursor) classes.push('at-cursor');
  if (dimmed) classes.push('dimmed');
  return (
    <div
      ref={measure}
      data-index={index}
      role="article"
      aria-label={task.title}
      aria-current={atCursor ? 'true' : undefined}
      data-task-id={task.id}
      className={classes.join(' ')}
      onPointerDown={(event) => onPress(task, event)}
    >
      <CardContent task={task} parent={parent} shared={shared} unread={unread} activity={activity} />
    </div>
  );
});

interface CardContentProps {
  task: TaskSummary;
  parent: TaskSummary | undefined;
  shared: SharedTaskBits;
  unread: boolean;
  activity: TaskFlags['activity'];
}

const CardContent = memo(function CardContent({ task, parent, shared, unread, activity }: CardContentProps) {
  const { projectKey, claudeMissing, colorOf } = shared;
  return (
    <>
      <div className="card-top">
        <PriorityIcon priority={task.priority} />
        {unread && <UnreadDot />}
        <TaskKey task={task} projectKey={projectKey} />
        <span className="card-activity">
          <ActivityIndicator activity={activity} />
        </span>
      </div>
      {parent && <div className="card-parent">under {taskKey(projectKey, parent)}</div>}
      <CardTitle title={task.title} unread={unread} />
      <LabelPills names={task.labels} colorOf={colorOf} />
      <TaskActions task={task} claudeMissing={claudeMissing} />
    </>
  );
});

// Whether each drawn card's title passes three lines, learnt from one observer of
// every title: it reports a title's box once the browser has laid it out (at first,
// and whenever its height changes), when its height can be read without laying the
// page out again. A title cut to three lines keeps that height whatever it holds.
const titleReports = new WeakMap<Element, () => void>();
const titleObserver =
  typeof ResizeObserver === 'undefined'
    ? null
    : new ResizeObserver((entries) => entries.forEach((entry) => titleReports.get(entry.target)?.()));

function passesThreeLines(box: HTMLElement): boolean {
  const lineHeight = parseFloat(getComputedStyle(box).lineHeight);
  return Number.isFinite(lineHeight) && box.scrollHeight > TITLE_LINES * lineHeight + 1;
}

// The title, cut to three lines only when it is longer: the cut takes a clip, and a
// clip on every card made each cursor move cost the browser a full re-layering. The
// cut is put on the box as soon as it is learnt, so that the frame being drawn shows
// it, and kept in the state for React's next render of the title.
function CardTitle({ title, unread }: { title: string; unread: boolean }) {
  const element = useRef<HTMLDivElement>(null);
  const [tooLong, setTooLong] = useState(false);
  // Observing lays nothing out: the first report comes with the frame's own layout.
  useLayoutEffect(() => {
    const box = element.current;
    if (!box || !titleObserver) return;
    titleReports.set(box, () => {
      const cut = passesThreeLines(box);
      box.classList.toggle('clamp-3', cut);
      setTooLong(cut);
    });
    titleObserver.observe(box);
    return () => {
      titleObserver.unobserve(box);
      titleReports.delete(box);
    };
  }, []);
  const classes = ['card-title'];
  if (tooLong) classes.push('clamp-3');
  if (unread) classes.push('unread');
  return (
    <div ref={element} className={classes.join(' ')}>
      {title}
    </div>
  );
}
