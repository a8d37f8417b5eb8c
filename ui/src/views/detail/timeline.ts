// The task's history told as sentences: how events fold into groups, the
// sentence of each event and the summary of a group, which events stand out
// (signals), and the transcript span of an agent-session event.
import { PRIORITY_LABELS, STATE_LABELS, isTaskState } from '../../store/task_meta';
import type { Actor, Priority, TaskEvent } from '../../store/types';

type Payload = TaskEvent['payload'];

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

// Tables are looked up by own keys only, so that a kind or reason such as
// "constructor" is simply unknown.
function lookup<T>(table: Record<string, T>, key: unknown): T | undefined {
  return typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined;
}
const quoted = (value: unknown) => `"${text(value) ?? ''}"`;

export const ACTOR_NAMES: Record<Actor['kind'], string> = { user: 'You', agent: 'Agent', system: 'Corvanite' };

export const actorName = (actor: Actor) => lookup(ACTOR_NAMES, actor.kind) ?? '';

const STATE_LABEL = (value: unknown) => (isTaskState(value) ? STATE_LABELS[value] : String(value));
const PRIORITY_LABEL = (value: unknown) => PRIORITY_LABELS[value as Priority] ?? String(value);

function codeRefText(repo: unknown, path: unknown, symbol: unknown): string {
  const base = `${text(repo) ?? ''}/${text(path) ?? ''}`;
  return text(symbol) ? `${base}#${symbol}` : base;
}

// How a session ended, by the reason its stop event gives.
const STOP_SENTENCES: Record<string, string> = {
  'process exited': 'ended the agent session',
  'stopped by user': 'paused the agent session',
  'exited on app close': 'agent session ended when the app closed',
  'task canceled': 'ended the agent session (task canceled)',
};

// A tool-call decision is recorded with the agent that asked as its actor; the
// decision says who let the call pass: the program by itself, or the user. A
// denial names no one, for the user's refusal and an approval nobody answered
// are recorded alike.
const DECISION_WORDS: Record<string, string> = {
  auto_accepted: 'auto-accepted by Corvanite',
  user_accepted: 'approved by you',
  denied: 'denied',
};

function rebasedSentence(payload: Payload): string {
  const base = text(payload.base) ?? '';
  const target = text(payload.repo) ? `${payload.repo} onto ${base}` : `onto ${base}`;
  const oldHead = text(payload.oldHead);
  const newHead = text(payload.newHead);
  const heads = oldHead && newHead ? ` (${oldHead.slice(0, 7)} → ${newHead.slice(0, 7)})` : '';
  return payload.ai === true ? `rebased ${target} with AI${heads}` : `rebased ${target}${heads}`;
}

// The sentence of one event; null where the row says nothing beyond its actor
// (a plain comment, a review comment, and any kind this page does not know).
const SENTENCES: Record<string, (payload: Payload) => string | null> = {
  task_created: () => 'created the task',
  number_assigned: (p) => `assigned task number ${p.number}`,
  title_changed: (p) => `renamed it to ${quoted(p.title)}`,
  description_changed: () => 'updated the description',
  state_changed: (p) => `moved it to ${STATE_LABEL(p.state)}`,
  priority_changed: (p) => `set priority to ${PRIORITY_LABEL(p.priority)}`,
  assignee_changed: (p) => (text(p.assignee) ? `assigned it to ${p.assignee}` : 'removed the assignee'),
  label_added: (p) => `added label ${quoted(p.label)}`,
  label_removed: (p) => `removed label ${quoted(p.label)}`,
  initiative_changed: (p) => (text(p.initiative) ? `set initiative to ${p.initiative}` : 'cleared the initiative'),
  model_changed: (p) => (text(p.model) ? `set the model to ${p.model}` : 'reset the model to the project default'),
  comment_added: (p) => (p.kind === 'question' ? 'asked a question' : p.kind === 'answer' ? 'answered the question' : null),
  code_ref_added: (p) => {
    const ref = (p.codeRef ?? {}) as Record<string, unknown>;
    return `referenced ${codeRefText(ref.repo, ref.path, ref.symbol)}`;
  },
  code_ref_removed: (p) => `removed a reference to ${codeRefText(p.repo, p.path, null)}`,
  session_started: () => 'started an agent session',
  session_stopped: (p) => lookup(STOP_SENTENCES, p.reason) ?? `agent session ended (${text(p.reason) ?? ''})`,
  session_paused: () => 'paused the agent session',
  session_resumed: () => 'resumed the agent session',
  commit_recorded: (p) => `committed ${text(p.shortSha) ?? ''} — ${text(p.message) ?? ''}`,
  planning_session_started: () => 'started a planning session',
  review_comment_added: () => null,
  pr_created: (p) => `opened pull request #${p.number} on ${text(p.repo) ?? ''}`,
  merged: (p) => (text(p.summary) ? `merged the work (${p.summary})` : 'merged the work'),
  rebased: rebasedSentence,
  tool_call_resolved: (p) => `asked to use ${text(p.toolName) ?? ''}: ${lookup(DECISION_WORDS, p.decision) ?? text(p.decision) ?? ''}`,
};

export function sentenceOf(event: TaskEvent): string | null {
  return lookup(SENTENCES, event.payload.type)?.(event.payload) ?? null;
}

function toolCallSummary(events: TaskEvent[]): string {
  const count = (decision: string) => events.filter((event) => event.payload.decision === decision).length;
  const parts = [
    [count('auto_accepted'), 'auto-accepted'],
    [count('user_accepted'), 'approved'],
    [count('denied'), 'denied'],
  ]
    .filter(([n]) => (n as number) > 0)
    .map(([n, word]) => `${n} ${word}`);
  return `resolved ${events.length} tool calls (${parts.join(', ')})`;
}

// The summary of a run of n events of one kind. Kinds without one never fold.
const SUMMARIES: Record<string, (n: number, events: TaskEvent[]) => string> = {
  task_created: (n) => `created ${n} tasks`,
  title_changed: (n) => `renamed it ${n} times`,
  description_changed: (n) => `updated the description ${n} times`,
  state_changed: (n) => `changed the status ${n} times`,
  priority_changed: (n) => `changed the priority ${n} times`,
  assignee_changed: (n) => `changed the assignee ${n} times`,
  label_added: (n) => `added ${n} labels`,
  label_removed: (n) => `removed ${n} labels`,
  initiative_changed: (n) => `changed the initiative ${n} times`,
  model_changed: (n) => `changed the model ${n} times`,
  code_ref_added: (n) => `referenced ${n} files`,
  code_ref_removed: (n) => `removed ${n} file references`,
  session_started: (n) => `started ${n} agent sessions`,
  session_stopped: (n) => `ended ${n} agent sessions`,
  session_paused: (n) => `paused the agent session ${n} times`,
  session_resumed: (n) => `resumed the agent session ${n} times`,
  commit_recorded: (n) => `made ${n} commits`,
  planning_session_started: (n) => `started ${n} planning sessions`,
  pr_created: (n) => `opened ${n} pull requests`,
  merged: (n) => `merged the work ${n} times`,
  rebased: (n, events) => `rebased ${n} repos onto ${text(events[0].payload.base) ?? ''}`,
  tool_call_resolved: (_n, events) => toolCallSummary(events),
};

export interface EventGroup {
  key: string;
  type: string;
  events: TaskEvent[];
}

// Consecutive events of one kind fold into one group; comments always stand alone.
export function groupEvents(events: readonly TaskEvent[]): EventGroup[] {
  const groups: EventGroup[] = [];
  for (const event of events) {
    const type = event.payload.type;
    const last = groups[groups.length - 1];
    if (last && last.type === type && lookup(SUMMARIES, type)) last.events.push(event);
    else groups.push({ key: event.id, type, events: [event] });
  }
  return groups;
}

export function summaryOf(group: EventGroup): string | null {
  return lookup(SUMMARIES, group.type)?.(group.events.length, group.events) ?? null;
}

// A stop for one of the four usual reasons is routine; any other is a warning.
export const isKnownStopReason = (event: TaskEvent) => lookup(STOP_SENTENCES, event.payload.reason) !== undefined;

const SIGNAL_STATES = new Set(['planning', 'in_progress', 'in_review', 'changes_requested', 'needs_attention', 'done']);
const ALWAYS_SIGNAL = new Set(['session_started', 'session_resumed', 'review_comment_added', 'pr_created', 'merged', 'rebased']);

// Events that stand out from the routine ones.
export function isSignal(event: TaskEvent): boolean {
  const { type, ...payload } = event.payload;
  if (ALWAYS_SIGNAL.has(type)) return true;
  switch (type) {
    case 'state_changed':
      return SIGNAL_STATES.has(text(payload.state) ?? '');
    case 'priority_changed':
      return payload.priority === 'high' || payload.priority === 'urgent';
    case 'comment_added':
      return payload.kind === 'question' || payload.kind === 'answer';
    case 'session_stopped':
      return !isKnownStopReason(event);
    case 'tool_call_resolved':
      return payload.decision === 'denied';
    default:
      return false;
  }
}

const SESSION_OPENINGS = new Set(['session_started', 'session_resumed']);
const SESSION_CLOSINGS = new Set(['session_paused', 'session_stopped']);

export function hasTranscript(event: TaskEvent): boolean {
  const type = event.payload.type;
  return (SESSION_OPENINGS.has(type) || SESSION_CLOSINGS.has(type)) && text(event.payload.sessionId) !== null;
}

export interface TranscriptSpan {
  sessionId: string;
  from: string | null;
  to: string | null;
}

// One working span of a session: from its start or resume up to its next pause or
// stop (looked for later in the log), or back from a pause or stop to its opening.
export function transcriptSpan(events: readonly TaskEvent[], event: TaskEvent): TranscriptSpan {
  const sessionId = text(event.payload.sessionId) ?? '';
  const cursor = (e: TaskEvent | undefined) => (e ? text(e.payload.transcriptCursor) : null);
  const index = events.findIndex((candidate) => candidate.id === event.id);
  const sameSession = (candidate: TaskEvent, kinds: Set<string>) =>
    kinds.has(candidate.payload.type) && candidate.payload.sessionId === sessionId;
  if (SESSION_OPENINGS.has(event.payload.type)) {
    const closing = events.slice(index + 1).find((candidate) => sameSession(candidate, SESSION_CLOSINGS));
    return { sessionId, from: cursor(event), to: cursor(closing) };
  }
  const opening = events
    .slice(0, Math.max(index, 0))
    .reverse()
    .find((candidate) => sameSession(candidate, SESSION_OPENINGS));
  return { sessionId, from: cursor(opening), to: cursor(event) };
}
