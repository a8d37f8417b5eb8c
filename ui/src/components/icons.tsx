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
  TriangleAlert,
  type LucideIcon,
} from 'lucide-react';
import { Minus, OctagonAlert, SignalHigh, SignalLow, SignalMedium, type LucideIconData } from '@lucide/icons';
import { FlatIcon, type ThemeTone } from './flat_icon';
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

// Every row and card shows a priority, so these are flat icons.
const PRIORITY_ICONS: Record<Priority, { icon: LucideIconData; tone: ThemeTone }> = {
  none: { icon: Minus, tone: '--muted' },
  low: { icon: SignalLow, tone: '--muted' },
  medium: { icon: SignalMedium, tone: '--muted' },
  high: { icon: SignalHigh, tone: '--orange' },
  urgent: { icon: OctagonAlert, tone: '--red' },
};

export function StateIcon({ state, size = 14 }: { state: TaskState; size?: number }) {
  const Icon = STATE_ICONS[state];
  return <Icon className={`state-icon state-${state}`} size={size} aria-label={STATE_LABELS[state]} role="img" />;
}

export function PriorityIcon({ priority, size = 14 }: { priority: Priority; size?: number }) {
  const { icon, tone } = PRIORITY_ICONS[priority];
  return <FlatIcon icon={icon} tone={tone} size={size} className={`priority-icon priority-${priority}`} label={PRIORITY_LABELS[priority]} />;
}
