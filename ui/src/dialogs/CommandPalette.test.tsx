import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import '../test/setup';
import { App } from '../App';
import { getAppStore, resetAppStore } from '../store/app_store';
import { APP_STATE_KEY } from '../store/persist';
import { fakeBackend, makeProject, makeTask, settle, settleStart, wholeTextMatches, type FakeBackend } from '../test/fixtures';

const store = () => getAppStore().getState();

async function renderApp(setup: (backend: FakeBackend) => void = () => {}, view: Record<string, unknown> = { currentProjectId: 'p1' }) {
  localStorage.setItem(
    APP_STATE_KEY,
    JSON.stringify({ currentProjectId: null, selectedTaskId: null, uiMode: 'list', viewMode: 'list', filters: {}, ...view }),
  );
  resetAppStore();
  const login = makeTask({ title: 'Login page', number: 5 });
  const sub = makeTask({ title: 'Login tests', number: 6, parentId: login.id });
  const backend = fakeBackend({
    projects: [makeProject(), makeProject({ id: 'p2', name: 'Payments', key: 'PAY' }), makeProject({ id: 'p3', name: 'Old', key: 'OLD', archived: true })],
    tasks: [login],
    subtasks: [sub],
  });
  setup(backend);
  render(<App />);
  await settleStart();
  return { backend, login, sub, user: userEvent.setup() };
}

const palette = () => screen.getByRole('dialog', { name: 'Command palette' });
const options = () => within(palette()).queryAllByRole('option').map((option) => option.textContent);

describe('palette', () => {
  it('toggles with Control+K from anywhere, inputs and the search dialog included', async () => {
    const { user } = await renderApp();
    await user.click(screen.getByRole('textbox', { name: 'New task' }));
    await user.keyboard('{Control>}k{/Control}');
    expect(store().dialogs.palette).toBe(true);
    await user.keyboard('{Control>}K{/Control}');
    expect(store().dialogs.palette).toBe(false);
    await user.keyboard('{Escape}/');
    expect(store().dialogs.search).toBe(true);
    await user.keyboard('{Meta>}k{/Meta}');
    expect(store().dialogs.palette).toBe(true);
  });

  it('puts the create entries first for typed text, and Enter creates that task and closes', async () => {
    const { backend, user } = await renderApp((b) =>
      b.transport.handle('create_task', (args) => {
        const task = makeTask({ title: args.title as string });
        b.tasks.p1.push(task);
        return task;
      }),
    );
    await user.keyboard('{Control>}k{/Control}');
    await user.keyboard('  fix login ');
    expect(options().slice(0, 3)).toEqual([
      'Create task “fix login”c',
      'Create and schedule task “fix login”',
      'Create and schedule for planning “fix login”',
    ]);
    await user.keyboard('{Enter}');
    await act(() => settle());
    expect(backend.callsOf('create_task')).toEqual([{ projectId: 'p1', title: 'fix login', parentId: null }]);
    expect(backend.callsOf('start_task')).toEqual([]);
    expect(store().dialogs.palette).toBe(false);
  });

  it.each([
    ['Create and schedule task', false],
    ['Create and schedule for planning', true],
  ])('starts the new task after "%s" (plan %s)', async (entry, plan) => {
    const created = makeTask();
    const { backend, user } = await renderApp((b) =>
      b.transport.handle('create_task', () => {
        b.tasks.p1.push(created);
        return created;
      }),
    );
    await user.keyboard('{Control>}k{/Control}ship');
    await user.click(within(palette()).getByRole('option', { name: new RegExp(entry) }));
    await act(() => settle());
    expect(backend.callsOf('start_task')).toEqual([{ projectId: 'p1', taskId: created.id, plan }]);
  });

  it('each opening starts on the root page with an empty field', async () => {
    const { user } = await renderApp();
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: 'Switch project…' }));
    expect((within(palette()).getByRole('combobox') as HTMLInputElement).placeholder).toBe('Switch to project…');
    expect(options()).toEqual(['Web frontendWEB', 'PaymentsPAY']);
    await user.keyboard('pay');
    await user.keyboard('{Escape}{Control>}k{/Control}');
    const field = within(palette()).getByRole('combobox') as HTMLInputElement;
    expect(field.value).toBe('');
    expect(field.placeholder).toBe('Type a command…  (type a title + Enter to create a task)');
  });

  it('moves the highlight from the field, restarts it on each key, and Enter runs the highlighted entry', async () => {
    const { user } = await renderApp();
    await user.keyboard('{Control>}k{/Control}');
    const field = within(palette()).getByRole('combobox');
    const highlighted = () => {
      const option = within(palette()).getAllByRole('option').find((entry) => entry.getAttribute('aria-selected') === 'true');
      expect(field.getAttribute('aria-activedescendant')).toBe(option?.id);
      return option?.textContent;
    };
    expect(highlighted()).toBe('Jump to task…');
    await user.keyboard('{End}');
    expect(highlighted()).toBe('Rebuild projections from ledger');
    await user.keyboard('{Home}{ArrowDown}{Control>}n{/Control}{ArrowUp}');
    expect(highlighted()).toBe('Import Linear issue…');
    await user.keyboard('proj');
    expect(highlighted()).toBe('Create task “proj”c');
    await user.keyboard('{Backspace>4/}{End}{ArrowUp}{ArrowUp}');
    expect(highlighted()).toBe('Switch project…');
    await user.keyboard('{Enter}');
    expect((field as HTMLInputElement).placeholder).toBe('Switch to project…');
    expect(highlighted()).toBe('Web frontendWEB');
  });

  it('switches project from its page', async () => {
    const { backend, user } = await renderApp();
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: 'Switch project…' }));
    await user.keyboard('PAY{Enter}');
    await act(() => settle());
    expect(store().currentProjectId).toBe('p2');
    expect(backend.callsOf('reconcile_project').at(-1)).toEqual({ projectId: 'p2' });
  });

  it.each([
    ['Import Linear issue…', 'Import from Linear', 'get_linear_api_key'],
    ['Import GitHub issue…', 'Import from GitHub', 'get_github_repo'],
  ])('"%s" closes the palette and opens "%s"', async (entry, title, read) => {
    const { backend, user } = await renderApp((b) => b.transport.handle(read, () => ''));
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: entry }));
    await act(() => settle());
    expect(screen.queryByRole('dialog', { name: 'Command palette' })).toBeNull();
    expect(screen.getByRole('dialog', { name: title })).toBeTruthy();
    expect(backend.callsOf(read)).toEqual([{ projectId: 'p1' }]);
  });

  it('jumps to a sub-task, matched on its key', async () => {
    const { sub, user } = await renderApp();
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: 'Jump to task…' }));
    await user.keyboard('WEB-6');
    expect(options()[0]).toContain('Login tests');
    await user.keyboard('{Enter}');
    await act(() => settle());
    expect(store()).toMatchObject({ selectedTaskId: sub.id, uiMode: 'detail' });
  });

  it('draws only the rows in view of a long jump list, and ranks and opens from the keyboard', async () => {
    const many = Array.from({ length: 3000 }, (_, index) => makeTask({ title: `Task number ${index}`, number: 100 + index }));
    const { user } = await renderApp((b) => b.tasks.p1.push(...many));
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: 'Jump to task…' }));
    expect(options().length).toBeGreaterThan(10);
    expect(options().length).toBeLessThan(60);
    await user.keyboard('WEB-2099');
    expect(options()[0]).toContain('Task number 1999');
    await user.keyboard('{ArrowDown}{ArrowUp}{Enter}');
    await act(() => settle());
    expect(store()).toMatchObject({ selectedTaskId: many[1999].id, uiMode: 'detail' });
  });

  it('changes the selected task’s status in detail mode, and goes back to the list', async () => {
    const { backend, login, user } = await renderApp(() => {}, { currentProjectId: 'p1', selectedTaskId: null });
    act(() => store().selectTask(login.id));
    await act(() => settle());
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: /Change status of WEB-5…/ }));
    await user.click(within(palette()).getByRole('option', { name: 'Done' }));
    await act(() => settle());
    expect(backend.callsOf('change_state')).toEqual([{ projectId: 'p1', taskId: login.id, newState: 'done' }]);
    await user.keyboard('{Control>}k{/Control}');
    await user.click(within(palette()).getByRole('option', { name: /Back to list/ }));
    expect(store().uiMode).toBe('list');
  });

  it('offers only the navigation without an open project', async () => {
    const { user } = await renderApp(() => {}, { currentProjectId: null });
    await user.keyboard('{Control>}k{/Control}');
    expect(options()).toEqual(['Switch project…']);
    await user.keyboard('zzzz');
    expect(within(palette()).getByText('No results.')).toBeTruthy();
  });
});

describe('search dialog', () => {
  it('finds a word in a comment, shows its snippet, and opens the task', async () => {
    const { login, user } = await renderApp((b) => {
      b.tasks.p1[0] = {
        ...b.tasks.p1[0],
        comments: [{ id: 'c', body: `${'Some words first. '.repeat(4)}Then we switch to OAuth tokens. ${'And more after. '.repeat(4)}`, author: { kind: 'user' }, createdAt: 0 }],
      };
    });
    await user.keyboard('/');
    const dialog = within(screen.getByRole('dialog', { name: 'Search tasks' }));
    expect(dialog.getByText('Type to search, or pick a status to browse.')).toBeTruthy();
    await user.keyboard('oauth');
    const [result] = within(dialog.getByRole('listbox', { name: 'Search results' })).getAllByRole('option');
    expect(result.textContent).toContain('Comment');
    expect(result.textContent).toMatch(/….*OAuth tokens.*…/);
    // A key typed in the field is text, not a shortcut.
    await user.keyboard('a');
    expect(store().approvalDialogOpen).toBe(false);
    await user.clear(dialog.getByRole('combobox', { name: 'Search tasks' }));
    await user.type(dialog.getByRole('combobox', { name: 'Search tasks' }), 'oauth');
    await user.click(within(dialog.getByRole('listbox', { name: 'Search results' })).getAllByRole('option')[0]);
    expect(store()).toMatchObject({ selectedTaskId: login.id, dialogs: { search: false } });
  });

  it('browses by state chip, says when nothing matches, and starts empty at each opening', async () => {
    const { user } = await renderApp();
    await user.keyboard('/');
    let dialog = within(screen.getByRole('dialog', { name: 'Search tasks' }));
    await user.click(dialog.getByRole('button', { name: 'Todo' }));
    expect(within(dialog.getByRole('listbox', { name: 'Search results' })).getAllByRole('option')).toHaveLength(2);
    await user.type(dialog.getByRole('combobox', { name: 'Search tasks' }), 'nothing like this');
    expect(dialog.getByText('No matching tasks.')).toBeTruthy();
    await user.keyboard('{Escape}');
    await user.keyboard('/');
    dialog = within(screen.getByRole('dialog', { name: 'Search tasks' }));
    expect((dialog.getByRole('combobox', { name: 'Search tasks' }) as HTMLInputElement).value).toBe('');
    expect(dialog.getByRole('button', { name: 'Todo' }).getAttribute('aria-pressed')).toBe('false');
  });

  it('moves the highlight over the results with Up and Down, and Enter opens the highlighted task', async () => {
    const { user, sub } = await renderApp();
    await user.keyboard('/');
    const dialog = within(screen.getByRole('dialog', { name: 'Search tasks' }));
    await user.click(dialog.getByRole('button', { name: 'Todo' }));
    await user.click(dialog.getByRole('combobox', { name: 'Search tasks' }));
    const results = () => within(dialog.getByRole('listbox', { name: 'Search results' })).getAllByRole('option');
    const highlighted = () => results().findIndex((option) => option.getAttribute('aria-selected') === 'true');
    expect(highlighted()).toBe(0);
    await user.keyboard('{ArrowDown}');
    expect(highlighted()).toBe(1);
    await user.keyboard('{ArrowDown}{ArrowUp}{ArrowDown}');
    expect(results()[1].textContent).toContain(sub.title);
    await user.keyboard('{Enter}');
    expect(store()).toMatchObject({ selectedTaskId: sub.id, dialogs: { search: false } });
  });

  it('shows a search still under way as it goes once it has looked for a moment, and says when it is done', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { user } = await renderApp((b) => {
      b.tasks.p1.push(...Array.from({ length: 600 }, (_, index) => makeTask({ title: `Other ${index}`, description: index === 3 ? 'a zebra here' : '' })));
      // The index is behind: each call looks at the tasks asked about, and the second waits.
      let calls = 0;
      b.transport.handle('search_task_texts', async (args) => {
        if (++calls > 1) await held;
        const asked = new Set(args.taskIds as string[]);
        const tasks = b.tasks.p1.filter((task) => asked.has(task.id));
        return { matches: wholeTextMatches(tasks, String(args.query)), checked: asked.size, complete: false };
      });
    });
    await user.keyboard('/');
    const dialog = within(screen.getByRole('dialog', { name: 'Search tasks' }));
    await user.click(dialog.getByRole('combobox', { name: 'Search tasks' }));
    await user.paste('zebra');
    const command = () => document.querySelector('.search-command')!;
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(command().getAttribute('data-search-query')).toBe('zebra');
    expect(command().getAttribute('data-search-settled')).toBe('false');
    const found = () => within(dialog.getByRole('listbox', { name: 'Search results' })).getAllByRole('option');
    expect(found().map((option) => option.textContent)).toEqual([expect.stringContaining('Other 3')]);
    await act(async () => {
      release();
      await settle();
    });
    expect(command().getAttribute('data-search-settled')).toBe('true');
    expect(found()).toHaveLength(1);
  });

  it('draws only the rows in view when every task matches', async () => {
    const { user } = await renderApp((b) => b.tasks.p1.push(...Array.from({ length: 3000 }, (_, index) => makeTask({ title: `Login step ${index}` }))));
    await user.keyboard('/login');
    const dialog = within(screen.getByRole('dialog', { name: 'Search tasks' }));
    const shown = within(dialog.getByRole('listbox', { name: 'Search results' })).getAllByRole('option');
    expect(shown.length).toBeGreaterThan(10);
    expect(shown.length).toBeLessThan(60);
  });

  it('lets "?" open the help over it', async () => {
    const { user } = await renderApp();
    await user.keyboard('/');
    (document.activeElement as HTMLElement).blur();
    await user.keyboard('?');
    expect(store().dialogs.help).toBe(true);
  });
});
