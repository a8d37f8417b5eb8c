// Creating a top-level task from a typed title, shared by the new-task box and the
// Create Task dialog: Enter adds, Shift+Enter adds and starts the agent.
import type { KeyboardEvent } from 'react';
import { useApp } from '../store/app_store';

export function useCreateFromTitle(): (text: string, schedule: boolean) => Promise<void> {
  const createTask = useApp((state) => state.createTask);
  const startTask = useApp((state) => state.startTask);
  return async (text, schedule) => {
    const title = text.trim();
    if (title === '') return;
    const task = await createTask(title);
    if (task && schedule) await startTask(task.id, false);
  };
}

// Enter adds, Shift+Enter schedules; answers whether the key was one of them.
export function createKey(event: KeyboardEvent, create: (schedule: boolean) => void): boolean {
  if (event.key !== 'Enter' || event.nativeEvent.isComposing) return false;
  event.preventDefault();
  create(event.shiftKey);
  return true;
}

