// The command palette (Command or Control with K): creates tasks from the typed
// text and runs the less frequent commands; three of its entries open pages of
// their own (status, project, jump to task). Entries are ranked by fuzzy match; the
// jump page, which lists every task of the project, draws only the rows in view.
// The palette is a dialog with a field over a list of our own (CommandList, the
// jump page's rows): opening it mounts a few elements and measures none, so it is
// painted in the frame after its key.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { StateIcon } from '../components/icons';
import { useFieldDrivesList, VirtualRows } from '../components/VirtualRows';
import { getAppStore, useApp, useDialogFlag } from '../store/app_store';
import { taskKey } from '../store/format';
import { selectCurrentProject, selectSelectedSummary } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { TaskSummary } from '../store/types';
import { CommandDialog, CommandField, CommandList, type CommandEntry, type CommandGroup } from './CommandList';
import { listOrder, rankTexts } from './task_ranking';
import { candidateTasks } from './task_search';

type Page = 'root' | 'status' | 'project' | 'jump';

const PLACEHOLDERS: Record<Page, string> = {
  root: 'Type a command…  (type a title + Enter to create a task)',
  status: 'Set status to…',
  project: 'Switch to project…',
  jump: 'Jump to task…',
};

type CreateMode = 'create' | 'schedule' | 'plan';
const CREATE_LABELS: Record<CreateMode, (text: string) => string> = {
  create: (text) => `Create task “${text}”`,
  schedule: (text) => `Create and schedule task “${text}”`,
  plan: (text) => `Create and schedule for planning “${text}”`,
};
const CREATE_MODES: CreateMode[] = ['create', 'schedule', 'plan'];
const COMMANDS_ID = 'palette-commands';

// A row of the jump page is one line, of this height (the picker's item).
const JUMP_ROW_PX = 32;
const jumpRowHeight = () => JUMP_ROW_PX;
const JUMP_LIST_ID = 'palette-jump';

// The texts the jump page matches on, lower-cased: each task's key and title. Made
// once per list (and project key), when first wanted: the page opens without them,
// and makes them right after its first frame, before a key is likely.
class JumpTexts {
  readonly tasks: readonly TaskSummary[];
  private lowers: string[] | null = null;

  constructor(
    private readonly topLevel: readonly TaskSummary[],
    private readonly subtasks: readonly TaskSummary[],
    private readonly projectKey: string,
  ) {
    this.tasks = candidateTasks(topLevel, subtasks);
  }

  madeFrom(topLevel: readonly TaskSummary[], subtasks: readonly TaskSummary[], projectKey: string): boolean {
    return this.topLevel === topLevel && this.subtasks === subtasks && this.projectKey === projectKey;
  }

  get(): string[] {
    this.lowers ??= this.tasks.map((task) => `${taskKey(this.projectKey, task)} ${task.title}`.toLowerCase());
    return this.lowers;
  }
}

// Kept from one opening of the palette to the next while the lists stay the same.
let heldTexts: JumpTexts | null = null;

function jumpTexts(topLevel: readonly TaskSummary[], subtasks: readonly TaskSummary[], projectKey: string): JumpTexts {
  if (!heldTexts?.madeFrom(topLevel, subtasks, projectKey)) heldTexts = new JumpTexts(topLevel, subtasks, projectKey);
  return heldTexts;
}

// The jump page's list: every top-level task and sub-task, matched on key and title,
// ranked on each key. A text that extends the one before is ranked among the tasks
// that held that one only (a task that holds the longer text in order holds the
// shorter); the highlight starts on the first row of each ranking.
function useJumpList(projectKey: string, text: string) {
  const tasks = useApp((state) => state.tasks);
  const subtasks = useApp((state) => state.allSubtasks);
  const texts = useMemo(() => jumpTexts(tasks, subtasks, projectKey), [tasks, subtasks, projectKey]);
  const query = text.trim().toLowerCase();
  const previous = useRef<{ texts: JumpTexts; query: string; order: Int32Array } | null>(null);
  const order = useMemo(() => {
    if (query === '') return listOrder(texts.tasks.length);
    const before = previous.current;
    const among = before && before.texts === texts && before.query !== '' && query.startsWith(before.query) ? before.order : undefined;
    return rankTexts(texts.get(), query, among);
  }, [texts, query]);
  useEffect(() => {
    previous.current = { texts, query, order };
  }, [texts, query, order]);
  // Once the page's first frame is painted (a task posted from a frame callback runs
  // after that frame).
  useEffect(() => {
    let warm: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      warm = setTimeout(() => texts.get(), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(warm);
    };
  }, [texts]);
  return { tasks: texts.tasks, order };
}

function JumpPage({ projectKey, text, field, onChoose }: { projectKey: string; text: string; field: RefObject<HTMLInputElement | null>; onChoose(task: TaskSummary): void }) {
  const { tasks, order } = useJumpList(projectKey, text);
  const [highlight, setHighlight] = useState({ of: order, index: 0 });
  const highlighted = highlight.of === order ? highlight.index : 0;
  const taskAt = (index: number) => tasks[order[index]];

  // The field drives the list: it keeps the focus, and its keys move the highlight.
  useFieldDrivesList(
    field,
    JUMP_LIST_ID,
    order.length,
    highlighted,
    (index) => setHighlight({ of: order, index }),
    (index) => onChoose(taskAt(index)),
  );

  const renderRow = useCallback(
    (index: number) => {
      const task = tasks[order[index]];
      return (
        <>
          <span aria-hidden>
            <StateIcon state={task.state} />
          </span>
          <span className="task-key">{taskKey(projectKey, task)}</span>
          <span className="task-title">{task.title}</span>
        </>
      );
    },
    [tasks, order, projectKey],
  );

  if (order.length === 0) return <div className="picker-empty">No tasks.</div>;
  return (
    <div className="picker-group" role="group" aria-label="Tasks">
      <div cmdk-group-heading="" aria-hidden>
        Tasks
      </div>
      <VirtualRows
        label="Tasks"
        idPrefix={JUMP_LIST_ID}
        className="picker-list jump-list"
        rowClassName="picker-item"
        count={order.length}
        rowHeight={jumpRowHeight}
        rowKey={(index) => taskAt(index).id}
        renderRow={renderRow}
        highlighted={highlighted}
        onHighlight={(index) => setHighlight({ of: order, index })}
        onChoose={(index) => onChoose(taskAt(index))}
      />
    </div>
  );
}

// The palette's content lives only while it is open, so each opening starts on
// the root page with an empty field.
function PaletteContent({ close }: { close(): void }) {
  const project = useApp(selectCurrentProject);
  const selected = useApp(selectSelectedSummary);
  const uiMode = useApp((state) => state.uiMode);
  const projects = useApp((state) => state.projects);
  const [page, setPage] = useState<Page>('root');
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const store = () => getAppStore().getState();

  // A page chosen with the pointer leaves the focus elsewhere; its field takes it back.
  useEffect(() => {
    field.current?.focus();
  }, [page]);
  const typed = text.trim();
  const projectKey = project?.key ?? '';

  const goTo = (next: Page) => {
    setPage(next);
    setText('');
  };
  const run = (action: () => unknown) => () => {
    close();
    void action();
  };

  async function create(mode: CreateMode) {
    const task = await store().createTask(typed);
    if (task && mode !== 'create') await store().startTask(task.id, mode === 'plan');
  }

  const createEntries: CommandEntry[] = CREATE_MODES.map((mode) => ({
    value: CREATE_LABELS[mode](typed),
    pinned: true,
    hint: mode === 'create' ? 'c' : undefined,
    onSelect: run(() => create(mode)),
  }));

  const pages: Record<Exclude<Page, 'jump'>, { groups: CommandGroup[]; empty?: ReactNode }> = {
    root: {
      groups: [
        ...(project
          ? [
              {
                heading: 'Tasks',
                entries: [
                  ...(typed !== '' ? createEntries : []),
                  { value: 'Jump to task…', onSelect: () => goTo('jump') },
                  ...(selected ? [{ value: `Change status of ${taskKey(projectKey, selected)}…`, hint: 's', onSelect: () => goTo('status') }] : []),
                  { value: 'Import Linear issue…', onSelect: run(() => store().setDialogOpen('linearImport', true)) },
                  { value: 'Import GitHub issue…', onSelect: run(() => store().setDialogOpen('githubImport', true)) },
                ],
              },
            ]
          : []),
        {
          heading: 'Navigation',
          entries: [
            { value: 'Switch project…', onSelect: () => goTo('project') },
            ...(uiMode === 'detail' ? [{ value: 'Back to list', hint: 'Esc', onSelect: run(() => store().selectTask(null)) }] : []),
          ],
        },
        ...(project
          ? [
              {
                heading: 'Diagnostics',
                entries: [
                  { value: 'Seed demo tasks', onSelect: run(() => store().seedDemoTasks()) },
                  { value: 'Rebuild projections from ledger', onSelect: run(() => store().rebuildProjections()) },
                ],
              },
            ]
          : []),
      ],
      empty:
        project && typed !== '' ? (
          <div className="palette-create-buttons">
            {createEntries.map((entry) => (
              <button key={entry.value} type="button" className="button small" onClick={entry.onSelect}>
                {entry.value}
              </button>
            ))}
          </div>
        ) : (
          'No results.'
        ),
    },
    status: {
      groups: selected
        ? [
            {
              heading: 'Status',
              entries: TASK_STATES.map((state) => ({
                value: STATE_LABELS[state],
                content: (
                  <>
                    <span aria-hidden>
                      <StateIcon state={state} />
                    </span>
                    {STATE_LABELS[state]}
                  </>
                ),
                onSelect: run(() => store().changeState(selected.id, state)),
              })),
            },
          ]
        : [],
    },
    project: {
      groups: [
        {
          heading: 'Projects',
          entries: projects
            .filter((entry) => !entry.archived)
            .map((entry) => ({
              value: `${entry.name} ${entry.key}`,
              content: (
                <>
                  <span>{entry.name}</span>
                  <span className="project-key">{entry.key}</span>
                </>
              ),
              onSelect: run(() => store().openProject(entry.id)),
            })),
        },
      ],
      empty: 'No projects.',
    },
  };

  return (
    <>
      <CommandField field={field} label="Command palette" placeholder={PLACEHOLDERS[page]} text={text} onText={setText} />
      {page === 'jump' ? (
        <JumpPage projectKey={projectKey} text={text} field={field} onChoose={(task) => run(() => store().selectTask(task.id))()} />
      ) : (
        // A list of its own per page: each starts with its first entry highlighted.
        <CommandList key={page} listId={COMMANDS_ID} field={field} text={text} groups={pages[page].groups} empty={pages[page].empty} />
      )}
    </>
  );
}

export function CommandPalette() {
  const [open, setOpen] = useDialogFlag('palette');
  return (
    <CommandDialog open={open} onOpenChange={setOpen} label="Command palette" className="modal picker palette">
      <PaletteContent close={() => setOpen(false)} />
    </CommandDialog>
  );
}
