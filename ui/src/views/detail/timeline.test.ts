import { describe, expect, it } from 'vitest';
import type { TaskEvent } from '../../store/types';
import { actorName, groupEvents, isSignal, sentenceOf, summaryOf, transcriptSpan } from './timeline';

let counter = 0;
function event(payload: TaskEvent['payload'], actor: TaskEvent['actor'] = { kind: 'user' }): TaskEvent {
  counter += 1;
  return {
    id: `e${counter}`,
    taskId: 't1',
    seq: counter,
    hlc: { wall: counter, counter: 0 },
    replicaId: 'r',
    actor,
    timestamp: 1_700_000_000_000 + counter,
    payload,
  };
}

describe('one sentence per event type', () => {
  it.each<[TaskEvent['payload'], string | null, boolean]>([
    [{ type: 'task_created', number: 1, title: 't', parentId: null }, 'created the task', false],
    [{ type: 'number_assigned', number: 42 }, 'assigned task number 42', false],
    [{ type: 'title_changed', title: 'New name' }, 'renamed it to "New name"', false],
    [{ type: 'description_changed', description: 'x' }, 'updated the description', false],
    [{ type: 'state_changed', state: 'in_review', reason: null }, 'moved it to In Review', true],
    [{ type: 'state_changed', state: 'todo', reason: null }, 'moved it to Todo', false],
    [{ type: 'state_changed', state: 'canceled', reason: null }, 'moved it to Canceled', false],
    [{ type: 'priority_changed', priority: 'urgent' }, 'set priority to Urgent', true],
    [{ type: 'priority_changed', priority: 'low' }, 'set priority to Low', false],
    [{ type: 'assignee_changed', assignee: 'dana' }, 'assigned it to dana', false],
    [{ type: 'assignee_changed', assignee: null }, 'removed the assignee', false],
    [{ type: 'label_added', label: 'bug' }, 'added label "bug"', false],
    [{ type: 'label_removed', label: 'bug' }, 'removed label "bug"', false],
    [{ type: 'initiative_changed', initiative: 'Q3' }, 'set initiative to Q3', false],
    [{ type: 'initiative_changed', initiative: null }, 'cleared the initiative', false],
    [{ type: 'model_changed', model: 'opus' }, 'set the model to opus', false],
    [{ type: 'model_changed', model: null }, 'reset the model to the project default', false],
    [{ type: 'comment_added', commentId: 'c', body: 'b' }, null, false],
    [{ type: 'comment_added', commentId: 'c', body: 'b', kind: 'question' }, 'asked a question', true],
    [{ type: 'comment_added', commentId: 'c', body: 'b', kind: 'answer' }, 'answered the question', true],
    [
      { type: 'code_ref_added', codeRef: { repo: 'web', path: 'src/a.ts', symbol: 'login', authoredSha: null, lineHint: null } },
      'referenced web/src/a.ts#login',
      false,
    ],
    [{ type: 'code_ref_added', codeRef: { repo: 'web', path: 'src/a.ts', symbol: null } }, 'referenced web/src/a.ts', false],
    [{ type: 'code_ref_removed', repo: 'web', path: 'src/a.ts', symbol: 'x' }, 'removed a reference to web/src/a.ts', false],
    [{ type: 'session_started', sessionId: 's', workspace: '/w' }, 'started an agent session', true],
    [{ type: 'session_stopped', sessionId: 's', reason: 'process exited' }, 'ended the agent session', false],
    [{ type: 'session_stopped', sessionId: 's', reason: 'stopped by user' }, 'paused the agent session', false],
    [{ type: 'session_stopped', sessionId: 's', reason: 'exited on app close' }, 'agent session ended when the app closed', false],
    [{ type: 'session_stopped', sessionId: 's', reason: 'task canceled' }, 'ended the agent session (task canceled)', false],
    [{ type: 'session_stopped', sessionId: 's', reason: 'out of memory' }, 'agent session ended (out of memory)', true],
    [{ type: 'session_stopped', sessionId: 's', reason: 'constructor' }, 'agent session ended (constructor)', true],
    [{ type: 'session_paused', sessionId: 's' }, 'paused the agent session', false],
    [{ type: 'session_resumed', sessionId: 's' }, 'resumed the agent session', true],
    [
      { type: 'commit_recorded', repo: 'web', sha: 'abc', shortSha: 'abc1234', message: 'Fix login', author: 'a', files: [], committedAt: 0 },
      'committed abc1234 — Fix login',
      false,
    ],
    [{ type: 'planning_session_started', sessionId: 'p' }, 'started a planning session', false],
    [{ type: 'review_comment_added', commentId: 'c', body: 'b', file: null, line: null }, null, true],
    [{ type: 'pr_created', repo: 'web', url: 'https://x/pull/7', number: 7 }, 'opened pull request #7 on web', true],
    [{ type: 'merged', summary: 'web: fast-forward', commits: [] }, 'merged the work (web: fast-forward)', true],
    [{ type: 'merged', summary: '', commits: [] }, 'merged the work', true],
    [
      { type: 'rebased', base: 'main', ai: false, repo: 'web', oldHead: '1111111aaaa', newHead: '2222222bbbb' },
      'rebased web onto main (1111111 → 2222222)',
      true,
    ],
    [{ type: 'rebased', base: 'main', ai: true }, 'rebased onto main with AI', true],
    [{ type: 'rebased', base: 'main', ai: false, repo: 'web', oldHead: '1111111' }, 'rebased web onto main', true],
    [{ type: 'tool_call_resolved', toolName: 'Bash', decision: 'auto_accepted' }, 'asked to use Bash: auto-accepted by Corvanite', false],
    [{ type: 'tool_call_resolved', toolName: 'Edit', decision: 'user_accepted' }, 'asked to use Edit: approved by you', false],
    [{ type: 'tool_call_resolved', toolName: 'Bash', decision: 'denied' }, 'asked to use Bash: denied', true],
    [{ type: 'something_new' }, null, false],
    [{ type: 'toString' }, null, false],
  ])('%j reads %j', (payload, sentence, signal) => {
    const e = event(payload);
    expect(sentenceOf(e)).toBe(sentence);
    expect(isSignal(e)).toBe(signal);
  });

  it.each<[TaskEvent['actor'], string]>([
    [{ kind: 'user' }, 'You'],
    [{ kind: 'agent', id: 't1' }, 'Agent'],
    [{ kind: 'system' }, 'Corvanite'],
  ])('names the actor %j %s', (actor, name) => {
    expect(actorName(actor)).toBe(name);
  });
});

describe('grouping', () => {
  const renamed = (title: string) => event({ type: 'title_changed', title });
  const comment = () => event({ type: 'comment_added', commentId: 'c', body: 'hi' });

  it('folds a run of one kind and splits it at another kind', () => {
    const run = [renamed('a'), renamed('b'), renamed('c')];
    const groups = groupEvents(run);
    expect(groups).toEqual([{ key: run[0].id, type: 'title_changed', events: run }]);
    expect(summaryOf(groups[0])).toBe('renamed it 3 times');

    const split = groupEvents([renamed('a'), comment(), renamed('b'), renamed('c')]);
    expect(split.map((group) => group.events.length)).toEqual([1, 1, 2]);
  });

  it('keeps comments, review comments and kinds without a summary apart', () => {
    const review = () => event({ type: 'review_comment_added', commentId: 'c', body: 'b', file: null, line: null });
    const numbered = () => event({ type: 'number_assigned', number: 3 });
    const unknown = () => event({ type: 'something_new' });
    const groups = groupEvents([comment(), comment(), review(), review(), numbered(), numbered(), unknown(), unknown()]);
    expect(groups.map((group) => group.events.length)).toEqual([1, 1, 1, 1, 1, 1, 1, 1]);
  });

  it.each<[string, TaskEvent['payload'][], string]>([
    [
      'tool calls by decision, zero counts left out',
      [
        { type: 'tool_call_resolved', toolName: 'Bash', decision: 'auto_accepted' },
        { type: 'tool_call_resolved', toolName: 'Read', decision: 'auto_accepted' },
        { type: 'tool_call_resolved', toolName: 'Bash', decision: 'denied' },
      ],
      'resolved 3 tool calls (2 auto-accepted, 1 denied)',
    ],
    [
      'rebases onto the first event’s base',
      [
        { type: 'rebased', base: 'main', ai: false, repo: 'a' },
        { type: 'rebased', base: 'dev', ai: false, repo: 'b' },
      ],
      'rebased 2 repos onto main',
    ],
    ['created tasks', [{ type: 'task_created' }, { type: 'task_created' }], 'created 2 tasks'],
    ['labels added', [{ type: 'label_added', label: 'a' }, { type: 'label_added', label: 'b' }], 'added 2 labels'],
    ['commits', [{ type: 'commit_recorded' }, { type: 'commit_recorded' }], 'made 2 commits'],
    ['stops', [{ type: 'session_stopped', reason: 'x' }, { type: 'session_stopped', reason: 'y' }], 'ended 2 agent sessions'],
    ['references removed', [{ type: 'code_ref_removed' }, { type: 'code_ref_removed' }], 'removed 2 file references'],
  ])('summarises %s', (_case, payloads, summary) => {
    const [group] = groupEvents(payloads.map((payload) => event(payload)));
    expect(summaryOf(group)).toBe(summary);
  });
});

describe('transcript span', () => {
  it('runs from a start or resume to the next pause or stop of the same session', () => {
    const started = event({ type: 'session_started', sessionId: 's1', workspace: '/w', transcriptCursor: 'u0' });
    const other = event({ type: 'session_paused', sessionId: 's2', transcriptCursor: 'x9' });
    const paused = event({ type: 'session_paused', sessionId: 's1', transcriptCursor: 'u5' });
    const resumed = event({ type: 'session_resumed', sessionId: 's1', transcriptCursor: 'u5' });
    const log = [started, other, paused, resumed];
    expect(transcriptSpan(log, started)).toEqual({ sessionId: 's1', from: 'u0', to: 'u5' });
    expect(transcriptSpan(log, paused)).toEqual({ sessionId: 's1', from: 'u0', to: 'u5' });
    // Still running: no later pause or stop.
    expect(transcriptSpan(log, resumed)).toEqual({ sessionId: 's1', from: 'u5', to: null });
  });

  it('gives null for a missing cursor or opening', () => {
    const started = event({ type: 'session_started', sessionId: 's1', workspace: '/w' });
    const stopped = event({ type: 'session_stopped', sessionId: 's1', reason: 'process exited', transcriptCursor: 'u3' });
    const orphan = event({ type: 'session_stopped', sessionId: 's9', reason: 'process exited', transcriptCursor: 'u4' });
    const log = [started, stopped, orphan];
    expect(transcriptSpan(log, stopped)).toEqual({ sessionId: 's1', from: null, to: 'u3' });
    expect(transcriptSpan(log, orphan)).toEqual({ sessionId: 's9', from: null, to: 'u4' });
  });
});
