// Finding tasks by any of their content: the first field that holds the query
// decides, in the order title, description, comment, label, code reference, and
// the result shows a snippet of that field around the match.
import type { TaskState, TaskSummary, TaskTextMatch } from '../store/types';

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
function firstMatch(task: TaskSummary, query: string, texts: readonly TaskTextMatch[]): SearchResult | null {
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
