// A local working copy of one value of the task (title, description, assignee…):
// the user edits the copy, and it goes back to the task's value whenever the task
// or that value changes, so a failed edit keeps what was typed until a reload.
import { useState } from 'react';

export function useWorkingCopy<T>(value: T, taskId: string): [T, (next: T) => void] {
  const [source, setSource] = useState({ value, taskId });
  const [copy, setCopy] = useState(value);
  if (!Object.is(source.value, value) || source.taskId !== taskId) {
    setSource({ value, taskId });
    setCopy(value);
  }
  return [copy, setCopy];
}
