// The pieces that list rows and board cards share: the task key, the unread dot,
// the activity indicator, the label pills, the action buttons and the cost.
// The board shows every card, so each row or card subscribes to the store once
// (useTaskFlags) and takes what all of them share (useSharedTaskBits) as props.
import { Map as PlanIcon, Play, RotateCcw, type LucideIconData } from '@lucide/icons';
import { LoaderCircle } from 'lucide-react';
import { useEffect, useMemo, type MouseEvent, type PointerEvent } from 'react';
import { FlatIcon } from '../components/flat_icon';
import { getAppStore, useApp } from '../store/app_store';
import { formatCost, PENDING_NUMBER_TOOLTIP, taskKey } from '../store/format';
import { isUnread } from '../store/read_state';
import { selectProjectKey } from '../store/selectors';
import type { AppState } from '../store/state';
import { isStartable } from '../store/task_meta';
import type { Label, TaskSummary } from '../store/types';
import { labelColor } from './label_color';

export function TaskKey({ task, projectKey }: { task: Pick<TaskSummary, 'number' | 'numberPending'>; projectKey: string }) {
  return (
    <span className="task-key" title={task.numberPending ? PENDING_NUMBER_TOOLTIP : undefined}>
      {taskKey(projectKey, task)}
    </span>
  );
}

export function UnreadDot() {
  return <span className="unread-dot" title="Unread activity" aria-label="Unread activity" role="img" />;
}

interface Activity {
  kind: 'waiting' | 'running' | 'spinner';
  tone: 'amber' | 'green' | 'blue' | 'purple';
  label: string;
}

const ACTIVITIES = {
  waiting: { kind: 'waiting', tone: 'amber', label: 'Agent waiting for permission' },
  running: { kind: 'running', tone: 'green', label: 'Agent session running' },
  reviewing: { kind: 'spinner', tone: 'blue', label: 'Generating AI review' },
  generating: { kind: 'spinner', tone: 'purple', label: 'Generating sub-tasks' },
  merging: { kind: 'spinner', tone: 'blue', label: 'Merging / rebasing' },
  planning: { kind: 'spinner', tone: 'purple', label: 'Planning chat thinking' },
} satisfies Record<string, Activity>;

export type ActivityName = keyof typeof ACTIVITIES;

// What is happening to a task now: the first rule that holds.
export function activityOf(state: AppState, task: TaskSummary): ActivityName | null {
  if (task.session?.running) return task.session.waitingForPermission ? 'waiting' : 'running';
  if (state.aiReviewing[task.id]) return 'reviewing';
  if (state.generatingTasks[task.id]) return 'generating';
  if (state.gitProgress[task.id] !== undefined) return 'merging';
  if (state.planningSending[task.id]) return 'planning';
  return null;
}

export function ActivityIndicator({ activity }: { activity: ActivityName | null }) {
  if (activity === null) return null;
  const { kind, tone, label }: Activity = ACTIVITIES[activity];
  const common = { title: label, 'aria-label': label, role: 'status' };
  if (kind === 'spinner') return <LoaderCircle className={`activity-spinner tone-${tone}`} size={12} {...common} />;
  return <span className={`activity-dot tone-${tone}${kind === 'waiting' ? ' pulsing' : ''}`} {...common} />;
}

export interface TaskFlags {
  unread: boolean;
  atCursor: boolean;
  selected: boolean;
  expanded: boolean;
  activity: ActivityName | null;
}

const ACTIVITY_NAMES = Object.keys(ACTIVITIES) as ActivityName[];
const UNREAD = 1;
const AT_CURSOR = 2;
const SELECTED = 4;
const EXPANDED = 8;
// The activity's place in ACTIVITY_NAMES plus one (0 for none), above the four flags.
const ACTIVITY_SHIFT = 4;

// The flags as one number: a store change is then checked by a plain comparison in
// every row and card, without building an object for each of them.
function packTaskFlags(state: AppState, task: TaskSummary): number {
  const activity = activityOf(state, task);
  return (
    (isUnread(state.readMap, task) ? UNREAD : 0) |
    (state.cursorTaskId === task.id ? AT_CURSOR : 0) |
    (state.selectedTaskId === task.id ? SELECTED : 0) |
    (state.expandedTaskIds[task.id] === true ? EXPANDED : 0) |
    ((activity === null ? 0 : ACTIVITY_NAMES.indexOf(activity) + 1) << ACTIVITY_SHIFT)
  );
}

// Everything a row or card shows about one task that the store holds elsewhere.
// The board shows every card, so a cursor move must re-render only the two involved.
export function useTaskFlags(task: TaskSummary): TaskFlags {
  const packed = useApp((state) => packTaskFlags(state, task));
  const activity = packed >> ACTIVITY_SHIFT;
  return {
    unread: (packed & UNREAD) !== 0,
    atCursor: (packed & AT_CURSOR) !== 0,
    selected: (packed & SELECTED) !== 0,
    expanded: (packed & EXPANDED) !== 0,
    activity: activity === 0 ? null : ACTIVITY_NAMES[activity - 1],
  };
}

const MUTED_LABEL_COLOR = '#a1a1aa';

export type LabelColors = (name: string) => string;

// The colour of the project label of exactly that name, else the given colour
// (the muted text colour unless said otherwise), which also stands in for a
// colour that is not one.
export function labelColors(labels: readonly Label[], fallback = MUTED_LABEL_COLOR): LabelColors {
  const byName = new Map(labels.map((label) => [label.name, labelColor(label.color, fallback)]));
  return (name) => byName.get(name) ?? fallback;
}

export interface SharedTaskBits {
  projectKey: string;
  claudeMissing: boolean;
  colorOf: LabelColors;
}

export function useSharedTaskBits(): SharedTaskBits {
  const projectKey = useApp(selectProjectKey);
  const claudeMissing = useApp((state) => state.env?.claudeFound === false);
  const labels = useApp((state) => state.labels);
  const colorOf = useMemo(() => labelColors(labels), [labels]);
  return useMemo(() => ({ projectKey, claudeMissing, colorOf }), [projectKey, claudeMissing, colorOf]);
}

export function LabelPills({ names, colorOf }: { names: string[]; colorOf: LabelColors }) {
  if (names.length === 0) return null;
  return (
    <span className="label-pills">
      {names.map((name) => (
        <span key={name} className="label-pill">
          <span className="label-dot" style={{ background: colorOf(name) }} />
          {name}
        </span>
      ))}
    </span>
  );
}

// Buttons on a row or card must not open the task or start a drag.
const keepToButton = (event: MouseEvent | PointerEvent) => event.stopPropagation();

interface ActionButton {
  label: string;
  tooltip: string;
  icon: LucideIconData;
  run(task: TaskSummary): void;
}

const START: ActionButton = {
  label: 'Start',
  tooltip: 'Start agent session',
  icon: Play,
  run: (task) => void getAppStore().getState().startTask(task.id, false),
};
const PLAN: ActionButton = {
  label: 'Plan',
  tooltip: 'Schedule for planning (start in plan mode)',
  icon: PlanIcon,
  run: (task) => void getAppStore().getState().startTask(task.id, true),
};
const RESUME: ActionButton = {
  label: 'Resume',
  tooltip: 'Resume agent session',
  icon: RotateCcw,
  run: (task) => void getAppStore().getState().resumeTask(task.id),
};

function actionsFor(task: TaskSummary): ActionButton[] {
  const running = task.session?.running === true;
  if (!running && isStartable(task.state)) return [START, PLAN];
  if (task.state === 'needs_attention' && task.session && !running) return [RESUME];
  return [];
}

export function TaskActions({ task, claudeMissing }: { task: TaskSummary; claudeMissing: boolean }) {
  const buttons = actionsFor(task);
  if (buttons.length === 0) return null;
  return (
    <span className="task-actions">
      {buttons.map(({ label, tooltip, icon, run }) => (
        <button
          key={label}
          type="button"
          className="task-action"
          disabled={claudeMissing}
          title={claudeMissing ? 'The claude CLI was not found' : tooltip}
          onPointerDown={keepToButton}
          onClick={(event) => {
            keepToButton(event);
            run(task);
          }}
        >
          <FlatIcon icon={icon} tone="--text" size={12} />
          {label}
        </button>
      ))}
    </span>
  );
}

// The estimated cost of a task's agent sessions, asked for once the row shows it.
export function TaskCost({ task }: { task: TaskSummary }) {
  const hasSession = task.session !== null;
  const cost = useApp((state) => state.taskUsage[task.id]?.totalCostUsd ?? 0);
  useEffect(() => {
    if (hasSession) void getAppStore().getState().fetchTaskUsage(task.id);
  }, [task.id, hasSession]);
  if (!(cost > 0)) return null;
  return (
    <span className="task-cost" title="Estimated session cost">
      {formatCost(cost)}
    </span>
  );
}
