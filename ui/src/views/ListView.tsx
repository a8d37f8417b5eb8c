// The list presentation of the open project's tasks: one row per visible task,
// expanded tasks followed by their sub-tasks. Only the rows in view are rendered.
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, type RefObject } from 'react';
import { PriorityIcon, StateIcon } from '../components/icons';
import { getAppStore, useApp } from '../store/app_store';
import { rowIndexOf } from '../store/cursor';
import type { ListRow } from '../store/filters';
import { selectVisibleRows } from '../store/selectors';
import { observeScrollRect, windowHighRect } from './observed_rect';
import {
  ActivityIndicator,
  LabelPills,
  TaskActions,
  TaskCost,
  TaskKey,
  UnreadDot,
  useSharedTaskBits,
  useTaskFlags,
  type SharedTaskBits,
} from './TaskBits';

const ROW_HEIGHT = 36;
const rowHeight = () => ROW_HEIGHT;

export function ListView() {
  const rows = useApp(selectVisibleRows);
  const shared = useSharedTaskBits();
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: rowHeight,
    // The same function for as long as the rows are the same: a new one has the
    // virtualiser place every row again, a pass over every task of the project at
    // each render (each scroll) of the list.
    getItemKey: useCallback((index: number) => rows[index].task.id, [rows]),
    overscan: 12,
    initialRect: windowHighRect(),
    observeElementRect: observeScrollRect,
  });
  useCursorRowInView(scroller);

  return (
    <div ref={scroller} className="list-scroll">
      <div role="list" aria-label="Tasks" className="list-rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <TaskRow key={item.key} task={rows[item.index].task} depth={rows[item.index].depth} top={item.start} shared={shared} />
        ))}
      </div>
    </div>
  );
}

// When the cursor moves, its row is scrolled into view: to the top edge from above,
// to the bottom edge from below (a reload of the rows leaves the scroll position
// alone). Rows have one height, so where a row sits needs no measuring; and this
// runs as the cursor changes, before the page is re-rendered, so reading the
// scroll position costs no extra layout.
function useCursorRowInView(scroller: RefObject<HTMLDivElement | null>): void {
  useEffect(
    () =>
      getAppStore().subscribe((state, previous) => {
        const element = scroller.current;
        if (state.cursorTaskId === previous.cursorTaskId || !element) return;
        const index = rowIndexOf(selectVisibleRows(state), state.cursorTaskId);
        if (index < 0) return;
        const top = index * ROW_HEIGHT;
        if (top < element.scrollTop) element.scrollTop = top;
        else if (top + ROW_HEIGHT > element.scrollTop + element.clientHeight) element.scrollTop = top + ROW_HEIGHT - element.clientHeight;
      }),
    [scroller],
  );
}

// The row's task and depth come apart from the ListRow, which is made anew whenever
// the rows are: a row whose task did not change is then not drawn again.
interface RowProps extends ListRow {
  top: number;
  shared: SharedTaskBits;
}

const TaskRow = memo(function TaskRow({ task, depth, top, shared }: RowProps) {
  const { unread, selected, atCursor, expanded, activity } = useTaskFlags(task);
  const setCursor = useApp((state) => state.setCursor);
  const selectTask = useApp((state) => state.selectTask);
  const toggleExpand = useApp((state) => state.toggleExpand);

  const classes = ['task-row'];
  if (depth > 0) classes.push('subtask-row');
  if (selected) classes.push('selected');
  if (atCursor) classes.push('at-cursor');
  return (
    <div
      role="listitem"
      data-task-id={task.id}
      aria-current={atCursor ? 'true' : undefined}
      className={classes.join(' ')}
      style={{ top, height: ROW_HEIGHT, paddingLeft: `${1.25 + 1.5 * depth}em` }}
      onClick={() => {
        setCursor(task.id);
        selectTask(task.id);
      }}
    >
      <span className="row-toggle-slot">
        {depth === 0 && task.childCount > 0 && (
          <button
            type="button"
            className="row-toggle"
            aria-label={expanded ? 'Collapse sub-tasks' : 'Show sub-tasks'}
            title={expanded ? 'Collapse sub-tasks' : 'Show sub-tasks'}
            onClick={(event) => {
              event.stopPropagation();
              void toggleExpand(task.id);
            }}
          >
            {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          </button>
        )}
      </span>
      <span className="unread-slot">{unread && <UnreadDot />}</span>
      <PriorityIcon priority={task.priority} />
      <TaskKey task={task} projectKey={shared.projectKey} />
      <StateIcon state={task.state} />
      <ActivityIndicator activity={activity} />
      <span className={unread ? 'task-title unread' : 'task-title'}>{task.title}</span>
      <LabelPills names={task.labels} colorOf={shared.colorOf} />
      <span className="row-end">
        <TaskCost task={task} />
        {task.assignee && <span className="task-assignee">{task.assignee}</span>}
        <TaskActions task={task} claudeMissing={shared.claudeMissing} />
      </span>
    </div>
  );
});
