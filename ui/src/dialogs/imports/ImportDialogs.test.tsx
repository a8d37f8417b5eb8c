import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Tooltip } from 'radix-ui';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import '../../test/setup';
import { getAppStore } from '../../store/app_store';
import type { GithubIssue, LinearIssue } from '../../store/types';
import { fakeBackend, makeTask, settle, type FakeBackend } from '../../test/fixtures';
import { GithubImportDialog } from './GithubImportDialog';
import { LinearImportDialog } from './LinearImportDialog';

const store = () => getAppStore().getState();

function Harness({ dialog: Dialog }: { dialog: typeof LinearImportDialog }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <Dialog open={open} onOpenChange={setOpen} />
    </>
  );
}

async function openDialog(dialog: typeof LinearImportDialog, setup: (backend: FakeBackend) => void) {
  const backend = fakeBackend();
  setup(backend);
  await store().loadProjects();
  await store().openProject('p1');
  render(
    <Tooltip.Provider>
      <Harness dialog={dialog} />
    </Tooltip.Provider>,
  );
  await act(() => settle());
  return { backend, user: userEvent.setup(), dialog: () => screen.queryByRole('dialog') };
}

const linearIssue = (overrides: Partial<LinearIssue> = {}): LinearIssue => ({
  id: 'lin-1',
  identifier: 'ENG-12',
  title: 'Crash on login',
  description: 'Stack trace attached',
  createdAt: '2024-05-01T10:00:00.000Z',
  updatedAt: '2024-05-01T10:00:00.000Z',
  comments: { nodes: [] },
  project: { id: 'pr', name: 'Auth' },
  labels: { nodes: [{ id: 'l1', name: 'bug', color: '#ff0000' }, { id: 'l2', name: 'plain', color: null }] },
  state: null,
  ...overrides,
});

function withLinearKey(key: string, extra: (backend: FakeBackend) => void = () => {}) {
  return (backend: FakeBackend) => {
    backend.transport.handle('get_linear_api_key', () => key);
    backend.transport.handle('set_linear_api_key', () => null);
    extra(backend);
  };
}

describe('Linear import', () => {
  it('goes straight to the search view with a stored key; "Change API Key" shows an empty form', async () => {
    const { user, dialog } = await openDialog(LinearImportDialog, withLinearKey('lin_api_1'));
    expect(within(dialog()!).getByPlaceholderText('Search Linear issues...')).toBeTruthy();
    await user.click(within(dialog()!).getByRole('button', { name: 'Change API Key' }));
    const field = within(dialog()!).getByPlaceholderText('Enter your Linear API key') as HTMLInputElement;
    expect(field.value).toBe('');
    expect(field.type).toBe('password');
  });

  it('refuses an empty key on Enter, and stores a typed key as typed', async () => {
    const { user, dialog, backend } = await openDialog(LinearImportDialog, withLinearKey(''));
    const field = within(dialog()!).getByPlaceholderText('Enter your Linear API key');
    await user.type(field, '{Enter}');
    expect(within(dialog()!).getByText('API key cannot be empty')).toBeTruthy();
    await user.type(field, '   {Enter}');
    expect(backend.callsOf('set_linear_api_key')).toEqual([]);
    await user.type(field, 'lin_api_2 {Enter}');
    await act(() => settle());
    expect(backend.callsOf('set_linear_api_key')).toEqual([{ projectId: 'p1', apiKey: '   lin_api_2 ' }]);
    expect(within(dialog()!).getByPlaceholderText('Search Linear issues...')).toBeTruthy();
  });

  it('stays on the key form when the key cannot be stored', async () => {
    const { user, dialog } = await openDialog(
      LinearImportDialog,
      withLinearKey('', (b) =>
        b.transport.handle('set_linear_api_key', () => {
          throw 'database error: disk full';
        }),
      ),
    );
    await user.type(within(dialog()!).getByPlaceholderText('Enter your Linear API key'), 'lin_api_3{Enter}');
    await act(() => settle());
    expect(store().error).toBe('database error: disk full');
    expect(within(dialog()!).getByPlaceholderText('Enter your Linear API key')).toBeTruthy();
  });

  it('shows found issues with the project and label pills, a label without colour in grey', async () => {
    const { user, dialog, backend } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) => b.transport.handle('search_linear_issues', () => [linearIssue()])),
    );
    await user.type(within(dialog()!).getByPlaceholderText('Search Linear issues...'), 'crash{Enter}');
    await act(() => settle());
    expect(backend.callsOf('search_linear_issues')).toEqual([{ projectId: 'p1', query: 'crash' }]);
    const row = within(dialog()!).getByText('Crash on login').closest('li')!;
    expect(row.textContent).toContain('ENG-12');
    expect(row.textContent).toContain('Stack trace attached');
    const pills = [...row.querySelectorAll('.label-pill')] as HTMLElement[];
    expect(pills.map((pill) => [pill.textContent, pill.style.background])).toEqual([
      ['Auth', ''],
      ['bug', 'rgb(255, 0, 0)'],
      ['plain', 'rgb(107, 114, 128)'],
    ]);
  });

  it.each([
    [0, 'All Linear issues are already imported.'],
    [1, 'Imported 1 issue from Linear.'],
    [3, 'Imported 3 issues from Linear.'],
  ])('reports an import of all that created %i tasks as %j', async (count, message) => {
    const { user, dialog } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) => b.transport.handle('import_all_linear_issues', () => count)),
    );
    await user.click(within(dialog()!).getByRole('button', { name: 'Import All' }));
    await act(() => settle());
    expect(within(dialog()!).getByText(message)).toBeTruthy();
  });

  it.each([
    [0, 'All imported tasks already match Linear.'],
    [2, 'Synced 2 tasks to match Linear.'],
  ])('reports a sync of all that changed %i tasks as %j', async (count, message) => {
    const { user, dialog } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) => b.transport.handle('sync_all_linear_issues', () => count)),
    );
    await user.click(within(dialog()!).getByRole('button', { name: 'Sync to match Linear' }));
    await act(() => settle());
    expect(within(dialog()!).getByText(message)).toBeTruthy();
  });

  it('tells a failed import of all in the dialog, not the banner, and shows what it brought', async () => {
    const { user, dialog, backend } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) =>
        b.transport.handle('import_all_linear_issues', () => {
          throw 'Linear API error: the listing has more than 10000 issues';
        }),
      ),
    );
    const listsBefore = backend.callsOf('list_task_summaries').length;
    await user.click(within(dialog()!).getByRole('button', { name: 'Import All' }));
    await act(() => settle());
    expect(within(dialog()!).getByRole('alert').textContent).toBe('Linear API error: the listing has more than 10000 issues');
    expect(store().error).toBeNull();
    expect(backend.callsOf('list_task_summaries').length).toBeGreaterThan(listsBefore);
    expect(dialog()!.querySelector('.import-success')).toBeNull();
    expect((within(dialog()!).getByRole('button', { name: 'Import All' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('syncs one issue, and importing one closes the dialog with the results emptied', async () => {
    const { user, dialog, backend } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) => {
        b.transport.handle('search_linear_issues', () => [linearIssue()]);
        b.transport.handle('sync_linear_issue', () => makeTask());
        b.transport.handle('import_linear_issue', () => makeTask());
      }),
    );
    await user.type(within(dialog()!).getByPlaceholderText('Search Linear issues...'), 'crash{Enter}');
    await act(() => settle());
    await user.click(within(dialog()!).getByRole('button', { name: 'Sync' }));
    await act(() => settle());
    expect(within(dialog()!).getByText('Synced task to match its Linear issue.')).toBeTruthy();
    await user.click(within(dialog()!).getByRole('button', { name: 'Import' }));
    await act(() => settle());
    expect(backend.callsOf('import_linear_issue')).toEqual([{ projectId: 'p1', issueId: 'lin-1' }]);
    expect(dialog()).toBeNull();
    await user.click(screen.getByRole('button', { name: 'reopen' }));
    await act(() => settle());
    expect((within(dialog()!).getByPlaceholderText('Search Linear issues...') as HTMLInputElement).value).toBe('');
    expect(within(dialog()!).queryByText(/No issues found/)).toBeNull();
  });

  // "No issues found" only after a search that answered with nothing; a failed one
  // says so in the dialog, with the service's reason, and leaves the banner alone.
  it('tells a search that found nothing from one that failed, and from none made', async () => {
    let answer: () => LinearIssue[] = () => [];
    const { user, dialog } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) => b.transport.handle('search_linear_issues', () => answer())),
    );
    expect(dialog()!.textContent).not.toContain('No issues found');
    const field = within(dialog()!).getByPlaceholderText('Search Linear issues...');
    await user.type(field, 'crash{Enter}');
    await act(() => settle());
    expect(within(dialog()!).getByText('No issues found. Try a different search term.')).toBeTruthy();

    const full = 'Linear API error: API error 401 Unauthorized: Authentication required, not authenticated';
    answer = () => {
      throw full;
    };
    await user.type(field, '{Enter}');
    await act(() => settle());
    const failure = within(dialog()!).getByRole('alert');
    expect(failure.textContent).toContain('Search failed: Authentication required, not authenticated');
    expect(failure.textContent).not.toContain('API error 401');
    expect(dialog()!.textContent).not.toContain('No issues found');
    expect(store().error).toBeNull();
    await user.click(within(failure).getByRole('button', { name: 'Details' }));
    expect(within(failure).getByText(full)).toBeTruthy();
  });

  it('abandons a search when the dialog closes: its late answer changes nothing', async () => {
    let release: (issues: LinearIssue[]) => void = () => {};
    const { user, dialog } = await openDialog(
      LinearImportDialog,
      withLinearKey('k', (b) => b.transport.handle('search_linear_issues', () => new Promise<LinearIssue[]>((resolve) => (release = resolve)))),
    );
    await user.type(within(dialog()!).getByPlaceholderText('Search Linear issues...'), 'crash{Enter}');
    expect(within(dialog()!).getByText('Searching...', { selector: 'p' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(dialog()).toBeNull();
    await act(async () => {
      release([linearIssue()]);
      await settle();
    });
    await user.click(screen.getByRole('button', { name: 'reopen' }));
    await act(() => settle());
    expect(dialog()!.textContent).not.toContain('Crash on login');
    expect(dialog()!.textContent).not.toContain('Searching...');
    expect((within(dialog()!).getByRole('button', { name: 'Search' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('GitHub import', () => {
  const issue: GithubIssue = {
    number: 42,
    title: 'Docs typo',
    body: 'In the README',
    url: 'https://github.com/acme/app/issues/42',
    state: 'OPEN',
    labels: [{ name: 'docs', color: '0075ca' }, { name: 'misc', color: '' }],
    comments: [],
  };
  const github = (extra: (backend: FakeBackend) => void = () => {}) => (backend: FakeBackend) => {
    backend.transport.handle('get_github_repo', () => '');
    backend.transport.handle('set_github_repo', () => null);
    extra(backend);
  };

  it.each([
    ['   ', 'Repository cannot be empty'],
    ['octocat', 'Use the owner/repo format, e.g. octocat/hello-world'],
  ])('refuses %j with %j', async (typed, message) => {
    const { user, dialog, backend } = await openDialog(GithubImportDialog, github());
    await user.type(within(dialog()!).getByPlaceholderText('owner/repo'), `${typed}{Enter}`);
    expect(within(dialog()!).getByText(message)).toBeTruthy();
    expect(backend.callsOf('set_github_repo')).toEqual([]);
  });

  it('saves the repository trimmed, and "Change repository" keeps it for editing', async () => {
    const { user, dialog, backend } = await openDialog(GithubImportDialog, github());
    await user.type(within(dialog()!).getByPlaceholderText('owner/repo'), '  octocat/hello  {Enter}');
    await act(() => settle());
    expect(backend.callsOf('set_github_repo')).toEqual([{ projectId: 'p1', repo: 'octocat/hello' }]);
    await user.click(within(dialog()!).getByRole('button', { name: 'Change repository' }));
    expect((within(dialog()!).getByPlaceholderText('owner/repo') as HTMLInputElement).value).toBe('octocat/hello');
  });

  it('draws label colours from their hex digits and imports an issue by number', async () => {
    const { user, dialog, backend } = await openDialog(
      GithubImportDialog,
      (b) => {
        b.transport.handle('get_github_repo', () => 'octocat/hello');
        b.transport.handle('search_github_issues', () => [issue]);
        b.transport.handle('import_github_issue', () => makeTask());
      },
    );
    await user.type(within(dialog()!).getByPlaceholderText('Search GitHub issues...'), 'typo{Enter}');
    await act(() => settle());
    const row = within(dialog()!).getByText('Docs typo').closest('li')!;
    expect(row.textContent).toContain('#42');
    const pills = [...row.querySelectorAll('.label-pill')] as HTMLElement[];
    expect(pills.map((pill) => pill.style.background)).toEqual(['rgb(0, 117, 202)', 'rgb(107, 114, 128)']);
    await user.click(within(row).getByRole('button', { name: 'Import' }));
    await act(() => settle());
    expect(backend.callsOf('import_github_issue')).toEqual([{ projectId: 'p1', number: 42 }]);
  });
});
