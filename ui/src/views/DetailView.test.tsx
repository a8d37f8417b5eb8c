import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import { branchName, titleSlug } from '../store/branch_name';
import { raiseSignal } from '../store/ui_signals';
import type { Label, Task, TaskEvent } from '../store/types';
import { makeTask, settle } from '../test/fixtures';
import { openDetail } from '../test/open_detail';

const store = () => getAppStore().getState();

const titleInput = () => screen.getByRole('textbox', { name: 'Task title' }) as HTMLInputElement;

describe('branch name', () => {
  it.each([
    [12, 'Fix: login (OAuth) flow!', false, 'corvanite/web-12-fix-login-oauth-flow'],
    [3, '  --Über Straße--  ', false, 'corvanite/web-3-ber-stra-e'],
    [7, 'x', true, 'corvanite/web-abcdef12-x'],
  ])('task %i titled %j (cloud: %s) reads %s', (number, title, isCloud, expected) => {
    expect(branchName('WEB', { id: 'abcdef12-3456', number, title }, isCloud)).toBe(expected);
  });

  it('cuts the slug to 40 characters without a trailing "-"', () => {
    expect(titleSlug('a'.repeat(60))).toHaveLength(40);
    expect(titleSlug(`${'a'.repeat(39)} bcd`)).toBe('a'.repeat(39));
  });
});

describe('title', () => {
  it('renames with the trimmed text, and a title of only spaces goes back and sends nothing', async () => {
    const task = makeTask({ title: 'Old title' });
    const { backend, user } = await openDetail(task, (b) => b.handleEdit('set_title', (args) => ({ title: args.title as string })));
    await user.clear(titleInput());
    await user.type(titleInput(), '   {Enter}');
    expect(backend.callsOf('set_title')).toEqual([]);
    expect(titleInput().value).toBe('Old title');

    await user.clear(titleInput());
    await user.type(titleInput(), '  New title {Enter}');
    await act(() => settle());
    expect(backend.callsOf('set_title')).toEqual([{ projectId: 'p1', taskId: task.id, title: 'New title' }]);
    expect(titleInput().value).toBe('New title');
  });

  it('shows a rename in the branch at once; a refused one goes back there and keeps the typed text in the field', async () => {
    let refuse!: (why: string) => void;
    const { user } = await openDetail(makeTask({ number: 12, title: 'Old title' }), (b) =>
      b.transport.handle('set_title', () => new Promise((_, reject) => (refuse = reject))),
    );
    const branch = () => screen.getByRole('button', { name: /^Branch / });
    await user.clear(titleInput());
    await user.type(titleInput(), 'New title{Enter}');
    expect(branch().textContent).toBe('corvanite/web-12-new-title');
    await act(async () => {
      refuse('task too large');
      await settle();
    });
    expect(branch().textContent).toBe('corvanite/web-12-old-title');
    expect(titleInput().value).toBe('New title');
    expect(store().error).toBe('task too large');
  });

  it('goes back on Escape, and "focus-title" selects the text', async () => {
    const { backend, user } = await openDetail(makeTask({ title: 'Keep me' }));
    act(() => raiseSignal('focus-title'));
    expect(document.activeElement).toBe(titleInput());
    expect([titleInput().selectionStart, titleInput().selectionEnd]).toEqual([0, 'Keep me'.length]);
    await user.type(titleInput(), 'Changed{Escape}');
    expect(titleInput().value).toBe('Keep me');
    expect(backend.callsOf('set_title')).toEqual([]);
  });
});

describe('description', () => {
  const editor = () => screen.getByRole('textbox', { name: 'Description' }) as HTMLTextAreaElement;

  it('sends nothing when left unchanged, and the text as typed with a trailing blank', async () => {
    const task = makeTask({ description: 'Hello' });
    const { backend, user } = await openDetail(task, (b) =>
      b.handleEdit('set_description', (args) => ({ description: args.description as string })),
    );
    await user.click(screen.getByText('Hello'));
    expect(document.activeElement).toBe(editor());
    await user.tab();
    expect(backend.callsOf('set_description')).toEqual([]);
    expect(screen.getByText('Hello')).toBeTruthy();

    await user.click(screen.getByText('Hello'));
    await user.type(editor(), ' ');
    await user.tab();
    await act(() => settle());
    expect(backend.callsOf('set_description')).toEqual([{ projectId: 'p1', taskId: task.id, description: 'Hello ' }]);
  });

  it('adds a picked file as a code reference before the description is saved', async () => {
    const task = makeTask();
    const { backend, user } = await openDetail(task, (b) => {
      b.transport.handle('list_repo_files', () => [{ repo: 'web', path: 'src/login.ts' }]);
      b.handleEdit('add_code_ref', (args) => ({ codeRefs: [args.codeRef as Task['codeRefs'][number]] }));
      b.handleEdit('set_description', (args) => ({ description: args.description as string }));
      b.transport.handle('resolve_code_refs', () => [
        { repo: 'web', path: 'src/login.ts', symbol: null, authoredSha: null, lineHint: null, stale: false },
      ]);
    });
    await user.type(editor(), 'Fix @login');
    await act(() => settle());
    await user.keyboard('{Enter}');
    await act(() => settle());
    expect(backend.callsOf('add_code_ref')).toEqual([
      { projectId: 'p1', taskId: task.id, codeRef: { repo: 'web', path: 'src/login.ts', symbol: null, authoredSha: null, lineHint: null } },
    ]);
    expect(backend.callsOf('set_description')).toEqual([]);
    expect(within(screen.getByRole('region', { name: 'Code references' })).getByText('web/src/login.ts')).toBeTruthy();
    await user.tab();
    await act(() => settle());
    expect(backend.callsOf('set_description')).toEqual([{ projectId: 'p1', taskId: task.id, description: 'Fix @web/src/login.ts ' }]);
  });

  it('opens a linked task from the rendered description without starting to edit', async () => {
    const other = makeTask({ number: 77, title: 'Other' });
    const task = makeTask({ description: 'Blocked by WEB-77' });
    const { user } = await openDetail(task, (b) => b.tasks.p1.push(other));
    await user.click(screen.getByRole('button', { name: 'WEB-77' }));
    expect(store().selectedTaskId).toBe(other.id);
  });
});

describe('code references', () => {
  it('shows each reference as a chip, marks a stale one, and removes one', async () => {
    const refs = [
      { repo: 'web', path: 'src/a.ts', symbol: 'login', authoredSha: null, lineHint: null },
      { repo: 'web', path: 'gone.ts', symbol: null, authoredSha: null, lineHint: null },
    ];
    const task = makeTask({ codeRefs: refs });
    const { backend, user } = await openDetail(task, (b) => {
      b.transport.handle('resolve_code_refs', () => [
        { ...refs[0], stale: false },
        { ...refs[1], stale: true },
      ]);
      b.handleEdit('remove_code_ref', () => ({ codeRefs: [refs[0]] }));
    });
    const section = within(screen.getByRole('region', { name: 'Code references' }));
    expect(section.getAllByRole('listitem').map((chip) => chip.textContent)).toEqual(['web/src/a.ts#login', 'web/gone.ts (stale)']);
    await user.click(section.getAllByRole('button', { name: 'Remove code reference' })[1]);
    expect(backend.callsOf('remove_code_ref')).toEqual([{ projectId: 'p1', taskId: task.id, repo: 'web', path: 'gone.ts', symbol: null }]);
  });

  it('shows no chips when the check fails', async () => {
    await openDetail(makeTask({ codeRefs: [{ repo: 'web', path: 'a.ts', symbol: null, authoredSha: null, lineHint: null }] }), (b) =>
      b.transport.handle('resolve_code_refs', () => {
        throw 'git failed';
      }),
    );
    expect(within(screen.getByRole('region', { name: 'Code references' })).queryAllByRole('listitem')).toEqual([]);
    expect(store().error).toBeNull();
  });
});

describe('banners and session controls', () => {
  it('says the task was paused when it needs attention without a reason', async () => {
    await openDetail(makeTask({ state: 'needs_attention', attentionReason: null }));
    expect(screen.getByRole('region', { name: 'Needs attention' }).textContent).toContain(
      'This task was paused and needs you to take a look.',
    );
  });

  it('shows a failing start verbatim in the error banner', async () => {
    const task = makeTask({ state: 'todo' });
    const { user } = await openDetail(task, (b) =>
      b.transport.handle('start_task', () => {
        throw 'command start_task is not available in this build';
      }),
    );
    await user.click(screen.getByRole('button', { name: /^Start/ }));
    await act(() => settle());
    expect(store().error).toBe('command start_task is not available in this build');
  });

  it('opens pull requests through the link opener', async () => {
    const task = makeTask({ pullRequests: [{ repo: 'web', url: 'https://example.com/pull/4', number: 4 }] });
    const { backend, user } = await openDetail(task);
    await user.click(screen.getByRole('button', { name: '#4' }));
    expect(backend.transport.openedUrls).toEqual(['https://example.com/pull/4']);
  });
});

describe('sub-tasks and comments', () => {
  it('creates a sub-task from the entry and lists it', async () => {
    const task = makeTask();
    const { backend, user } = await openDetail(task, (b) =>
      b.transport.handle('create_task', (args) => {
        const sub = makeTask({ title: args.title as string, parentId: task.id, number: 9 });
        b.subtasks.p1.push(sub);
        return sub;
      }),
    );
    expect(screen.getByText(/No sub-tasks yet/)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Add sub-task' }));
    await user.type(screen.getByRole('textbox', { name: 'Sub-task title' }), '  Write tests {Enter}');
    await act(() => settle());
    expect(backend.callsOf('create_task')).toEqual([{ projectId: 'p1', title: 'Write tests', parentId: task.id }]);
    expect(within(screen.getByRole('region', { name: 'Sub-tasks' })).getByRole('button', { name: /WEB-9/ }).textContent).toContain(
      'Write tests',
    );
  });

  it('comments with Control+Enter, trimmed, and empties the box', async () => {
    const task = makeTask();
    const { backend, user } = await openDetail(task, (b) => b.handleEdit('add_comment', () => ({})));
    const box = screen.getByRole('textbox', { name: 'Comment' }) as HTMLTextAreaElement;
    await user.type(box, '  {Control>}{Enter}{/Control}');
    expect(backend.callsOf('add_comment')).toEqual([]);
    await user.type(box, ' Looks good {Control>}{Enter}{/Control}');
    expect(backend.callsOf('add_comment')).toEqual([{ projectId: 'p1', taskId: task.id, body: 'Looks good' }]);
    expect(box.value).toBe('');
  });
});

describe('properties', () => {
  it('opens the status select on its signal and changes the state', async () => {
    const task = makeTask({ state: 'todo' });
    const { backend, user } = await openDetail(task);
    act(() => raiseSignal('open-status'));
    await user.click(await screen.findByRole('option', { name: 'In Review' }));
    await act(() => settle());
    expect(backend.callsOf('change_state')).toEqual([{ projectId: 'p1', taskId: task.id, newState: 'in_review' }]);
  });

  it('shows a stored model id outside the presets as "Custom…", and clearing it sends null', async () => {
    const task = makeTask({ model: 'claude-opus-4-8-20260101' });
    const { backend, user } = await openDetail(task, (b) => b.handleEdit('set_task_model', (args) => ({ model: args.model as string | null })));
    const model = within(screen.getByRole('region', { name: 'Model' }));
    expect(model.getByRole('combobox', { name: 'Model' }).textContent).toContain('Custom…');
    const custom = model.getByRole('textbox', { name: 'Custom model id' }) as HTMLInputElement;
    expect(custom.value).toBe('claude-opus-4-8-20260101');
    await user.clear(custom);
    await user.tab();
    await act(() => settle());
    expect(backend.callsOf('set_task_model')).toEqual([{ projectId: 'p1', taskId: task.id, model: null }]);
    expect(model.getByRole('combobox', { name: 'Model' }).textContent).toContain('Project default');
    expect(model.queryByRole('textbox')).toBeNull();
  });

  it.each([
    ['Assignee', 'set_assignee', '  dana  ', 'dana'],
    ['Initiative', 'set_initiative', 'Q3 launch', 'Q3 launch'],
  ])('saves the %s trimmed when it is left', async (name, cmd, typed, sent) => {
    const task = makeTask();
    const { backend, user } = await openDetail(task, (b) => b.handleEdit(cmd, () => ({})));
    const field = screen.getByRole('textbox', { name });
    await user.click(field);
    await user.tab();
    expect(backend.callsOf(cmd)).toEqual([]);
    await user.type(field, typed);
    await user.tab();
    const key = name.toLowerCase();
    expect(backend.callsOf(cmd)).toEqual([{ projectId: 'p1', taskId: task.id, [key]: sent }]);
  });

  it('offers no new label for a name that differs only in case, and creates and adds a new one', async () => {
    const labels: Label[] = [{ id: 'l1', name: 'Bug', color: '#ef4444' }];
    const task = makeTask({ labels: ['orphan'] });
    const { backend, user } = await openDetail(task, (b) => {
      b.transport.handle('list_labels', () => labels);
      b.transport.handle('create_label', (args) => {
        const label = { id: 'l2', name: args.name as string, color: args.color as string };
        labels.push(label);
        return label;
      });
      b.handleEdit('add_label', (args) => ({ labels: [...task.labels, args.label as string] }));
    });
    expect((screen.getByRole('button', { name: 'Remove label orphan' }) as HTMLElement).style.background).toBe('rgb(107, 114, 128)');
    await user.click(screen.getByRole('button', { name: 'Add label' }));
    const search = screen.getByRole('textbox', { name: 'Search or create label' });
    await user.type(search, 'bug');
    expect(screen.queryByRole('group', { name: 'Create new label' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Bug' })).toBeTruthy();

    await user.clear(search);
    await user.type(search, ' Frontend ');
    expect(screen.queryByText('No labels found')).toBeNull();
    await user.click(screen.getByRole('radio', { name: '#10b981' }));
    await user.click(screen.getByRole('button', { name: 'Create' }));
    await act(() => settle());
    expect(backend.callsOf('create_label')).toEqual([{ projectId: 'p1', name: 'Frontend', color: '#10b981' }]);
    expect(backend.callsOf('add_label')).toEqual([{ projectId: 'p1', taskId: task.id, label: 'Frontend' }]);
    expect(screen.queryByRole('textbox', { name: 'Search or create label' })).toBeNull();
  });

  it('creates the typed label with Enter, and Enter on a label\'s own name adds that label', async () => {
    const labels: Label[] = [{ id: 'l1', name: 'Bug', color: '#ef4444' }];
    const task = makeTask();
    const { backend, user } = await openDetail(task, (b) => {
      b.transport.handle('list_labels', () => labels);
      b.transport.handle('create_label', (args) => ({ id: 'l2', name: args.name as string, color: args.color as string }));
      b.handleEdit('add_label', (args) => ({ labels: [...task.labels, args.label as string] }));
    });
    await user.click(screen.getByRole('button', { name: 'Add label' }));
    await user.type(screen.getByRole('textbox', { name: 'Search or create label' }), 'bug{Enter}');
    await act(() => settle());
    expect(backend.callsOf('create_label')).toEqual([]);
    expect(backend.callsOf('add_label')).toEqual([{ projectId: 'p1', taskId: task.id, label: 'Bug' }]);
    await user.type(screen.getByRole('textbox', { name: 'Search or create label' }), 'Flaky{Enter}');
    await act(() => settle());
    expect(backend.callsOf('create_label')).toEqual([{ projectId: 'p1', name: 'Flaky', color: '#3b82f6' }]);
    expect(backend.callsOf('add_label')).toHaveLength(2);
    expect(screen.queryByRole('textbox', { name: 'Search or create label' })).toBeNull();
  });
});

describe('activity', () => {
  let seq = 0;
  const event = (payload: TaskEvent['payload'], timestamp = 1_700_000_000_000): TaskEvent => {
    seq += 1;
    return { id: `ev${seq}`, taskId: 't', seq, hlc: { wall: seq, counter: 0 }, replicaId: 'r', actor: { kind: 'user' }, timestamp, payload };
  };

  it('folds three renames into one row that expands, and keeps comments apart', async () => {
    const events = [
      event({ type: 'title_changed', title: 'a' }),
      event({ type: 'title_changed', title: 'b' }),
      event({ type: 'title_changed', title: 'c' }),
      event({ type: 'comment_added', commentId: 'c1', body: 'first **bold**' }),
      event({ type: 'comment_added', commentId: 'c2', body: 'second' }),
    ];
    const { user } = await openDetail(makeTask(), (b) => b.transport.handle('list_events', () => events));
    const activity = within(screen.getByRole('region', { name: 'Activity' }));
    const group = activity.getByRole('button', { name: /renamed it 3 times/ });
    expect(group.getAttribute('aria-expanded')).toBe('false');
    await user.click(group);
    expect(activity.getByText('renamed it to "b"')).toBeTruthy();
    expect(activity.getByText('bold').tagName).toBe('STRONG');
    expect(activity.getByText('second')).toBeTruthy();
  });

  it('redraws a folded row when an event joins it, opened or not', async () => {
    const events = [event({ type: 'title_changed', title: 'a' }), event({ type: 'title_changed', title: 'b' })];
    const { user } = await openDetail(makeTask(), (b) => b.transport.handle('list_events', () => events));
    const activity = within(screen.getByRole('region', { name: 'Activity' }));
    const arrive = (payload: TaskEvent['payload']) =>
      act(() => getAppStore().setState((state) => ({ detailEvents: [...state.detailEvents, event(payload)] })));
    arrive({ type: 'title_changed', title: 'c' });
    await user.click(activity.getByRole('button', { name: /renamed it 3 times/ }));
    arrive({ type: 'title_changed', title: 'd' });
    expect(activity.getByRole('button', { name: /renamed it 4 times/ }).getAttribute('aria-expanded')).toBe('true');
    expect(activity.getByText('renamed it to "d"')).toBeTruthy();
  });

  it('asks for a transcript once per row, with its span, and searches its lines', async () => {
    const events = [
      event({ type: 'session_started', sessionId: 's1', workspace: '/w', transcriptCursor: 'u1' }),
      event({ type: 'description_changed', description: 'x' }),
    ];
    const { backend, user } = await openDetail(makeTask(), (b) => {
      b.transport.handle('list_events', () => events);
      b.transport.handle('transcript_slice', () => [
        { uuid: 'a', role: 'user', text: 'Please fix the API', timestamp: null },
        { uuid: 'b', role: 'assistant', text: '', timestamp: null },
      ]);
    });
    await user.click(screen.getByRole('button', { name: 'View transcript' }));
    await act(() => settle());
    const dialog = within(screen.getByRole('dialog', { name: 'Agent transcript' }));
    expect(dialog.getByText('(no text)')).toBeTruthy();
    await user.type(dialog.getByRole('textbox', { name: 'Search transcript' }), 'api');
    expect(dialog.getByText('API').tagName).toBe('MARK');
    expect(dialog.queryByText('(no text)')).toBeNull();
    await user.clear(dialog.getByRole('textbox', { name: 'Search transcript' }));
    await user.type(dialog.getByRole('textbox', { name: 'Search transcript' }), 'zzz');
    expect(dialog.getByText('No messages match “zzz”.')).toBeTruthy();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'View transcript' }));
    expect(backend.callsOf('transcript_slice')).toEqual([{ projectId: 'p1', sessionId: 's1', from: 'u1', to: null }]);
    expect((screen.getByRole('textbox', { name: 'Search transcript' }) as HTMLInputElement).value).toBe('');
  });

  it('says so when a session has no transcript, and asks again after a failure', async () => {
    let answer: unknown = 'failure';
    const events = [event({ type: 'session_paused', sessionId: 's1', transcriptCursor: 'u2' })];
    const { backend, user } = await openDetail(makeTask(), (b) => {
      b.transport.handle('list_events', () => events);
      b.transport.handle('transcript_slice', () => {
        if (answer === 'failure') throw 'unreadable';
        return answer;
      });
    });
    await user.click(screen.getByRole('button', { name: 'View transcript' }));
    await act(() => settle());
    await user.keyboard('{Escape}');
    answer = [];
    await user.click(screen.getByRole('button', { name: 'View transcript' }));
    await act(() => settle());
    expect(screen.getByText('No transcript was found for this session.')).toBeTruthy();
    expect(backend.callsOf('transcript_slice')).toHaveLength(2);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
  });
});
