import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import { fakeBackend, makeProject, settle } from '../test/fixtures';
import { NewProjectDialog } from './NewProjectDialog';

const store = () => getAppStore().getState();

function Host() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <NewProjectDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

function renderDialog() {
  render(<Host />);
  return {
    user: userEvent.setup(),
    name: () => screen.getByLabelText('Name') as HTMLInputElement,
    key: () => screen.getByLabelText('Key') as HTMLInputElement,
    paths: () => screen.getByLabelText('Repository paths') as HTMLTextAreaElement,
    create: () => screen.getByRole('button', { name: /Create project|Creating…/ }) as HTMLButtonElement,
  };
}

describe('New project dialog', () => {
  it('suggests a key from the name while the key is empty, and only then', async () => {
    fakeBackend();
    const { user, name, key, create } = renderDialog();
    expect(document.activeElement).toBe(name());
    await user.type(name(), 'Web');
    expect(key().value).toBe('');
    expect(create().disabled).toBe(true);
    await user.clear(name());
    await user.type(name(), 'Checkout revamp');
    expect(key().value).toBe('CR');
    expect(screen.getByText('2–10 letters. Used in task ids like CR-1.')).toBeTruthy();

    await user.clear(key());
    await user.type(key(), 'pay');
    await user.type(name(), ' again and again');
    expect(key().value).toBe('PAY');
    await user.clear(key());
    await user.type(key(), 'abcdefghijk');
    expect(key().value).toBe('ABCDEFGHIJ');
    await user.clear(key());
    await user.type(key(), 'a');
    expect(create().disabled).toBe(true);
  });

  it('shows a failed creation in the dialog, not in the error banner, and keeps the fields', async () => {
    const backend = fakeBackend();
    backend.transport.handle('create_project', () => {
      throw 'repo path does not exist: /nope';
    });
    const { user, name, paths, create } = renderDialog();
    await user.type(name(), 'Checkout revamp');
    await user.type(paths(), '  /nope  {Enter}   {Enter}');
    await user.click(create());
    await act(() => settle());
    expect(backend.callsOf('create_project')).toEqual([{ name: 'Checkout revamp', key: 'CR', repoPaths: ['/nope'] }]);
    expect(screen.getByRole('alert').textContent).toBe('repo path does not exist: /nope');
    expect(store().error).toBeNull();
    expect(name().value).toBe('Checkout revamp');
  });

  it('creates and opens the project and closes; a project without repositories is allowed', async () => {
    const created = makeProject({ id: 'p9', name: 'Checkout revamp', key: 'CR' });
    const backend = fakeBackend({ projects: [] });
    backend.transport.handle('create_project', () => {
      backend.projects = [created];
      return created;
    });
    const { user, name, paths, create } = renderDialog();
    await user.type(name(), 'Checkout revamp');
    await user.type(paths(), '{Enter}  {Enter}');
    await user.click(create());
    await act(() => settle());
    expect(backend.callsOf('create_project')[0].repoPaths).toEqual([]);
    expect(store().currentProjectId).toBe('p9');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps the dialog open with the failure when the new project cannot be opened', async () => {
    const backend = fakeBackend({ projects: [] });
    backend.transport.handle('create_project', () => makeProject({ id: 'p9' }));
    backend.transport.handle('list_task_summaries', () => {
      throw 'database error: malformed';
    });
    const { user, name, create } = renderDialog();
    await user.type(name(), 'Checkout revamp');
    await user.click(create());
    await act(() => settle());
    expect(screen.getByRole('alert').textContent).toBe('database error: malformed');
    expect(store().projects.map((project) => project.id)).toEqual(['p9']);
  });

  it('keeps the fields after Cancel and empties them after Escape', async () => {
    fakeBackend();
    const { user, name } = renderDialog();
    await user.type(name(), 'Keep me');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await user.click(screen.getByRole('button', { name: 'reopen' }));
    expect(name().value).toBe('Keep me');
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'reopen' }));
    expect(name().value).toBe('');
  });
});

describe('path completion field', () => {
  it('completes the caret’s line on Tab from the folders listed', async () => {
    const backend = fakeBackend();
    backend.transport.handle('list_directory', (args) => (args.path === '~/' ? ['Desktop/', 'dev/', 'docs/', 'deploy.sh'] : []));
    const { user, paths } = renderDialog();
    await user.type(paths(), '~/de');
    await user.keyboard('{Tab}');
    await act(() => settle());
    expect(document.activeElement).toBe(paths());
    const options = screen.getAllByRole('option').map((option) => option.textContent);
    expect(options).toEqual(['Desktop/', 'dev/']);
    await user.keyboard('{ArrowDown}{Enter}');
    expect(paths().value).toBe('~/dev/');
    expect(paths().selectionStart).toBe(6);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(backend.callsOf('list_directory')).toEqual([{ path: '~/' }]);
  });

  it('lists the home folder for a line without "/", and nothing for an empty line', async () => {
    const backend = fakeBackend();
    backend.transport.handle('list_directory', () => ['dev/']);
    const { user, paths } = renderDialog();
    await user.click(paths());
    await user.keyboard('{Tab}');
    await act(() => settle());
    expect(backend.callsOf('list_directory')).toEqual([]);
    expect(document.activeElement).toBe(paths());
    await user.type(paths(), 'd');
    await user.keyboard('{Tab}');
    await act(() => settle());
    expect(backend.callsOf('list_directory')).toEqual([{ path: '~' }]);
    // Escape closes the list, not the dialog; a failing listing is silent.
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
    backend.transport.handle('list_directory', () => {
      throw 'io error';
    });
    await user.type(paths(), 'e');
    fireEvent.keyDown(paths(), { key: 'Tab' });
    await act(() => settle());
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(store().error).toBeNull();
  });

  // Tab accepts once and then moves on; Escape, then Tab, moves on too; Shift+Tab
  // goes back without accepting; a line with nothing to offer lets the second Tab go.
  it('can always be left by keyboard, forward and back', async () => {
    const backend = fakeBackend();
    backend.transport.handle('list_directory', () => ['dev/', 'docs/']);
    const { user, paths, key } = renderDialog();
    const listed = async (keys: string) => {
      await user.keyboard(keys);
      await act(() => settle());
    };
    const cancel = () => screen.getByRole('button', { name: 'Cancel' });

    await user.type(paths(), '~/d');
    await listed('{Tab}');
    await listed('{Tab}');
    expect(paths().value).toBe('~/dev/');
    expect(document.activeElement).toBe(paths());
    await listed('{Tab}');
    expect(document.activeElement).toBe(cancel());

    await user.type(paths(), '{Enter}~/d');
    await listed('{Tab}');
    await listed('{Escape}{Tab}');
    expect(document.activeElement).toBe(cancel());
    expect(paths().value).toBe('~/dev/\n~/d');

    await user.click(paths());
    await user.keyboard('{Backspace}d');
    await listed('{Tab}');
    expect(screen.getByRole('listbox')).toBeTruthy();
    await listed('{Shift>}{Tab}{/Shift}');
    expect(document.activeElement).toBe(key());
    expect(paths().value).toBe('~/dev/\n~/d');
    expect(screen.queryByRole('listbox')).toBeNull();

    await user.clear(paths());
    await listed('{Tab}');
    expect(document.activeElement).toBe(paths());
    await listed('{Tab}');
    expect(document.activeElement).toBe(cancel());
  });
});
