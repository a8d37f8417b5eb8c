// Opens one task's detail view against a fake back end, as the page does when
// the task is chosen from the list.
import { act, render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Tooltip } from 'radix-ui';
import { getAppStore } from '../store/app_store';
import type { Task } from '../store/types';
import { DetailView } from '../views/DetailView';
import { fakeBackend, settle, type FakeBackend } from './fixtures';

export async function openDetail(task: Task, setup?: (backend: FakeBackend) => void) {
  const backend = fakeBackend({ tasks: [task] });
  setup?.(backend);
  const store = getAppStore().getState();
  await store.loadProjects();
  await store.openProject('p1');
  store.selectTask(task.id);
  render(
    <Tooltip.Provider>
      <DetailView />
    </Tooltip.Provider>,
  );
  await act(() => settle());
  return { backend, user: userEvent.setup() };
}
