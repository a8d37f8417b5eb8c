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
  type LucideIconData,
} from '@lucide/icons';
import { FlatIcon, type ThemeTone } from './flat_icon';
import { PRIORITY_LABELS, STATE_LABELS } from '../store/task_meta';
import type { Priority, TaskState } from '../store/types';

// Every row and card, and each row of the palette's and the search's lists, shows a
// state, so these are flat icons too, each in its state's colour.
const STATE_ICONS: Record<TaskState, { icon: LucideIconData; tone: ThemeTone }> = {
  backlog: { icon: CircleDashed, tone: '--muted' },
  todo: { icon: Circle, tone: '--muted' },
  planning: { icon: CircleDotDashed, tone: '--amber' },
  in_progress: { icon: CircleDot, tone: '--amber' },
  in_review: { icon: CirclePause, tone: '--blue' },
  changes_requested: { icon: CircleAlert, tone: '--red' },
  needs_attention: { icon: TriangleAlert, tone: '--red' },
  done: { icon: CircleCheck, tone: '--emerald' },
  canceled: { icon: CircleX, tone: '--muted' },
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
  const { icon, tone } = STATE_ICONS[state];
  return <FlatIcon icon={icon} tone={tone} size={size} className={`state-icon state-${state}`} label={STATE_LABELS[state]} />;
}

export function PriorityIcon({ priority, size = 14 }: { priority: Priority; size?: number }) {
  const { icon, tone } = PRIORITY_ICONS[priority];
  return <FlatIcon icon={icon} tone={tone} size={size} className={`priority-icon priority-${priority}`} label={PRIORITY_LABELS[priority]} />;
}
