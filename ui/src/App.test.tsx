import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './App';
import { createFakeTransport, useTransport } from './bridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function renderApp() {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(<App />));
  return { container, root };
}

describe('App frame', () => {
  afterEach(() => useTransport(null));

  it('lists the projects from list_projects as its first command', async () => {
    const fake = createFakeTransport({
      list_projects: () => [
        { id: 'a', name: 'Web frontend', key: 'WEB', archived: false },
        { id: 'b', name: 'Old', key: 'OLD', archived: true },
      ],
    });
    useTransport(fake);
    const { container, root } = await renderApp();
    expect(fake.calls[0].cmd).toBe('list_projects');
    expect(container.querySelectorAll('.project-item')).toHaveLength(1);
    expect(container.textContent).toContain('WEB Web frontend');
    expect(container.querySelector('[role="alert"]')).toBeNull();
    act(() => root.unmount());
  });

  it('shows a failed call verbatim in the error banner, which closes', async () => {
    useTransport(createFakeTransport());
    const { container, root } = await renderApp();
    const banner = container.querySelector('[role="alert"]');
    expect(banner?.querySelector('.error-message')?.textContent).toBe('Command list_projects not found');
    await act(async () => (banner!.querySelector('button') as HTMLButtonElement).click());
    expect(container.querySelector('[role="alert"]')).toBeNull();
    act(() => root.unmount());
  });
});
