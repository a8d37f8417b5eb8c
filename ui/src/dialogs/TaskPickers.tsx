// The status and priority pickers: command lists over the task under the cursor
// (key "s" or "p" in list mode), open while that task exists.
import { Command } from 'cmdk';
import type { ReactNode } from 'react';
import { PriorityIcon, StateIcon } from '../components/icons';
import { useApp } from '../store/app_store';
import { taskKey } from '../store/format';
import { findLoadedTask, selectProjectKey } from '../store/selectors';
import { PRIORITIES, PRIORITY_LABELS, STATE_LABELS, TASK_STATES } from '../store/task_meta';
import type { Task } from '../store/types';

interface PickerOption {
  value: string;
  label: string;
  icon: ReactNode;
}

interface PickerProps {
  task: Task | null;
  placeholder: string;
  options: PickerOption[];
  onChoose(taskId: string, value: string): void;
  onClose(): void;
}

function TaskPicker({ task, placeholder, options, onChoose, onClose }: PickerProps) {
  return (
    <Command.Dialog
      open={task !== null}
      onOpenChange={(open) => !open && onClose()}
      label={placeholder}
      overlayClassName="modal-overlay"
      contentClassName="modal picker"
    >
      <Command.Input className="picker-input" placeholder={placeholder} autoFocus />
      <Command.List className="picker-list">
        <Command.Empty className="picker-empty">No results.</Command.Empty>
        {options.map((option) => (
          <Command.Item
            key={option.value}
            value={option.label}
            className="picker-item"
            onSelect={() => {
              if (task) onChoose(task.id, option.value);
              onClose();
            }}
          >
            {option.icon}
            {option.label}
          </Command.Item>
        ))}
      </Command.List>
    </Command.Dialog>
  );
}

const STATE_OPTIONS: PickerOption[] = TASK_STATES.map((state) => ({
  value: state,
  label: STATE_LABELS[state],
  icon: <StateIcon state={state} />,
}));

const PRIORITY_OPTIONS: PickerOption[] = PRIORITIES.map((priority) => ({
  value: priority,
  label: PRIORITY_LABELS[priority],
  icon: <PriorityIcon priority={priority} />,
}));

export function StatusPicker() {
  const task = useApp((state) => findLoadedTask(state, state.statusPickerTaskId));
  const projectKey = useApp(selectProjectKey);
  const changeState = useApp((state) => state.changeState);
  const close = useApp((state) => state.closeStatusPicker);
  return (
    <TaskPicker
      task={task}
      placeholder={task ? `Set status of ${taskKey(projectKey, task)}…` : ''}
      options={STATE_OPTIONS}
      onChoose={(taskId, value) => void changeState(taskId, value as Task['state'])}
      onClose={close}
    />
  );
}

export function PriorityPicker() {
  const task = useApp((state) => findLoadedTask(state, state.priorityPickerTaskId));
  const projectKey = useApp(selectProjectKey);
  const setPriority = useApp((state) => state.setPriority);
  const close = useApp((state) => state.closePriorityPicker);
  return (
    <TaskPicker
      task={task}
      placeholder={task ? `Set priority of ${taskKey(projectKey, task)}…` : ''}
      options={PRIORITY_OPTIONS}
      onChoose={(taskId, value) => void setPriority(taskId, value as Task['priority'])}
      onClose={close}
    />
  );
}
