// The fields of the task in the detail that one part of the view shows. The part is
// drawn again only when one of them changes: an edit's answer keeps the value of
// every field it left alone (see task_copies), so a rename redraws the title and
// the branch, not the labels or the activity.
import { useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useApp } from '../../store/app_store';
import { selectSelectedTask } from '../../store/selectors';
import type { Task } from '../../store/types';

export function useTaskFields<K extends keyof Task>(...fields: K[]): Pick<Task, K> {
  // The parts exist only while a task is shown; when the selection goes they may be
  // asked once more before they are removed, and answer what they showed.
  const shown = useRef<Pick<Task, K> | null>(null);
  const picked = useApp(
    useShallow((state) => {
      const task = selectSelectedTask(state);
      if (task === null) return shown.current;
      const part = {} as Pick<Task, K>;
      for (const field of fields) part[field] = task[field];
      return part;
    }),
  );
  if (picked !== null) shown.current = picked;
  return shown.current!;
}
