// The states and priorities as choices with their icons, for the pickers and the
// detail's selects.
import type { Choice } from './ChoiceSelect';
import { PriorityIcon, StateIcon } from './icons';
import { PRIORITIES, PRIORITY_LABELS, STATE_LABELS, TASK_STATES } from '../store/task_meta';

export const STATE_CHOICES: Choice[] = TASK_STATES.map((state) => ({
  value: state,
  label: STATE_LABELS[state],
  icon: <StateIcon state={state} />,
}));

export const PRIORITY_CHOICES: Choice[] = PRIORITIES.map((priority) => ({
  value: priority,
  label: PRIORITY_LABELS[priority],
  icon: <PriorityIcon priority={priority} />,
}));
