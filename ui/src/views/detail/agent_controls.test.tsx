import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import '../../test/setup';
import { getAppStore } from '../../store/app_store';
import { makeTask, settle } from '../../test/fixtures';
import { openDetail } from '../../test/open_detail';

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const commentBox = () => screen.getByRole('textbox', { name: 'Comment' }) as HTMLTextAreaElement;

describe('asking a question from the comment box', () => {
  it('asks with Control+Shift+Enter, reads "Asking…" until answered, and asks one at a time', async () => {
    const task = makeTask();
    const { backend, user } = await openDetail(task, (b) => b.transport.handle('ask_question', () => null));
    await user.type(commentBox(), ' Why two stores? {Control>}{Shift>}{Enter}{/Shift}{/Control}');
    await act(() => settle());
    expect(backend.callsOf('ask_question')).toEqual([{ projectId: 'p1', taskId: task.id, question: 'Why two stores?' }]);
    expect(commentBox().value).toBe('');
    expect(button(/Asking…/).disabled).toBe(true);

    await user.type(commentBox(), 'And a second?{Control>}{Shift>}{Enter}{/Shift}{/Control}');
    expect(backend.callsOf('ask_question')).toHaveLength(1);
    expect(commentBox().value).toBe('And a second?');

    act(() => getAppStore().getState().clearAskingQuestions(task.id));
    await user.click(button('Ask'));
    expect(backend.callsOf('ask_question')).toHaveLength(2);
  });

  it('a failed question shows its error and asking works again', async () => {
    const { user } = await openDetail(makeTask(), (b) =>
      b.transport.handle('ask_question', () => {
        throw 'agent unavailable';
      }),
    );
    await user.type(commentBox(), 'Anyone?');
    await user.click(button('Ask'));
    await act(() => settle());
    expect(getAppStore().getState().error).toBe('agent unavailable');
    expect(button('Ask').disabled).toBe(false);
  });
});

describe('agent controls without the claude command', () => {
  it('disables Ask, Chat, Start and Plan', async () => {
    await openDetail(makeTask({ state: 'todo' }));
    act(() => getAppStore().setState({ env: { claudeFound: false, claudePath: null, claudeVersion: null } }));
    for (const name of ['Ask', 'Chat', /^Start/, /^Plan/]) expect(button(name).disabled).toBe(true);
  });
});

describe('Chat', () => {
  it('opens and closes the planning panel in place of the review', async () => {
    const { user } = await openDetail(makeTask({ state: 'in_review' }), (b) => b.transport.handle('planning_transcript', () => []));
    await act(() => settle());
    screen.getByRole('region', { name: 'Review' });
    await user.click(button('Chat'));
    screen.getByRole('region', { name: 'Planning session' });
    expect(screen.queryByRole('region', { name: 'Review' })).toBeNull();
    await user.click(button('Chat'));
    expect(screen.queryByRole('region', { name: 'Planning session' })).toBeNull();
  });
});

describe('generating sub-tasks from a comment', () => {
  it('sends the comment body and reads "Generating…" until the job ends', async () => {
    const task = makeTask();
    const comment = {
      id: 'ev1',
      taskId: task.id,
      seq: 1,
      hlc: { wall: 1, counter: 0 },
      replicaId: 'r',
      actor: { kind: 'user' as const },
      timestamp: 1_700_000_000_000,
      payload: { type: 'comment_added', commentId: 'c1', body: 'Add a login form and an API' },
    };
    const { backend, user } = await openDetail(task, (b) => {
      b.transport.handle('list_events', () => [comment]);
      b.transport.handle('generate_tasks_from_comment', () => null);
    });
    await user.click(button('Generate sub-tasks'));
    await act(() => settle());
    expect(backend.callsOf('generate_tasks_from_comment')).toEqual([{ projectId: 'p1', taskId: task.id, comment: 'Add a login form and an API' }]);
    expect(button(/Generating…/).disabled).toBe(true);
    act(() => getAppStore().getState().clearGeneratingTasks(task.id));
    expect(button('Generate sub-tasks').disabled).toBe(false);
  });
});
