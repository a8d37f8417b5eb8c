// The main area with a project open in list mode: the header (filter summary,
// sort, list or board), the new-task box, the list or the board, and the key hints.
import { ArrowUpDown, Check, Kanban, List } from 'lucide-react';
import { DropdownMenu } from 'radix-ui';
import { useRef, useState } from 'react';
import { Tip } from '../components/Tip';
import { shortcutsOf } from '../keyboard/shortcuts';
import { useApp } from '../store/app_store';
import { useStartPainted } from '../store/page_start';
import { selectCurrentProject, selectVisibleTasks } from '../store/selectors';
import { SORT_LABELS, SORTS, STATE_LABELS } from '../store/task_meta';
import type { SortBy } from '../store/types';
import { useSignal } from '../store/ui_signals';
import { BoardView } from './BoardView';
import { createKey, useCreateFromTitle } from './create_task';
import { ListView } from './ListView';

export function TaskListView() {
  const viewMode = useApp((state) => state.viewMode);
  return (
    <div className="task-list-view">
      <ListHeader />
      <NewTaskBox />
      {viewMode === 'board' ? <BoardView /> : <ListBody />}
      <KeyHints scope={viewMode === 'board' ? 'Board' : 'List'} />
    </div>
  );
}

function ListBody() {
  const hasTasks = useApp((state) => state.tasks.length > 0);
  const hasVisible = useApp((state) => selectVisibleTasks(state).length > 0);
  const seedDemoTasks = useApp((state) => state.seedDemoTasks);
  if (hasVisible) return <ListView />;
  if (hasTasks) return <p className="list-empty">No tasks in this filter.</p>;
  return (
    <div className="list-empty">
      <p>No tasks yet.</p>
      <button type="button" className="button" onClick={() => void seedDemoTasks()}>
        Seed demo tasks
      </button>
    </div>
  );
}

function stateSummary(states: readonly string[]): string {
  if (states.length === 0) return 'All tasks';
  if (states.length === 1) return STATE_LABELS[states[0] as keyof typeof STATE_LABELS];
  return `${states.length} states`;
}

const VIEW_BUTTONS = [
  { mode: 'list', label: 'List view', icon: List },
  { mode: 'board', label: 'Board view', icon: Kanban },
] as const;

function ListHeader() {
  const project = useApp(selectCurrentProject);
  const filters = useApp((state) => state.filters);
  const shownCount = useApp((state) => selectVisibleTasks(state).length);
  const viewMode = useApp((state) => state.viewMode);
  const setViewMode = useApp((state) => state.setViewMode);
  const setSortBy = useApp((state) => state.setSortBy);
  const setCodeArea = useApp((state) => state.setCodeArea);

  return (
    <header className="list-header">
      <h1 className="project-title">{project?.name}</h1>
      <span className="filter-summary">
        {stateSummary(filters.states)} · {shownCount}
      </span>
      {filters.codeArea !== null && (
        <Tip label="Clear code-area filter">
          <button type="button" className="code-area-chip" onClick={() => setCodeArea(null)}>
            {filters.codeArea} ✕
          </button>
        </Tip>
      )}
      <span className="header-spacer" />
      <SortMenu sortBy={filters.sortBy} onChoose={setSortBy} />
      <div className="view-switch" role="group" aria-label="Presentation">
        {VIEW_BUTTONS.map(({ mode, label, icon: Icon }) => (
          <button
            key={mode}
            type="button"
            className={viewMode === mode ? 'switch-button active' : 'switch-button'}
            aria-pressed={viewMode === mode}
            onClick={() => setViewMode(mode)}
          >
            <Icon size={14} aria-hidden />
            {label}
          </button>
        ))}
      </div>
    </header>
  );
}

// The sort button and its menu. The page's first paint draws the button alone, as
// the menu's trigger draws it (the menu's machinery is much of what that paint would
// otherwise run); the menu takes its place right after.
function SortMenu({ sortBy, onChoose }: { sortBy: SortBy; onChoose(sortBy: SortBy): void }) {
  const startPainted = useStartPainted();
  const button = (
    <button type="button" className="button ghost" aria-label={`Sort by ${SORT_LABELS[sortBy]}`} aria-haspopup="menu" aria-expanded="false" data-state="closed">
      <ArrowUpDown size={14} aria-hidden />
      {SORT_LABELS[sortBy]}
    </button>
  );
  if (!startPainted) return <Tip label="Sort by">{button}</Tip>;
  return (
    <DropdownMenu.Root>
      <Tip label="Sort by">
        <DropdownMenu.Trigger asChild>{button}</DropdownMenu.Trigger>
      </Tip>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="menu" align="end" sideOffset={4}>
          {SORTS.map((sort) => (
            <DropdownMenu.Item key={sort} className={sort === sortBy ? 'menu-item current' : 'menu-item'} onSelect={() => onChoose(sort)}>
              {SORT_LABELS[sort]}
              {sort === sortBy && <Check size={14} aria-hidden />}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function NewTaskBox() {
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const createFromTitle = useCreateFromTitle();
  useSignal('focus-create', () => input.current?.focus());

  const create = (schedule: boolean) => {
    if (text.trim() === '') return;
    setText('');
    void createFromTitle(text, schedule);
  };
  const empty = text.trim() === '';
  return (
    <div className="new-task-box">
      <Tip label={<>Create a task <kbd>c</kbd></>}>
        <input
          ref={input}
          className="new-task-input"
          aria-label="New task"
          placeholder="New task  ·  Enter to add, Shift+Enter to schedule"
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (createKey(event, create)) return;
            if (event.key === 'Escape') input.current?.blur();
          }}
        />
      </Tip>
      <button type="button" className="button" disabled={empty} onClick={() => create(false)}>
        Add
      </button>
      <button type="button" className="button" disabled={empty} onClick={() => create(true)}>
        Schedule
      </button>
    </div>
  );
}

function KeyHints({ scope }: { scope: 'List' | 'Board' }) {
  return (
    <footer className="key-hints" aria-label={`${scope} shortcuts`}>
      {shortcutsOf(scope).map((shortcut) => (
        <span key={shortcut.keys + shortcut.description} className="key-hint">
          <kbd>{shortcut.keys}</kbd> {shortcut.description}
        </span>
      ))}
    </footer>
  );
}
