import { act, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import '../../test/setup';
import { getAppStore } from '../../store/app_store';
import type { PlanningMessage } from '../../store/types';
import { makeTask, settle, type FakeBackend } from '../../test/fixtures';
import { openDetail } from '../../test/open_detail';
import { PLANNING_EMPTY_TEXT } from './PlanningPanel';

const input = () => screen.getByRole('textbox', { name: 'Message the planner' }) as HTMLTextAreaElement;
const sendButton = () => screen.getByRole('button', { name: 'Send message' }) as HTMLButtonElement;
const conversation = () => screen.getByRole('log', { name: 'Planning conversation' });

// A back end that keeps the transcript as the planning command does: the user's
// message on sending, the reply when the run ends.
function withTranscript(stored: PlanningMessage[]) {
  return (backend: FakeBackend) => {
    backend.transport.handle('planning_transcript', () => [...stored]);
    backend.transport.handle('planning_message', (args) => {
      stored.push({ role: 'user', text: args.message as string, at: 1 });
      return null;
    });
  };
}

async function openChat(setup: (backend: FakeBackend) => void) {
  const task = makeTask({ state: 'backlog' });
  const opened = await openDetail(task, setup);
  await opened.user.click(screen.getByRole('button', { name: 'Chat' }));
  await act(() => settle());
  return { task, ...opened };
}

describe('planning panel', () => {
  it('shows a sent message at once, streams the reply, and reloads the stored conversation when done', async () => {
    const stored: PlanningMessage[] = [];
    const { task, backend, user } = await openChat(withTranscript(stored));
    expect(conversation().textContent).toContain(PLANNING_EMPTY_TEXT);
    expect(sendButton().disabled).toBe(true);

    await user.type(input(), '  Split the login work  {Control>}{Enter}{/Control}');
    expect(input().value).toBe('');
    expect(conversation().textContent).toContain('Split the login work');
    expect(backend.callsOf('planning_message')).toEqual([{ projectId: 'p1', taskId: task.id, message: 'Split the login work' }]);
    screen.getByRole('status', { name: 'The planner is thinking' });
    expect(sendButton().disabled).toBe(true);

    act(() => {
      backend.transport.emit('planning://output', { taskId: task.id, data: 'Two sub-tasks: ' });
      backend.transport.emit('planning://output', { taskId: 'other', data: 'not mine' });
      backend.transport.emit('planning://output', { taskId: task.id, data: 'form and API.' });
    });
    expect(conversation().textContent).toContain('Two sub-tasks: form and API.');
    expect(conversation().textContent).not.toContain('not mine');
    expect(screen.queryByRole('status', { name: 'The planner is thinking' })).toBeNull();

    stored.push({ role: 'assistant', text: 'Stored reply.', at: 2 });
    await act(async () => {
      getAppStore().getState().clearPlanningSending(task.id);
      backend.transport.emit('planning://done', { taskId: task.id });
      await settle();
    });
    const shown = conversation().textContent ?? '';
    expect(shown).toContain('Split the login work');
    expect(shown).toContain('Stored reply.');
    expect(shown).not.toContain('form and API.');
  });

  it('a failed message shows the error and sending works again', async () => {
    const { backend, user } = await openChat((b) => {
      b.transport.handle('planning_transcript', () => []);
      b.transport.handle('planning_message', () => {
        throw 'planner could not start';
      });
    });
    await user.type(input(), 'Hello');
    await user.click(sendButton());
    await act(() => settle());
    expect(getAppStore().getState().error).toBe('planner could not start');
    await user.type(input(), 'Again');
    expect(sendButton().disabled).toBe(false);
    expect(backend.callsOf('planning_message')).toHaveLength(1);
  });

  it('a turn the agent failed shows its error beside the conversation until the next message', async () => {
    const stored: PlanningMessage[] = [];
    const { task, backend, user } = await openChat(withTranscript(stored));
    await user.type(input(), 'Plan it');
    await user.click(sendButton());
    act(() => backend.transport.emit('planning://output', { taskId: task.id, data: 'Half a rep' }));
    await act(async () => {
      getAppStore().getState().clearPlanningSending(task.id);
      backend.transport.emit('planning://done', { taskId: task.id, success: false, error: 'API Error: 400 bad request', exitCode: 1 });
      await settle();
    });
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('The planner could not answer: API Error: 400 bad request (exit status 1)');
    expect(conversation().contains(alert)).toBe(true);
    expect(conversation().textContent).not.toContain('Half a rep');
    expect(getAppStore().getState().error).toBeNull();

    await user.type(input(), 'Try again');
    expect(sendButton().disabled).toBe(false);
    await user.click(sendButton());
    expect(screen.queryByRole('alert')).toBeNull();
    expect(backend.callsOf('planning_message')).toHaveLength(2);
  });

  it('a failed transcript load keeps what is shown; closing ends the subscriptions', async () => {
    let fail = false;
    const { task, backend, user } = await openChat((b) =>
      b.transport.handle('planning_transcript', () => {
        if (fail) throw 'unreadable';
        return [{ role: 'assistant', text: 'Earlier advice', at: 1 }];
      }),
    );
    await waitFor(() => expect(conversation().textContent).toContain('Earlier advice'));
    fail = true;
    await act(async () => {
      backend.transport.emit('planning://done', { taskId: task.id });
      await settle();
    });
    expect(conversation().textContent).toContain('Earlier advice');

    const before = backend.transport.listenerCount();
    await user.click(screen.getByRole('button', { name: 'Close planning panel' }));
    expect(screen.queryByRole('region', { name: 'Planning session' })).toBeNull();
    expect(backend.transport.listenerCount()).toBe(before - 2);
  });
});
