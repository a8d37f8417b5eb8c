// The command palette (Command or Control with K): creates tasks from the typed
// text and runs the less frequent commands; three of its entries open pages of
// their own (status, project, jump to task). Entries are ranked by fuzzy match.
import { Command, defaultFilter } from 'cmdk';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { StateIcon } from '../components/icons';
import { getAppStore, useApp, useDialogFlag } from '../store/app_store';
import { taskKey } from '../store/format';
import { selectCurrentProject, selectSelectedSummary } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { TaskSummary } from '../store/types';

type Page = 'root' | 'status' | 'project' | 'jump';

// The create entries always match the typed text, and come first in their order.
const PINNED = '\u0000pinned';
const rank = (value: string, search: string, keywords?: string[]) =>
  keywords?.includes(PINNED) ? 1 : defaultFilter(value, search, keywords);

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

function Entry({ value, onSelect, hint, keywords, children }: { value: string; onSelect(): void; hint?: string; keywords?: string[]; children?: ReactNode }) {
  return (
    <Command.Item value={value} keywords={keywords} className="picker-item" onSelect={onSelect}>
      {children ?? value}
      {hint && <kbd className="item-hint">{hint}</kbd>}
    </Command.Item>
  );
}

function TaskEntry({ task, projectKey, onSelect }: { task: TaskSummary; projectKey: string; onSelect(): void }) {
  const key = taskKey(projectKey, task);
  return (
    <Command.Item value={`${key} ${task.title}`} className="picker-item" onSelect={onSelect}>
      <span aria-hidden>
        <StateIcon state={task.state} />
      </span>
      <span className="task-key">{key}</span>
      <span className="task-title">{task.title}</span>
    </Command.Item>
  );
}

// The palette's content lives only while it is open, so each opening starts on
// the root page with an empty field.
function PaletteContent({ close }: { close(): void }) {
  const project = useApp(selectCurrentProject);
  const selected = useApp(selectSelectedSummary);
  const uiMode = useApp((state) => state.uiMode);
  const projects = useApp((state) => state.projects);
  const tasks = useApp((state) => state.tasks);
  const subtasks = useApp((state) => state.allSubtasks);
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

  const createEntries = (asButtons: boolean) =>
    CREATE_MODES.map((mode) =>
      asButtons ? (
        <button key={mode} type="button" className="button small" onClick={run(() => create(mode))}>
          {CREATE_LABELS[mode](typed)}
        </button>
      ) : (
        <Entry key={mode} value={CREATE_LABELS[mode](typed)} keywords={[PINNED]} hint={mode === 'create' ? 'c' : undefined} onSelect={run(() => create(mode))} />
      ),
    );

  return (
    <>
      <Command.Input ref={field} className="picker-input" placeholder={PLACEHOLDERS[page]} value={text} onValueChange={setText} autoFocus />
      <Command.List className="picker-list">
        {page === 'root' && (
          <>
            <Command.Empty className="picker-empty">
              {project && typed !== '' ? <div className="palette-create-buttons">{createEntries(true)}</div> : 'No results.'}
            </Command.Empty>
            {project && (
              <Command.Group heading="Tasks" className="picker-group">
                {typed !== '' && createEntries(false)}
                <Entry value="Jump to task…" onSelect={() => goTo('jump')} />
                {selected && (
                  <Entry value={`Change status of ${taskKey(projectKey, selected)}…`} hint="s" onSelect={() => goTo('status')} />
                )}
                <Entry value="Import Linear issue…" onSelect={run(() => store().setDialogOpen('linearImport', true))} />
                <Entry value="Import GitHub issue…" onSelect={run(() => store().setDialogOpen('githubImport', true))} />
              </Command.Group>
            )}
            <Command.Group heading="Navigation" className="picker-group">
              <Entry value="Switch project…" onSelect={() => goTo('project')} />
              {uiMode === 'detail' && <Entry value="Back to list" hint="Esc" onSelect={run(() => store().selectTask(null))} />}
            </Command.Group>
            {project && (
              <Command.Group heading="Diagnostics" className="picker-group">
                <Entry value="Seed demo tasks" onSelect={run(() => store().seedDemoTasks())} />
                <Entry value="Rebuild projections from ledger" onSelect={run(() => store().rebuildProjections())} />
              </Command.Group>
            )}
          </>
        )}
        {page === 'status' && selected && (
          <Command.Group heading="Status" className="picker-group">
            {TASK_STATES.map((state) => (
              <Entry key={state} value={STATE_LABELS[state]} onSelect={run(() => store().changeState(selected.id, state))}>
                <span aria-hidden>
                  <StateIcon state={state} />
                </span>
                {STATE_LABELS[state]}
              </Entry>
            ))}
          </Command.Group>
        )}
        {page === 'project' && (
          <>
            <Command.Empty className="picker-empty">No projects.</Command.Empty>
            <Command.Group heading="Projects" className="picker-group">
              {projects
                .filter((entry) => !entry.archived)
                .map((entry) => (
                  <Entry key={entry.id} value={`${entry.name} ${entry.key}`} onSelect={run(() => store().openProject(entry.id))}>
                    <span>{entry.name}</span>
                    <span className="project-key">{entry.key}</span>
                  </Entry>
                ))}
            </Command.Group>
          </>
        )}
        {page === 'jump' && (
          <>
            <Command.Empty className="picker-empty">No tasks.</Command.Empty>
            <Command.Group heading="Tasks" className="picker-group">
              {[...tasks, ...subtasks].map((task) => (
                <TaskEntry key={task.id} task={task} projectKey={projectKey} onSelect={run(() => store().selectTask(task.id))} />
              ))}
            </Command.Group>
          </>
        )}
      </Command.List>
    </>
  );
}

export function CommandPalette() {
  const [open, setOpen] = useDialogFlag('palette');
  return (
    <Command.Dialog
      open={open}
      onOpenChange={setOpen}
      label="Command palette"
      filter={rank}
      overlayClassName="modal-overlay"
      contentClassName="modal picker palette"
    >
      {open && <PaletteContent close={() => setOpen(false)} />}
    </Command.Dialog>
  );
}
