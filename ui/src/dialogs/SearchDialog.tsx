// "Search tasks" (key "/"): finds tasks by title, description, comments, labels
// and code references, optionally within chosen states, and opens the one chosen.
import { Command } from 'cmdk';
import { useEffect, useMemo, useRef, useState } from 'react';
import { StateIcon } from '../components/icons';
import { Modal } from '../components/Modal';
import { useApp, useDialogFlag } from '../store/app_store';
import { taskKey } from '../store/format';
import { selectProjectKey } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { TaskState } from '../store/types';
import { FIELD_NAMES, NO_TEXTS, searchQuery, searchTasks, textsByTask, type FoundTexts } from './task_search';

// What the back end found in the descriptions and comments for the newest query
// answered. One search runs at a time; the query typed meanwhile is searched next.
function useFoundTexts(query: string): { query: string; texts: FoundTexts } | null {
  const searchTaskTexts = useApp((state) => state.searchTaskTexts);
  const [found, setFound] = useState<{ query: string; texts: FoundTexts } | null>(null);
  const wanted = useRef(query);
  const searching = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  useEffect(() => {
    wanted.current = query;
    if (query === '' || searching.current) return;
    const search = async (asked: string): Promise<void> => {
      searching.current = true;
      const matches = await searchTaskTexts(asked);
      searching.current = false;
      if (!shown.current) return;
      setFound({ query: asked, texts: textsByTask(matches ?? []) });
      if (wanted.current !== asked && wanted.current !== '') await search(wanted.current);
    };
    void search(query);
  }, [query, searchTaskTexts]);
  return found;
}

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
  const found = useFoundTexts(searchQuery(query));
  // A query is shown once its texts are in; until then the last one answered stays.
  const shownQuery = searchQuery(query) === '' || found === null ? query : found.query;
  const texts = found?.texts ?? NO_TEXTS;
  const results = useMemo(() => searchTasks(candidates, shownQuery, states, texts), [candidates, shownQuery, states, texts]);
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
