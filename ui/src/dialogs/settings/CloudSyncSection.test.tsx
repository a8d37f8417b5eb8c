import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Tooltip } from 'radix-ui';
import { describe, expect, it } from 'vitest';
import '../../test/setup';
import { getAppStore } from '../../store/app_store';
import type { SyncStatus } from '../../store/types';
import { fakeBackend, settle, type FakeBackend } from '../../test/fixtures';
import { CloudSyncSection } from './CloudSyncSection';

const AUTH = { token: 'tok-1', userId: 'u1' };

async function openSection(setup: (backend: FakeBackend, sync: { status: SyncStatus }) => void = () => {}) {
  const backend = fakeBackend();
  const sync: { status: SyncStatus } = { status: { status: 'disabled' } };
  backend.transport.handle('get_sync_status', () => sync.status);
  backend.transport.handle('login_cloud', () => AUTH);
  backend.transport.handle('register_cloud', () => AUTH);
  backend.transport.handle('list_cloud_projects', () => [{ id: 'c1', name: 'Team web', key: 'WEB', nextNumber: 5, createdAt: 0, updatedAt: 0 }]);
  setup(backend, sync);
  await getAppStore().getState().loadProjects();
  await getAppStore().getState().openProject('p1');
  render(
    <Tooltip.Provider>
      <CloudSyncSection projectId="p1" />
    </Tooltip.Provider>,
  );
  await act(() => settle());
  return { backend, sync, user: userEvent.setup() };
}

const section = () => screen.getByRole('region', { name: 'Cloud Sync' });
const dialog = () => screen.getByRole('dialog');

async function fillAuth(user: ReturnType<typeof userEvent.setup>, { register = false, name = '' } = {}) {
  await user.click(within(section()).getByRole('button', { name: 'Enable Cloud Sync' }));
  if (register) await user.click(within(dialog()).getByRole('button', { name: 'Register' }));
  await user.type(within(dialog()).getByLabelText('Email'), 'ada@example.com');
  await user.type(within(dialog()).getByLabelText('Password'), 'secret');
  if (name) await user.type(within(dialog()).getByLabelText('Name'), name);
  const submit = within(dialog()).getAllByRole('button', { name: register ? 'Register' : 'Login' }).find((b) => b.getAttribute('type') === 'submit')!;
  await user.click(submit);
  await act(() => settle());
}

describe('cloud sync', () => {
  it('logs in, joins a cloud project, and then shows the status with disabling', async () => {
    const { backend, sync, user } = await openSection((b, state) =>
      b.transport.handle('enable_cloud_sync', () => {
        state.status = { status: 'synced', lastSyncedAt: 1_700_000_000_000 };
        return null;
      }),
    );
    await fillAuth(user);
    expect(backend.callsOf('login_cloud')).toEqual([{ serverUrl: 'http://127.0.0.1:8787', email: 'ada@example.com', password: 'secret' }]);
    expect(backend.callsOf('list_cloud_projects')).toEqual([{ serverUrl: 'http://127.0.0.1:8787', token: 'tok-1' }]);
    await user.click(within(dialog()).getByRole('button', { name: /Team web/ }));
    await act(() => settle());
    expect(backend.callsOf('enable_cloud_sync')).toEqual([{ projectId: 'p1', serverUrl: 'http://127.0.0.1:8787', token: 'tok-1', cloudProjectId: 'c1' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(section()).getByText('Synced')).toBeTruthy();
    expect(within(section()).getByText(/^Last synced: /)).toBeTruthy();

    backend.transport.handle('disable_cloud_sync', () => {
      sync.status = { status: 'disabled' };
      return null;
    });
    await user.click(within(section()).getByRole('button', { name: 'Disable cloud sync…' }));
    await user.click(within(section()).getByRole('button', { name: 'Disable' }));
    await act(() => settle());
    expect(backend.callsOf('disable_cloud_sync')).toEqual([{ projectId: 'p1' }]);
    expect(within(section()).getByRole('button', { name: 'Enable Cloud Sync' })).toBeTruthy();
  });

  it.each([
    ['server returned 409: {"error":"exists"}', 'Email already registered — try logging in.'],
    ['network error: connection refused', 'network error: connection refused'],
  ])('shows a failed registration %j as %j', async (failure, shown) => {
    const { user } = await openSection((b) =>
      b.transport.handle('register_cloud', () => {
        throw failure;
      }),
    );
    await fillAuth(user, { register: true });
    expect(within(dialog()).getByText(shown)).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Register — Cloud Sync' })).toBeTruthy();
  });

  it.each([
    ['', { serverUrl: 'http://127.0.0.1:8787', email: 'ada@example.com', password: 'secret' }],
    ['Ada', { serverUrl: 'http://127.0.0.1:8787', email: 'ada@example.com', password: 'secret', name: 'Ada' }],
  ])('registers with the name %j as %j', async (name, args) => {
    const { backend, user } = await openSection();
    await fillAuth(user, { register: true, name });
    expect(backend.callsOf('register_cloud')).toEqual([args]);
    expect(screen.getByRole('dialog', { name: 'Choose Cloud Project' })).toBeTruthy();
  });

  it('shows a failed link in the dialog and forgets the account when closed', async () => {
    const { user } = await openSection((b) =>
      b.transport.handle('enable_cloud_sync', () => {
        throw 'server returned 500: boom';
      }),
    );
    await fillAuth(user);
    await user.click(within(dialog()).getByRole('button', { name: '+ Create new cloud project' }));
    await act(() => settle());
    expect(within(dialog()).getByText('server returned 500: boom')).toBeTruthy();
    await user.keyboard('{Escape}');
    await user.click(within(section()).getByRole('button', { name: 'Enable Cloud Sync' }));
    expect(screen.getByRole('dialog', { name: 'Login — Cloud Sync' })).toBeTruthy();
    expect((within(dialog()).getByLabelText('Email') as HTMLInputElement).value).toBe('');
  });
});
