// "Search tasks" (key "/"): finds tasks by title, description, comments, labels
// and code references, optionally within chosen states, and opens the one chosen.
import { Command } from 'cmdk';
import { useMemo, useState } from 'react';
import { StateIcon } from '../components/icons';
import { Modal } from '../components/Modal';
import { useApp, useDialogFlag } from '../store/app_store';
import { taskKey } from '../store/format';
import { selectProjectKey } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { TaskState } from '../store/types';
import { FIELD_NAMES, searchTasks } from './task_search';

// Lives only while the dialog is open: field and chips start empty each time. The
// results are a list like the palette's: Up and Down move the highlight, which
// starts on the first result, and Enter opens the highlighted task.
function SearchContent({ close }: { close(): void }) {
  const tasks = useApp((state) => state.tasks);
  const subtasks = useApp((state) => state.allSubtasks);
  const projectKey = useApp(selectProjectKey);
  const selectTask = useApp((state) => state.selectTask);
  const [query, setQuery] = useState('');
  const [states, setStates] = useState<TaskState[]>([]);
  const candidates = useMemo(() => [...tasks, ...subtasks], [tasks, subtasks]);
  const results = useMemo(() => searchTasks(candidates, query, states), [candidates, query, states]);
  // The highlight belongs to one set of results; new results start on their first.
  const [highlight, setHighlight] = useState<{ of: typeof results; taskId: string }>({ of: null, taskId: '' });
  const highlighted = highlight.of === results ? highlight.taskId : (results?.[0]?.task.id ?? '');

  const toggle = (state: TaskState) =>
    setStates((chosen) => (chosen.includes(state) ? chosen.filter((entry) => entry !== state) : [...chosen, state]));
  const open = (taskId: string) => {
    close();
    selectTask(taskId);
  };

  return (
    <Command
      shouldFilter={false}
      label="Search tasks"
      value={highlighted}
      onValueChange={(taskId) => setHighlight({ of: results, taskId })}
      className="search-command"
    >
      <Command.Input
        autoFocus
        data-autofocus
        className="text-input"
        placeholder="Search tasks by title, description, comments, labels, code…"
        value={query}
        onValueChange={setQuery}
      />
      <div className="state-chips" role="group" aria-label="Filter by status">
        {TASK_STATES.map((state) => (
          <button
            key={state}
            type="button"
            className={states.includes(state) ? 'state-chip active' : 'state-chip'}
            aria-pressed={states.includes(state)}
            onClick={() => toggle(state)}
            // Enter on a chip toggles it; the list would take it for the highlighted result.
            onKeyDown={(event) => event.key === 'Enter' && event.stopPropagation()}
          >
            <span aria-hidden>
              <StateIcon state={state} size={12} />
            </span>
            {STATE_LABELS[state]}
          </button>
        ))}
      </div>
      {results === null ? (
        <p className="section-note">Type to search, or pick a status to browse.</p>
      ) : results.length === 0 ? (
        <p className="section-note">No matching tasks.</p>
      ) : (
        <Command.List className="search-results" label="Search results">
          {results.map(({ task, field, snippet }) => (
            <Command.Item key={task.id} value={task.id} className="search-result" onSelect={() => open(task.id)}>
              <span className="search-result-line">
                <span aria-hidden>
                  <StateIcon state={task.state} />
                </span>
                <span className="task-key">{taskKey(projectKey, task)}</span>
                <span className="task-title">{task.title}</span>
              </span>
              {field !== 'title' && (
                <span className="search-snippet">
                  <span className="search-field">{FIELD_NAMES[field]}</span>
                  {snippet}
                </span>
              )}
            </Command.Item>
          ))}
        </Command.List>
      )}
    </Command>
  );
}

export function SearchDialog() {
  const [open, setOpen] = useDialogFlag('search');
  return (
    <Modal
      open={open}
      onOpenChange={setOpen}
      title="Search tasks"
      description="Search tasks by title, description, comments, labels, and code references."
      className="search-dialog"
    >
      <SearchContent close={() => setOpen(false)} />
    </Modal>
  );
}
