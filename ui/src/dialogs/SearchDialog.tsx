// "Search tasks" (key "/"): finds tasks by title, description, comments, labels
// and code references, optionally within chosen states, and opens the one chosen.
import { useCallback, useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { StateIcon } from '../components/icons';
import { Modal } from '../components/Modal';
import { movedHighlight, virtualRowId, VirtualRows } from '../components/VirtualRows';
import { useApp, useDialogFlag } from '../store/app_store';
import { taskKey } from '../store/format';
import { selectProjectKey } from '../store/selectors';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { TaskState } from '../store/types';
import { candidateTasks, FIELD_NAMES, SearchRun, type SearchResult } from './task_search';

// Row heights: a title alone, and a title over the field's snippet.
const TITLE_ROW_PX = 32;
const SNIPPET_ROW_PX = 50;
// Results found ahead of the view: a first screen and some.
const FIRST_RESULTS = 40;
const MORE_RESULTS = 100;
const RESULTS_ID = 'search-results';
// How long a key's search may look before what it has found so far is shown.
const SHOW_UNDER_WAY_AFTER_MS = 40;

// The results shown: those of the newest run once it has found its first screen
// (or all it will find), or once it has looked for a moment: a run still under way
// then is shown as it goes (what it found so far, final and in order, more as it
// finds them), so that a key whose search takes long, as it does while the back
// end's index catches up after a large first pull, still shows at once that it was
// taken. Until then the last one shown stays. Each key starts a run of its own and
// cancels the one before, whose late answer changes nothing.
function useSearchResults(typed: string, states: TaskState[]) {
  const tasks = useApp((state) => state.tasks);
  const subtasks = useApp((state) => state.allSubtasks);
  const searchTaskTexts = useApp((state) => state.searchTaskTexts);
  const candidates = useMemo(() => candidateTasks(tasks, subtasks), [tasks, subtasks]);
  const run = useMemo(() => new SearchRun(candidates, typed, states, searchTaskTexts), [candidates, typed, states, searchTaskTexts]);
  // The run shown and how many of its results were found when it last changed (its
  // results only grow, in place).
  const [shown, setShown] = useState<{ run: SearchRun; count: number; done: boolean }>({ run, count: run.results.length, done: run.done });
  useEffect(() => {
    let live = true;
    // A run that had all it will find at once (nothing typed) is already shown as it
    // is: drawing it again would cost the opening a second render.
    const show = () => {
      if (live) setShown((now) => (now.run === run && now.count === run.results.length && now.done === run.done ? now : { run, count: run.results.length, done: run.done }));
    };
    const underWay = setTimeout(() => {
      run.onSettled = show;
      show();
    }, SHOW_UNDER_WAY_AFTER_MS);
    void run.fill(FIRST_RESULTS).then(show);
    return () => {
      live = false;
      clearTimeout(underWay);
      run.onSettled = null;
      run.cancel();
    };
  }, [run]);
  const more = useCallback(() => {
    const { run: current } = shown;
    if (current.done) return;
    void current.fill(current.results.length + MORE_RESULTS).then(() => {
      setShown((now) => (now.run === current ? { run: current, count: current.results.length, done: current.done } : now));
    });
  }, [shown]);
  return { shown, current: run, more };
}

// Lives only while the dialog is open: field and chips start empty each time. The
// results are a list like the palette's: Up and Down move the highlight, which
// starts on the first result, and Enter opens the highlighted task.
function SearchContent({ close }: { close(): void }) {
  const projectKey = useApp(selectProjectKey);
  const selectTask = useApp((state) => state.selectTask);
  const [query, setQuery] = useState('');
  const [states, setStates] = useState<TaskState[]>([]);
  const { shown, current, more } = useSearchResults(query, states);
  const results: readonly SearchResult[] = shown.run.results;
  const count = shown.count;
  const browsing = query.trim() === '' && states.length === 0;
  // The highlight belongs to one run; a new one starts on its first result.
  const [highlight, setHighlight] = useState<{ of: SearchRun; index: number }>({ of: shown.run, index: 0 });
  const highlighted = highlight.of === shown.run ? Math.min(highlight.index, count - 1) : 0;

  const toggle = (state: TaskState) =>
    setStates((chosen) => (chosen.includes(state) ? chosen.filter((entry) => entry !== state) : [...chosen, state]));
  const open = (taskId: string) => {
    close();
    selectTask(taskId);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      if (count > 0) open(results[highlighted].task.id);
      return;
    }
    const moved = movedHighlight(event.key, event.ctrlKey, highlighted, count);
    if (moved === null) return;
    event.preventDefault();
    setHighlight({ of: shown.run, index: moved });
    if (moved >= count - 1) more();
  };
  const rowHeight = useCallback((index: number) => (results[index].field === 'title' ? TITLE_ROW_PX : SNIPPET_ROW_PX), [results]);
  const renderRow = useCallback(
    (index: number) => {
      const { task, field, snippet } = results[index];
      return (
        <>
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
        </>
      );
    },
    [results, projectKey],
  );

  return (
    // The query whose results are shown, and whether they are its first screen (or
    // all it will find), for whoever waits for them (the benchmark).
    <div className="search-command" data-search-query={shown.run.query} data-search-settled={count >= FIRST_RESULTS || shown.done}>
      {/* The dialog focuses it once it has mounted (one focus, after the rest of the
          opening's changes, so the page's style is worked out once). */}
      <input
        data-autofocus
        role="combobox"
        aria-label="Search tasks"
        aria-expanded={count > 0}
        aria-controls={RESULTS_ID}
        aria-activedescendant={count > 0 ? virtualRowId(RESULTS_ID, highlighted) : undefined}
        aria-autocomplete="list"
        className="text-input"
        placeholder="Search tasks by title, description, comments, labels, code…"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="state-chips" role="group" aria-label="Filter by status">
        {TASK_STATES.map((state) => (
          <button
            key={state}
            type="button"
            className={states.includes(state) ? 'state-chip active' : 'state-chip'}
            aria-pressed={states.includes(state)}
            onClick={() => toggle(state)}
          >
            <span aria-hidden>
              <StateIcon state={state} size={12} />
            </span>
            {STATE_LABELS[state]}
          </button>
        ))}
      </div>
      {browsing ? (
        <p className="section-note">Type to search, or pick a status to browse.</p>
      ) : count === 0 && shown.done && shown.run === current ? (
        <p className="section-note">No matching tasks.</p>
      ) : (
        <VirtualRows
          label="Search results"
          idPrefix={RESULTS_ID}
          className="search-results"
          rowClassName="search-result"
          count={count}
          rowHeight={rowHeight}
          rowKey={(index) => results[index].task.id}
          renderRow={renderRow}
          highlighted={highlighted}
          onHighlight={(index) => setHighlight({ of: shown.run, index })}
          onChoose={(index) => open(results[index].task.id)}
          onNearEnd={shown.done ? undefined : more}
        />
      )}
    </div>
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
