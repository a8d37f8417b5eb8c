// The board: nine columns, one per state, holding every card of the board set.
// A card is dragged to another column to change its task's state; pressing and
// releasing without moving opens the task.
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { PriorityIcon, StateIcon } from '../components/icons';
import { useApp } from '../store/app_store';
import type { BoardColumns } from '../store/filters';
import { selectBoardColumns } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { Task, TaskState } from '../store/types';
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
} from './TaskBits';

// How far the pointer must travel before a press becomes a drag.
const DRAG_THRESHOLD_PX = 5;
// Cards a column shows in the first frame after its cards change: about what fits
// on the screen. The rest follow in a background render a moment later.
const FIRST_FRAME_CARDS = 12;
const GHOST_OFFSET_PX = 8;
const TITLE_LINES = 3;

interface Drag {
  taskId: string;
  overState: TaskState | null;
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
  const ghost = useRef<HTMLDivElement>(null);
  const pointer = useRef({ x: 0, y: 0 });
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;

  // The floating title follows the pointer without re-rendering the board.
  const placeGhost = useCallback(() => {
    const { x, y } = pointer.current;
    if (ghost.current) ghost.current.style.transform = `translate(${x + GHOST_OFFSET_PX}px, ${y + GHOST_OFFSET_PX}px)`;
  }, []);
  useLayoutEffect(placeGhost, [drag?.taskId, placeGhost]);

  // Parents of sub-task cards, by id.
  const byId = useMemo(() => new Map([...tasks, ...allSubtasks].map((task) => [task.id, task])), [tasks, allSubtasks]);

  const pressCard = useCallback((task: Task, event: ReactPointerEvent) => {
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
      if (dragging) placeGhost();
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
  }, [changeState, placeGhost, selectTask, setCursor]);

  const over = useCallback(
    (state: TaskState | null) =>
      setDrag((current) => (current && current.overState !== state ? { ...current, overState: state } : current)),
    [],
  );
  const dragged = drag ? byId.get(drag.taskId) : undefined;

  return (
    <div className={drag ? 'board dragging' : 'board'} role="group" aria-label="Board">
      {TASK_STATES.map((state) => (
        <BoardColumn
          key={state}
          state={state}
          cards={columns[state]}
          byId={byId}
          shared={shared}
          draggingId={drag?.taskId ?? null}
          highlighted={drag !== null && drag.overState === state && dragged?.state !== state}
          onPressCard={pressCard}
          onPointerOver={over}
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
  cards: Task[];
  byId: Map<string, Task>;
  shared: SharedTaskBits;
  draggingId: string | null;
  highlighted: boolean;
  onPressCard(task: Task, event: ReactPointerEvent): void;
  onPointerOver(state: TaskState | null): void;
}

const BoardColumn = memo(function BoardColumn({
  state,
  cards,
  byId,
  shared,
  draggingId,
  highlighted,
  onPressCard,
  onPointerOver,
}: ColumnProps) {
  const settledCount = useDeferredValue(cards.length);
  const shown = cards.length <= FIRST_FRAME_CARDS ? cards : cards.slice(0, Math.max(FIRST_FRAME_CARDS, settledCount));
  return (
    <section
      className={highlighted ? 'board-column drop-target' : 'board-column'}
      aria-label={STATE_LABELS[state]}
      data-column-state={state}
      onPointerMove={() => draggingId !== null && onPointerOver(state)}
      onPointerLeave={() => draggingId !== null && onPointerOver(null)}
    >
      <header className="column-header">
        <StateIcon state={state} />
        <span className="column-label">{STATE_LABELS[state]}</span>
        <span className="column-count">{cards.length}</span>
      </header>
      <div className="column-cards">
        {shown.map((task) => (
          <BoardCard
            key={task.id}
            task={task}
            parent={task.parentId ? byId.get(task.parentId) : undefined}
            shared={shared}
            dimmed={task.id === draggingId}
            onPress={onPressCard}
          />
        ))}
      </div>
    </section>
  );
});

interface CardProps {
  task: Task;
  parent: Task | undefined;
  shared: SharedTaskBits;
  dimmed: boolean;
  onPress(task: Task, event: ReactPointerEvent): void;
}

const BoardCard = memo(function BoardCard({ task, parent, shared, dimmed, onPress }: CardProps) {
  const { unread, atCursor, activity } = useTaskFlags(task);
  const { projectKey, claudeMissing, colorOf } = shared;
  const element = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (atCursor) element.current?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [atCursor]);

  const classes = ['board-card'];
  if (atCursor) classes.push('at-cursor');
  if (dimmed) classes.push('dimmed');
  return (
    <div
      ref={element}
      role="article"
      aria-label={task.title}
      aria-current={atCursor ? 'true' : undefined}
      data-task-id={task.id}
      className={classes.join(' ')}
      onPointerDown={(event) => onPress(task, event)}
    >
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
    </div>
  );
});

// The title, cut to three lines only when it is longer: the cut takes a clip, and a
// clip on every card made each cursor move cost the browser a full re-layering.
function CardTitle({ title, unread }: { title: string; unread: boolean }) {
  const element = useRef<HTMLDivElement>(null);
  const [tooLong, setTooLong] = useState(false);
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    const lineHeight = parseFloat(getComputedStyle(box).lineHeight);
    setTooLong(Number.isFinite(lineHeight) && box.scrollHeight > TITLE_LINES * lineHeight + 1);
  }, [title, unread]);
  const classes = ['card-title'];
  if (tooLong) classes.push('clamp-3');
  if (unread) classes.push('unread');
  return (
    <div ref={element} className={classes.join(' ')}>
      {title}
    </div>
  );
}
