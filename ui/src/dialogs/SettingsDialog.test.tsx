import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Tooltip } from 'radix-ui';
import { describe, expect, it } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import { fakeBackend, makeProject, settle, type FakeBackend } from '../test/fixtures';
import { SettingsDialog } from './SettingsDialog';

const store = () => getAppStore().getState();

interface Stored {
  apiKey?: string;
  model?: string;
  sandbox?: boolean;
  image?: string;
  threshold?: number | null;
  terminal?: string;
  availability?: unknown;
}

async function openSettings({ project = true, stored = {} as Stored, setup = (_b: FakeBackend) => {} } = {}) {
  const backend = fakeBackend({
    projects: [makeProject({ repoPaths: ['/home/you/dev/web'] }), makeProject({ id: 'p9', name: 'Legacy', key: 'LEG', archived: true })],
  });
  const answers: Record<string, unknown> = {
    get_anthropic_api_key: stored.apiKey ?? '',
    get_agent_model: stored.model ?? '',
    get_sandbox_enabled: stored.sandbox ?? false,
    get_agent_image_setting: stored.image ?? '',
    get_auto_accept_threshold: stored.threshold ?? null,
    get_terminal_app: stored.terminal ?? '',
    get_sandbox_availability: stored.availability ?? { sandboxRuntime: true, container: false, defaultImage: 'ghcr.example/corvanite/agent:latest' },
  };
  for (const [cmd, answer] of Object.entries(answers)) backend.transport.handle(cmd, () => answer);
  for (const cmd of ['set_anthropic_api_key', 'set_agent_model', 'set_sandbox_enabled', 'set_agent_image', 'set_auto_accept_threshold', 'set_terminal_app']) {
    backend.transport.handle(cmd, () => null);
  }
  setup(backend);
  await store().loadProjects();
  if (project) await store().openProject('p1');
  store().setDialogOpen('settings', true);
  render(
    <Tooltip.Provider>
      <SettingsDialog />
    </Tooltip.Provider>,
  );
  await act(() => settle());
  return { backend, user: userEvent.setup(), dialog: within(screen.getByRole('dialog', { name: 'Settings' })) };
}

const sectionNames = () =>
  within(screen.getByRole('dialog', { name: 'Settings' }))
    .getAllByRole('region')
    .map((section) => section.getAttribute('aria-label'));

describe('sections', () => {
  it('shows only the API key and the archived projects without an open project', async () => {
    await openSettings({ project: false });
    expect(sectionNames()).toEqual(['Anthropic API key', 'Archived Projects']);
  });

  it('shows the project sections for an open project', async () => {
    await openSettings();
    expect(sectionNames()).toEqual([
      'Anthropic API key',
      'Repositories',
      'Agent model',
      'Agent sandboxing',
      'Auto-accept by safety rating',
      'Preferred terminal',
      'Cloud Sync',
      'Import from Linear',
      'Import from GitHub',
      'Archived Projects',
    ]);
  });
});

describe('text settings', () => {
  it('shows the stored API key masked, and saves it trimmed on leaving, changed or not', async () => {
    const { backend, user, dialog } = await openSettings({ stored: { apiKey: 'sk-ant-123' } });
    const field = dialog.getByLabelText('Anthropic API key', { selector: 'input' }) as HTMLInputElement;
    expect([field.value, field.type, field.placeholder]).toEqual(['sk-ant-123', 'password', 'sk-ant-…']);
    await user.click(field);
    await user.keyboard('{Enter}');
    await user.type(field, '  ');
    await user.tab();
    expect(backend.callsOf('set_anthropic_api_key')).toEqual([{ apiKey: 'sk-ant-123' }, { apiKey: 'sk-ant-123' }]);
    expect(field.value).toBe('sk-ant-123');
  });

  it('saves the preferred terminal trimmed for the project, and an empty field clears it', async () => {
    const { backend, user, dialog } = await openSettings({ stored: { terminal: 'kitty' } });
    const field = dialog.getByLabelText('Preferred terminal', { selector: 'input' }) as HTMLInputElement;
    expect(field.placeholder).toBe('Default terminal');
    await user.clear(field);
    await user.type(field, ' alacritty {Enter}');
    await user.clear(field);
    await user.tab();
    expect(backend.callsOf('set_terminal_app')).toEqual([
      { projectId: 'p1', app: 'alacritty' },
      { projectId: 'p1', app: '' },
    ]);
  });

  it('leaves a section at its initial value when its load fails, without the banner', async () => {
    const { dialog } = await openSettings({
      setup: (b) =>
        b.transport.handle('get_terminal_app', () => {
          throw 'database error: locked';
        }),
    });
    expect((dialog.getByLabelText('Preferred terminal', { selector: 'input' }) as HTMLInputElement).value).toBe('');
    expect(store().error).toBeNull();
  });

  it('shows a failed save in the error banner', async () => {
    const { user, dialog } = await openSettings({
      setup: (b) =>
        b.transport.handle('set_terminal_app', () => {
          throw 'command set_terminal_app is not available in this build';
        }),
    });
    await user.type(dialog.getByLabelText('Preferred terminal', { selector: 'input' }), 'xterm');
    await user.tab();
    await act(() => settle());
    expect(store().error).toBe('command set_terminal_app is not available in this build');
  });
});

describe('agent model', () => {
  const modelSelect = (dialog: ReturnType<typeof within>) => dialog.getByRole('combobox', { name: 'Agent model' });

  it.each([
    ['', 'Default'],
    ['opus', 'Opus 4.8'],
    ['haiku', 'Haiku 4.5'],
  ])('shows the stored model %j as %s', async (model, shown) => {
    const { dialog } = await openSettings({ stored: { model } });
    expect(modelSelect(dialog).textContent).toContain(shown);
    expect(dialog.queryByLabelText('Custom model id')).toBeNull();
  });

  it('shows a stored custom model as "Custom…", and clearing it saves no model and shows "Default"', async () => {
    const { backend, user, dialog } = await openSettings({ stored: { model: 'claude-opus-4-8-20260101' } });
    expect(modelSelect(dialog).textContent).toContain('Custom…');
    const custom = dialog.getByLabelText('Custom model id') as HTMLInputElement;
    expect(custom.value).toBe('claude-opus-4-8-20260101');
    await user.clear(custom);
    await user.tab();
    expect(backend.callsOf('set_agent_model')).toEqual([{ projectId: 'p1', model: '' }]);
    expect(modelSelect(dialog).textContent).toContain('Default');
    expect(dialog.queryByLabelText('Custom model id')).toBeNull();
  });

  it('saves a preset at once, and "Custom…" only when its id is entered', async () => {
    const { backend, user, dialog } = await openSettings();
    await user.click(modelSelect(dialog));
    await user.click(await screen.findByRole('option', { name: /Sonnet 4.6/ }));
    expect(backend.callsOf('set_agent_model')).toEqual([{ projectId: 'p1', model: 'sonnet' }]);
    await user.click(modelSelect(dialog));
    await user.click(await screen.findByRole('option', { name: /Custom…/ }));
    expect(backend.callsOf('set_agent_model')).toHaveLength(1);
    await user.type(dialog.getByLabelText('Custom model id'), ' claude-x {Enter}');
    expect(backend.callsOf('set_agent_model').at(-1)).toEqual({ projectId: 'p1', model: 'claude-x' });
  });
});

describe('auto-accept', () => {
  it('saves 9 when turned on, 6 when the slider is let go there, and null when turned off', async () => {
    const { backend, user, dialog } = await openSettings();
    const section = within(dialog.getByRole('region', { name: 'Auto-accept by safety rating' }));
    await user.click(section.getByRole('switch', { name: /Enable auto-accept/ }));
    expect(section.getByText('9 / 10')).toBeTruthy();

    const slider = section.getByRole('slider');
    const track = slider.closest('.slider') as HTMLElement;
    track.getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 10, right: 100, bottom: 10, x: 0, y: 0, toJSON() {} });
    fireEvent.pointerDown(track, { clientX: 60, pointerId: 1, button: 0 });
    expect(section.getByText('6 / 10')).toBeTruthy();
    expect(backend.callsOf('set_auto_accept_threshold')).toHaveLength(1);
    fireEvent.pointerUp(track, { clientX: 60, pointerId: 1 });
    await user.click(section.getByRole('switch', { name: /Enable auto-accept/ }));
    expect(backend.callsOf('set_auto_accept_threshold')).toEqual([
      { projectId: 'p1', threshold: 9 },
      { projectId: 'p1', threshold: 6 },
      { projectId: 'p1', threshold: null },
    ]);
    expect(section.queryByRole('slider')).toBeNull();
  });

  it('shows a stored threshold and saves on key release', async () => {
    const { backend, user, dialog } = await openSettings({ stored: { threshold: 4 } });
    const slider = dialog.getByRole('slider');
    expect(slider.getAttribute('aria-valuenow')).toBe('4');
    slider.focus();
    await user.keyboard('{ArrowRight}');
    expect(backend.callsOf('set_auto_accept_threshold')).toEqual([{ projectId: 'p1', threshold: 5 }]);
  });
});

describe('sandboxing', () => {
  const section = (dialog: ReturnType<typeof within>) => within(dialog.getByRole('region', { name: 'Agent sandboxing' }));

  it('saves the switch, offers the recommended image while the field is blank, and saves it', async () => {
    const { backend, user, dialog } = await openSettings();
    await user.click(section(dialog).getByRole('switch', { name: /Enable sandboxing/ }));
    expect(backend.callsOf('set_sandbox_enabled')).toEqual([{ projectId: 'p1', enabled: true }]);
    const image = section(dialog).getByLabelText('Linux agent image (optional)') as HTMLInputElement;
    expect(image.placeholder).toBe('ghcr.example/corvanite/agent:latest');
    await user.click(section(dialog).getByRole('button', { name: 'Use recommended image' }));
    expect(backend.callsOf('set_agent_image')).toEqual([{ projectId: 'p1', image: 'ghcr.example/corvanite/agent:latest' }]);
    expect(image.value).toBe('ghcr.example/corvanite/agent:latest');
    expect(section(dialog).queryByRole('button', { name: 'Use recommended image' })).toBeNull();
  });

  it.each([
    ['no runtime at all', { sandboxRuntime: false, container: false, defaultImage: 'x' }, '', /No sandbox runtime found on this machine \(neither npx nor container\)/],
    ['no runtime, as null paths', { sandboxRuntime: null, container: null, defaultImage: 'x' }, '', /No sandbox runtime found/],
    ['an image but no container tool', { sandboxRuntime: true, container: false, defaultImage: 'x' }, 'my/image', /No container tool is available on this machine/],
    ['a runtime and no image', { sandboxRuntime: '/usr/bin/npx', container: null, defaultImage: 'x' }, '', null],
  ])('warns with %s', async (_case, availability, image, warning) => {
    const { dialog } = await openSettings({ stored: { sandbox: true, image, availability } });
    const alert = section(dialog).queryByRole('alert');
    if (warning === null) expect(alert).toBeNull();
    else expect(alert?.textContent).toMatch(warning);
  });
});

describe('repositories', () => {
  it('shows a bad path in the section, not in the banner, and adds a good one', async () => {
    const { backend, user, dialog } = await openSettings({
      setup: (b) =>
        b.transport.handle('add_project_repos', (args) => {
          const paths = args.repoPaths as string[];
          if (paths.includes('/nope')) throw 'repo path does not exist: /nope';
          return makeProject({ repoPaths: ['/home/you/dev/web', ...paths] });
        }),
    });
    const section = within(dialog.getByRole('region', { name: 'Repositories' }));
    await user.click(section.getByRole('button', { name: 'Add repository' }));
    await user.type(section.getByRole('textbox'), '/nope');
    await user.click(section.getByRole('button', { name: 'Add' }));
    await act(() => settle());
    expect(section.getByRole('alert').textContent).toBe('repo path does not exist: /nope');
    expect(store().error).toBeNull();

    await user.clear(section.getByRole('textbox'));
    await user.type(section.getByRole('textbox'), '  /home/you/dev/api  \n   ');
    await user.click(section.getByRole('button', { name: 'Add' }));
    await act(() => settle());
    expect(backend.callsOf('add_project_repos').at(-1)).toEqual({ projectId: 'p1', repoPaths: ['/home/you/dev/api'] });
    expect(within(section.getByRole('list', { name: 'Bound repositories' })).getAllByRole('listitem').map((row) => row.textContent)).toEqual([
      '/home/you/dev/webRemove',
      '/home/you/dev/apiRemove',
    ]);
    expect(section.queryByRole('textbox')).toBeNull();
  });

  it('removes a repository by its exact path', async () => {
    const { backend, user, dialog } = await openSettings({
      setup: (b) => b.transport.handle('remove_project_repo', () => makeProject({ repoPaths: [] })),
    });
    await user.click(dialog.getByRole('button', { name: 'Remove /home/you/dev/web' }));
    await act(() => settle());
    expect(backend.callsOf('remove_project_repo')).toEqual([{ projectId: 'p1', repoPath: '/home/you/dev/web' }]);
    expect(dialog.getByText('No repositories bound')).toBeTruthy();
  });
});

describe('archived projects', () => {
  it('restores an archived project, which then leaves the list', async () => {
    const { backend, user, dialog } = await openSettings({
      setup: (b) =>
        b.transport.handle('unarchive_project', (args) => {
          b.projects = b.projects.map((project) => (project.id === args.projectId ? { ...project, archived: false } : project));
          return null;
        }),
    });
    const section = within(dialog.getByRole('region', { name: 'Archived Projects' }));
    await user.click(section.getByRole('button', { name: 'Restore Legacy' }));
    await act(() => settle());
    expect(backend.callsOf('unarchive_project')).toEqual([{ projectId: 'p9' }]);
    expect(section.getByText('No archived projects')).toBeTruthy();
  });
});
