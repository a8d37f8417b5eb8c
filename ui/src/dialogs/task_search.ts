// Finding tasks by any of their content: the first field that holds the query
// decides, in the order title, description, comment, label, code reference, and
// the result shows a snippet of that field around the match.
import type { Task, TaskState } from '../store/types';

export type SearchField = 'title' | 'description' | 'comment' | 'label' | 'code';

export const FIELD_NAMES: Record<Exclude<SearchField, 'title'>, string> = {
  description: 'Description',
  comment: 'Comment',
  label: 'Label',
  code: 'Code',
};

export interface SearchResult {
  task: Task;
  field: SearchField;
  snippet: string;
}

const CONTEXT_CHARS = 40;

// Up to 40 characters either side of the match, trimmed, with "…" where cut.
export function snippetAround(text: string, index: number, length: number): string {
  const start = Math.max(0, index - CONTEXT_CHARS);
  const end = Math.min(text.length, index + length + CONTEXT_CHARS);
  const body = text.slice(start, end).trim();
  return `${start > 0 ? '…' : ''}${body}${end < text.length ? '…' : ''}`;
}

function codeRefText(ref: Task['codeRefs'][number]): string {
  return ref.symbol ? `${ref.repo}/${ref.path}#${ref.symbol}` : `${ref.repo}/${ref.path}`;
}

// The field of the task that first contains the (lower-cased) query, or null.
function firstMatch(task: Task, query: string): SearchResult | null {
  const at = (text: string) => text.toLowerCase().indexOf(query);
  if (at(task.title) !== -1) return { task, field: 'title', snippet: task.title };
  const inText = (field: SearchField, text: string): SearchResult | null => {
    const index = at(text);
    return index === -1 ? null : { task, field, snippet: snippetAround(text, index, query.length) };
  };
  const inDescription = inText('description', task.description);
  if (inDescription) return inDescription;
  for (const comment of task.comments) {
    const found = inText('comment', comment.body);
    if (found) return found;
  }
  const label = task.labels.find((name) => at(name) !== -1);
  if (label !== undefined) return { task, field: 'label', snippet: label };
  for (const ref of task.codeRefs) {
    const found = inText('code', codeRefText(ref));
    if (found) return found;
  }
  return null;
}

// The results in candidate order (top-level tasks, then sub-tasks), or null while
// there is nothing to search for.
export function searchTasks(candidates: readonly Task[], typed: string, states: readonly TaskState[]): SearchResult[] | null {
  const query = typed.trim().toLowerCase();
  if (query === '' && states.length === 0) return null;
  const pool = states.length === 0 ? candidates : candidates.filter((task) => states.includes(task.state));
  if (query === '') return pool.map((task) => ({ task, field: 'title', snippet: task.title }));
  return pool.map((task) => firstMatch(task, query)).filter((result): result is SearchResult => result !== null);
}
