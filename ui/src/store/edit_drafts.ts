// What an edit of a task's own fields shows before the back end answers: the values
// the back end's projection gives those fields for the edit's event, as far as they
// follow from the edit and the task as the page holds it (the answer then settles
// every field, the time of the change among them). The other edits (a comment, a
// code reference, a session's start) show their change once they are answered.
import type { CommandArguments } from '../bridge';
import type { Task, TaskSummary } from './types';

// The fields a draft may set.
export type DraftField = 'title' | 'description' | 'state' | 'attentionReason' | 'priority' | 'assignee' | 'initiative' | 'model' | 'labels';
export type Draft = Partial<Pick<Task, DraftField>>;

type Drafted = 'set_title' | 'set_description' | 'change_state' | 'set_priority' | 'set_assignee' | 'set_initiative' | 'set_task_model' | 'add_label' | 'remove_label';
type DraftOf<K extends Drafted> = (task: TaskSummary, args: Omit<CommandArguments[K], 'projectId' | 'taskId'>) => Draft;

const DRAFTS: { [K in Drafted]: DraftOf<K> } = {
  set_title: (_, { title }) => ({ title }),
  set_description: (_, { description }) => ({ description }),
  // A state set by the user carries no reason, so the attention reason goes.
  change_state: (_, { newState }) => ({ state: newState, attentionReason: null }),
  set_priority: (_, { priority }) => ({ priority }),
  set_assignee: (_, { assignee }) => ({ assignee: assignee ?? null }),
  set_initiative: (_, { initiative }) => ({ initiative: initiative ?? null }),
  // The back end trims the name and takes an empty one for none.
  set_task_model: (_, { model }) => ({ model: model?.trim() || null }),
  // A name the task already holds (exactly) is not added twice.
  add_label: (task, { label }) => (task.labels.includes(label) ? {} : { labels: [...task.labels, label] }),
  remove_label: (task, { label }) => (task.labels.includes(label) ? { labels: task.labels.filter((name) => name !== label) } : {}),
};

const isDrafted = (cmd: string): cmd is Drafted => Object.hasOwn(DRAFTS, cmd);

// The draft of an edit of `task`, or null when the edit shows nothing before its
// answer (not one of the edits above, or one that changes nothing the page shows).
export function draftOf(cmd: string, task: TaskSummary, args: unknown): Draft | null {
  if (!isDrafted(cmd)) return null;
  const draft = (DRAFTS[cmd] as DraftOf<Drafted>)(task, (args ?? {}) as never);
  return Object.keys(draft).length === 0 ? null : draft;
}
