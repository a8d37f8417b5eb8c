// Finding tasks by any of their content: the first field that holds the query
// decides, in the order title, description, comment, label, code reference, and
// the result shows a snippet of that field around the match.
import type { TaskState, TaskSummary, TaskTextMatch, TaskTextSearch } from '../store/types';

export type SearchField = 'title' | 'description' | 'comment' | 'label' | 'code';

export const FIELD_NAMES: Record<Exclude<SearchField, 'title'>, string> = {
  description: 'Description',
  comment: 'Comment',
  label: 'Label',
  code: 'Code',
};

export interface SearchResult {
  task: TaskSummary;
  field: SearchField;
  snippet: string;
}

// The descriptions and comments the back end found the query in (or handed over
// whole because they may hold it), by task, each task's in field order: the task
// lists hold summaries, which have neither.
export type FoundTexts = ReadonlyMap<string, readonly TaskTextMatch[]>;

export const NO_TEXTS: FoundTexts = new Map();

export function textsByTask(matches: readonly TaskTextMatch[]): FoundTexts {
  const byTask = new Map<string, TaskTextMatch[]>();
  for (const match of matches) {
    const held = byTask.get(match.taskId);
    if (held) held.push(match);
    else byTask.set(match.taskId, [match]);
  }
  return byTask;
}

const CONTEXT_CHARS = 40;

// Up to 40 characters either side of the match, trimmed, with "…" where cut. A
// text that is part of a longer field is cut there too where `cut` says so.
export function snippetAround(text: string, index: number, length: number, cut = { before: false, after: false }): string {
  const start = Math.max(0, index - CONTEXT_CHARS);
  const end = Math.min(text.length, index + length + CONTEXT_CHARS);
  const body = text.slice(start, end).trim();
  return `${start > 0 || cut.before ? '…' : ''}${body}${end < text.length || cut.after ? '…' : ''}`;
}

function codeRefText(ref: TaskSummary['codeRefs'][number]): string {
  return ref.symbol ? `${ref.repo}/${ref.path}#${ref.symbol}` : `${ref.repo}/${ref.path}`;
}

const isTextField = (field: string): field is 'description' | 'comment' => field === 'description' || field === 'comment';

// The field of the task that first contains the (lower-cased) query, or null.
export function firstMatch(task: TaskSummary, query: string, texts: readonly TaskTextMatch[]): SearchResult | null {
  const at = (text: string) => text.toLowerCase().indexOf(query);
  if (at(task.title) !== -1) return { task, field: 'title', snippet: task.title };
  for (const { field, text, cutBefore, cutAfter } of texts) {
    const index = at(text);
    if (index === -1 || !isTextField(field)) continue;
    return { task, field, snippet: snippetAround(text, index, query.length, { before: cutBefore, after: cutAfter }) };
  }
  const label = task.labels.find((name) => at(name) !== -1);
  if (label !== undefined) return { task, field: 'label', snippet: label };
  for (const ref of task.codeRefs) {
    const text = codeRefText(ref);
    const index = at(text);
    if (index !== -1) return { task, field: 'code', snippet: snippetAround(text, index, query.length) };
  }
  return null;
}

// The query as the search matches it: trimmed and lower-cased.
export const searchQuery = (typed: string): string => typed.trim().toLowerCase();

// The candidates of the search and of the palette's jump page: the top-level tasks
// followed by the sub-tasks, in store order. One array per pair of lists, kept from
// one opening to the next: a dialog opens without copying tens of thousands of
// tasks (and the collection that copy would soon cost).
let heldCandidates: { topLevel: readonly TaskSummary[]; subtasks: readonly TaskSummary[]; all: readonly TaskSummary[] } | null = null;

export function candidateTasks(topLevel: readonly TaskSummary[], subtasks: readonly TaskSummary[]): readonly TaskSummary[] {
  if (heldCandidates?.topLevel !== topLevel || heldCandidates.subtasks !== subtasks) {
    heldCandidates = { topLevel, subtasks, all: [...topLevel, ...subtasks] };
  }
  return heldCandidates.all;
}

// The results in candidate order (top-level tasks, then sub-tasks), or null while
// there is nothing to search for. `texts` are what the back end found for the query.
export function searchTasks(
  candidates: readonly TaskSummary[],
  typed: string,
  states: readonly TaskState[],
  texts: FoundTexts,
): SearchResult[] | null {
  const query = searchQuery(typed);
  if (query === '' && states.length === 0) return null;
  const pool = states.length === 0 ? candidates : candidates.filter((task) => states.includes(task.state));
  if (query === '') return pool.map((task) => ({ task, field: 'title', snippet: task.title }));
  return pool
    .map((task) => firstMatch(task, query, texts.get(task.id) ?? []))
    .filter((result): result is SearchResult => result !== null);
}

// Asks the back end which of the tasks (in this order) hold the query in their
// descriptions or comments, stopping after `limit` that do; null when the call failed.
export type AskTexts = (query: string, taskIds: string[], limit: number) => Promise<TaskTextSearch | null>;

// The tasks the first call asks about, and the most one call asks about (the back
// end takes up to 5,000). While the back end's index is behind (it catches up after
// a large first pull), each call looks at the tasks themselves and its round trip is
// paid again for each: a query that few tasks hold asks for twice as many with each
// call that found too few, up to as many as one call looks at in some tens of
// milliseconds (the store is held meanwhile, so other commands wait).
const FIRST_ASKED = 400;
const MOST_ASKED = 1_600;

// The search of one query (and choice of states) over the candidates, in their order,
// found a part at a time: `results` are those of the candidates up to the first one
// not yet looked at, final and in order, so that the page can show them while the
// rest is found, and asks for more only as it needs them. A task whose title holds
// the query needs no call; the back end answers for the others, for every task of
// the project at once when its index names few, else for those asked about. A run
// that is cancelled (a newer key) asks for nothing more and changes nothing more.
export class SearchRun {
  readonly query: string;
  results: SearchResult[] = [];
  done = false;
  private readonly pool: readonly TaskSummary[];
  private next = 0;  // the first candidate not settled
  private batch = FIRST_ASKED;
  // Told each time more candidates are settled, for a view that shows a search
  // still under way as it goes.
  onSettled: (() => void) | null = null;
  private busy: Promise<void> | null = null;
  private cancelled = false;

  constructor(
    candidates: readonly TaskSummary[],
    typed: string,
    states: readonly TaskState[],
    private readonly ask: AskTexts,
  ) {
    this.query = searchQuery(typed);
    this.pool = states.length === 0 ? candidates : candidates.filter((task) => states.includes(task.state));
    // With nothing typed, the chosen states are browsed; with no state either, there
    // is nothing to show.
    if (this.query === '') {
      this.results = states.length === 0 ? [] : this.pool.map((task) => ({ task, field: 'title', snippet: task.title }));
      this.done = true;
    }
  }

  cancel(): void {
    this.cancelled = true;
  }

  // Finds results until there are at least `wanted` or none is left to find; one
  // search of more at a time.
  fill(wanted: number): Promise<void> {
    if (this.done || this.cancelled || this.results.length >= wanted) return Promise.resolve();
    this.busy ??= this.advance(wanted).finally(() => {
      this.busy = null;
    });
    return this.busy.then(() => this.fill(wanted));
  }

  private async advance(wanted: number): Promise<void> {
    const { pool, query } = this;
    // The candidates from `next` up to the last one asked about; those whose title
    // holds the query are settled as they come.
    const asked: string[] = [];
    let end = this.next;
    let found = this.results.length;
    while (end < pool.length && asked.length < this.batch && found < wanted) {
      const task = pool[end];
      if (task.title.toLowerCase().includes(query)) found++;
      else asked.push(task.id);
      end++;
    }
    if (asked.length === 0) {
      this.settle(end, NO_TEXTS);
      return;
    }
    const answer = await this.ask(query, asked, Math.max(1, wanted - this.results.length));
    if (this.cancelled) return;
    if (answer === null) {
      // The error is in the banner; what was found stays, with the titles before the
      // first task asked about.
      this.settle(this.placeOf(asked[0]), NO_TEXTS);
      this.done = true;
      return;
    }
    const texts = textsByTask(answer.matches);
    if (answer.complete) {
      this.settle(pool.length, texts);
      return;
    }
    // The candidates up to the first one the back end did not look at.
    if (answer.checked < asked.length) {
      this.settle(this.placeOf(asked[answer.checked]), texts);
      return;
    }
    this.settle(end, texts);
    this.batch = Math.min(this.batch * 2, MOST_ASKED);
  }

  // Where a task not yet settled stands among the candidates.
  private placeOf(taskId: string): number {
    let at = this.next;
    while (this.pool[at].id !== taskId) at++;
    return at;
  }

  // Settles the candidates before `end`.
  private settle(end: number, texts: FoundTexts): void {
    for (let at = this.next; at < end; at++) {
      const task = this.pool[at];
      const result = firstMatch(task, this.query, texts.get(task.id) ?? []);
      if (result) this.results.push(result);
    }
    this.next = end;
    if (end >= this.pool.length) this.done = true;
    this.onSettled?.();
  }
}
