// A local working copy of one value of the task (title, description, assignee…):
// the user edits the copy, and it goes back to the task's value whenever the task
// or that value changes, so a failed edit keeps what was typed until a reload. An
// edit shows its value on the task at once and is put back when it is refused; the
// copy does not follow that put-back, so that it keeps what the user typed.
import { useState } from 'react';
import { getAppStore } from '../../store/app_store';

export function useWorkingCopy<T>(value: T, taskId: string): [T, (next: T) => void] {
  const putBacks = getAppStore().putBacksOf(taskId);
  const [source, setSource] = useState({ value, taskId, putBacks });
  const [copy, setCopy] = useState(value);
  if (!Object.is(source.value, value) || source.taskId !== taskId) {
    setSource({ value, taskId, putBacks });
    if (source.taskId !== taskId || source.putBacks === putBacks) setCopy(value);
  }
  return [copy, setCopy];
}
