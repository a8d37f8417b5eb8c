// The status and priority pickers: command lists over the task under the cursor
// (key "s" or "p" in list mode), open while that task exists, with the task's
// current value marked.
import { Check } from 'lucide-react';
import { useRef, useState } from 'react';
import type { Choice } from '../components/ChoiceSelect';
import { PRIORITY_CHOICES, STATE_CHOICES } from '../components/choices';
import { getAppStore, useApp } from '../store/app_store';
import { taskKey } from '../store/format';
import { findLoadedTask, selectProjectKey } from '../store/selectors';
import type { AppState } from '../store/state';
import type { Priority, TaskState, TaskSummary } from '../store/types';
import { CommandDialog, CommandField, CommandList, type CommandEntry } from './CommandList';

interface PickerProps {
  task: TaskSummary | null;
  placeholder: string;
  options: Choice[];
  // The task's own value, marked in the list.
  current: string | null;
  onChoose(taskId: string, value: string): void;
  onClose(): void;
}

function TaskPicker({ task, placeholder, options, current, onChoose, onClose }: PickerProps) {
  return (
    <CommandDialog open={task !== null} onOpenChange={(open) => !open && onClose()} label={placeholder} className="modal picker">
      <PickerContent task={task} placeholder={placeholder} options={options} current={current} onChoose={onChoose} onClose={onClose} />
    </CommandDialog>
  );
}

// Lives only while the picker is open: its field starts empty each time.
function PickerContent({ task, placeholder, options, current, onChoose, onClose }: PickerProps) {
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const entries: CommandEntry[] = options.map((option) => ({
    value: option.label,
    current: option.value === current,
    content: (
      <>
        {option.icon}
        {option.label}
        {option.value === current && <Check size={14} className="picker-current" aria-label="current" />}
      </>
    ),
    onSelect: () => {
      if (task) onChoose(task.id, option.value);
      onClose();
    },
  }));
  return (
    <>
      <CommandField field={field} label={placeholder} placeholder={placeholder} text={text} onText={setText} />
      <CommandList listId="task-picker" field={field} text={text} groups={[{ entries }]} empty="No results." />
    </>
  );
}

// The two pickers differ only in the field that names their task, the list they
// offer and the edit a choice runs.
const PICKERS = {
  status: {
    taskId: (state: AppState) => state.statusPickerTaskId,
    current: (task: TaskSummary) => task.state as string,
    close: (state: AppState) => state.closeStatusPicker(),
    choose: (state: AppState, taskId: string, value: string) => void state.changeState(taskId, value as TaskState),
    options: STATE_CHOICES,
  },
  priority: {
    taskId: (state: AppState) => state.priorityPickerTaskId,
    current: (task: TaskSummary) => task.priority as string,
    close: (state: AppState) => state.closePriorityPicker(),
    choose: (state: AppState, taskId: string, value: string) => void state.setPriority(taskId, value as Priority),
    options: PRIORITY_CHOICES,
  },
};

function PickerFor({ kind }: { kind: keyof typeof PICKERS }) {
  const picker = PICKERS[kind];
  const task = useApp((state) => findLoadedTask(state, picker.taskId(state)));
  const projectKey = useApp(selectProjectKey);
  return (
    <TaskPicker
      task={task}
      placeholder={task ? `Set ${kind} of ${taskKey(projectKey, task)}…` : ''}
      options={picker.options}
      current={task ? picker.current(task) : null}
      onChoose={(taskId, value) => picker.choose(getAppStore().getState(), taskId, value)}
      onClose={() => picker.close(getAppStore().getState())}
    />
  );
}

export const StatusPicker = () => <PickerFor kind="status" />;
export const PriorityPicker = () => <PickerFor kind="priority" />;
