// The icons of task states and priorities, shared by every view that lists tasks.
import {
  Circle,
  CircleAlert,
  CircleCheck,
  CircleDashed,
  CircleDot,
  CircleDotDashed,
  CirclePause,
  CircleX,
  Minus,
  OctagonAlert,
  SignalHigh,
  SignalLow,
  SignalMedium,
  TriangleAlert,
  type LucideIcon,
} from 'lucide-react';
import { PRIORITY_LABELS, STATE_LABELS } from '../store/task_meta';
import type { Priority, TaskState } from '../store/types';

const STATE_ICONS: Record<TaskState, LucideIcon> = {
  backlog: CircleDashed,
  todo: Circle,
  planning: CircleDotDashed,
  in_progress: CircleDot,
  in_review: CirclePause,
  changes_requested: CircleAlert,
  needs_attention: TriangleAlert,
  done: CircleCheck,
  canceled: CircleX,
};

const PRIORITY_ICONS: Record<Priority, LucideIcon> = {
  none: Minus,
  low: SignalLow,
  medium: SignalMedium,
  high: SignalHigh,
  urgent: OctagonAlert,
};

export function StateIcon({ state, size = 14 }: { state: TaskState; size?: number }) {
  const Icon = STATE_ICONS[state];
  return <Icon className={`state-icon state-${state}`} size={size} aria-label={STATE_LABELS[state]} role="img" />;
}

export function PriorityIcon({ priority, size = 14 }: { priority: Priority; size?: number }) {
  const Icon = PRIORITY_ICONS[priority];
  return (
    <Icon className={`priority-icon priority-${priority}`} size={size} aria-label={PRIORITY_LABELS[priority]} role="img" />
  );
}
