// The pieces that list rows and board cards share: the task key, the unread dot,
// the activity indicator, the label pills, the action buttons and the cost.
import { LoaderCircle, Map as PlanIcon, Play, RotateCcw } from 'lucide-react';
import { useEffect, type MouseEvent, type PointerEvent } from 'react';
import { useApp } from '../store/app_store';
import { formatCost, PENDING_NUMBER_TOOLTIP, taskKey } from '../store/format';
import { isUnread } from '../store/read_state';
import { selectProjectKey } from '../store/selectors';
import type { AppState } from '../store/state';
import { isStartable } from '../store/task_meta';
import type { Task } from '../store/types';

export function TaskKey({ task, className = 'task-key' }: { task: Task; className?: string }) {
  const projectKey = useApp(selectProjectKey);
  return (
    <span className={className} title={task.numberPending ? PENDING_NUMBER_TOOLTIP : undefined}>
      {taskKey(projectKey, task)}
    </span>
  );
}

export function useUnread(task: Task): boolean {
  return useApp((state) => isUnread(state.readMap, task));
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

// What is happening to a task now: the first rule that holds.
export function activityOf(state: AppState, task: Task): keyof typeof ACTIVITIES | null {
  if (task.session?.running) return task.session.waitingForPermission ? 'waiting' : 'running';
  if (state.aiReviewing[task.id]) return 'reviewing';
  if (state.generatingTasks[task.id]) return 'generating';
  if (state.gitProgress[task.id] !== undefined) return 'merging';
  if (state.planningSending[task.id]) return 'planning';
  return null;
}

export function ActivityIndicator({ task }: { task: Task }) {
  const name = useApp((state) => activityOf(state, task));
  if (name === null) return null;
  const { kind, tone, label }: Activity = ACTIVITIES[name];
  const common = { title: label, 'aria-label': label, role: 'status' };
  if (kind === 'spinner') return <LoaderCircle className={`activity-spinner tone-${tone}`} size={12} {...common} />;
  return <span className={`activity-dot tone-${tone}${kind === 'waiting' ? ' pulsing' : ''}`} {...common} />;
}

const MUTED_LABEL_COLOR = '#a1a1aa';

export function useLabelColor(): (name: string) => string {
  const labels = useApp((state) => state.labels);
  return (name) => labels.find((label) => label.name === name)?.color ?? MUTED_LABEL_COLOR;
}

export function LabelPills({ names }: { names: string[] }) {
  const colorOf = useLabelColor();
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

export function TaskActions({ task }: { task: Task }) {
  const claudeMissing = useApp((state) => state.env?.claudeFound === false);
  const startTask = useApp((state) => state.startTask);
  const resumeTask = useApp((state) => state.resumeTask);
  const running = task.session?.running === true;
  const buttons: { label: string; tooltip: string; icon: typeof Play; run: () => void }[] = [];
  if (!running && isStartable(task.state)) {
    buttons.push(
      { label: 'Start', tooltip: 'Start agent session', icon: Play, run: () => void startTask(task.id, false) },
      {
        label: 'Plan',
        tooltip: 'Schedule for planning (start in plan mode)',
        icon: PlanIcon,
        run: () => void startTask(task.id, true),
      },
    );
  } else if (task.state === 'needs_attention' && task.session && !running) {
    buttons.push({ label: 'Resume', tooltip: 'Resume agent session', icon: RotateCcw, run: () => void resumeTask(task.id) });
  }
  if (buttons.length === 0) return null;
  return (
    <span className="task-actions">
      {buttons.map(({ label, tooltip, icon: Icon, run }) => (
        <button
          key={label}
          type="button"
          className="task-action"
          disabled={claudeMissing}
          title={claudeMissing ? 'The claude CLI was not found' : tooltip}
          onPointerDown={keepToButton}
          onClick={(event) => {
            keepToButton(event);
            run();
          }}
        >
          <Icon size={12} aria-hidden />
          {label}
        </button>
      ))}
    </span>
  );
}

// The estimated cost of a task's agent sessions, asked for once the row shows it.
export function TaskCost({ task }: { task: Task }) {
  const hasSession = task.session !== null;
  const fetchTaskUsage = useApp((state) => state.fetchTaskUsage);
  const cost = useApp((state) => state.taskUsage[task.id]?.totalCostUsd ?? 0);
  useEffect(() => {
    if (hasSession) void fetchTaskUsage(task.id);
  }, [task.id, hasSession, fetchTaskUsage]);
  if (!(cost > 0)) return null;
  return (
    <span className="task-cost" title="Estimated session cost">
      {formatCost(cost)}
    </span>
  );
}
