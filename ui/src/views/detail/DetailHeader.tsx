// The detail's header: the way back, the parent, the task's identity (key, state,
// branch, usage) and, at the right end, the terminal and session controls.
import { ArrowLeft, Check, GitBranch, LoaderCircle, Map as PlanIcon, MessagesSquare, Pause, Play, RotateCcw, Terminal } from 'lucide-react';
import { StateIcon } from '../../components/icons';
import { Tip } from '../../components/Tip';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import { useApp } from '../../store/app_store';
import { branchName } from '../../store/branch_name';
import { formatCost, formatTokens, taskKey } from '../../store/format';
import { selectCurrentProject } from '../../store/selectors';
import { STATE_LABELS, isStartable } from '../../store/task_meta';
import type { Task, TaskUsage } from '../../store/types';
import { TaskKey } from '../TaskBits';
import { useTaskFields } from './useTaskFields';
import { keyHint } from '../../keyboard/key_hints';

export const CLAUDE_MISSING = 'The claude CLI was not found';

export const usageTokens = (usage: TaskUsage | undefined) =>
  usage ? usage.inputTokens + usage.outputTokens + usage.cacheCreationTokens + usage.cacheReadTokens : 0;

function BranchChip() {
  const task = useTaskFields('id', 'number', 'title');
  const project = useApp(selectCurrentProject);
  // Once the review has read it, the branch the task started on, whatever its title is now.
  const started = useApp((state) => state.taskBranches[task.id]);
  const { copied, copy } = useCopyFeedback('Failed to copy branch name:');
  if (!project?.key) return null;
  const name = started ?? branchName(project.key, task, project.isCloud);
  return (
    <Tip label={copied ? 'Copied!' : 'Click to copy branch name'} shown={copied}>
      <button type="button" className="chip mono" aria-label={`Branch ${name}`} onClick={() => void copy(name)}>
        {copied ? <Check size={12} aria-hidden /> : <GitBranch size={12} aria-hidden />}
        <span className="chip-text">{name}</span>
      </button>
    </Tip>
  );
}

function UsageChip() {
  const taskId = useTaskFields('id').id;
  const usage = useApp((state) => state.taskUsage[taskId]);
  const tokens = usageTokens(usage);
  if (!usage || tokens === 0) return null;
  const cost = formatCost(usage.totalCostUsd);
  return (
    <Tip label={`${formatTokens(tokens)} tokens · est. ${cost}`}>
      <span className="chip">{cost}</span>
    </Tip>
  );
}

function ParentCrumb({ projectKey }: { projectKey: string }) {
  const parent = useApp((state) => state.detailParent);
  const selectTask = useApp((state) => state.selectTask);
  if (!parent) return null;
  return (
    <Tip label="Parent task — click to open">
      <button type="button" className="crumb" onClick={() => selectTask(parent.id)}>
        <StateIcon state={parent.state} />
        <span className="task-key">{taskKey(projectKey, parent)}</span>
        <span className="crumb-title">{parent.title}</span>
        <span aria-hidden>/</span>
      </button>
    </Tip>
  );
}

// Opens and closes the planning chat; chatting waits while the agent works.
function ChatButton({ task, claudeMissing }: { task: Pick<Task, 'id' | 'session'>; claudeMissing: boolean }) {
  const planningOpen = useApp((state) => state.planningOpen);
  const waiting = useApp((state) => state.planningSending[task.id] === true);
  const togglePlanning = useApp((state) => state.togglePlanning);
  const sessionRuns = task.session?.running === true;
  const tooltip = claudeMissing
    ? CLAUDE_MISSING
    : sessionRuns
      ? 'Pause the agent session to chat'
      : 'Chat to shape this task (description, sub-tasks, scope)';
  return (
    <Tip label={tooltip}>
      <span>
        <button
          type="button"
          className={`button small${planningOpen ? ' active' : ''}`}
          aria-pressed={planningOpen}
          disabled={claudeMissing || sessionRuns}
          onClick={togglePlanning}
        >
          {waiting ? <LoaderCircle size={13} className="activity-spinner" aria-hidden /> : <MessagesSquare size={13} aria-hidden />}
          Chat
        </button>
      </span>
    </Tip>
  );
}

function SessionControls() {
  const task = useTaskFields('id', 'state', 'session');
  const claudeMissing = useApp((state) => state.env?.claudeFound === false);
  const startTask = useApp((state) => state.startTask);
  const resumeTask = useApp((state) => state.resumeTask);
  const stopSession = useApp((state) => state.stopSession);
  const openInTerminal = useApp((state) => state.openInTerminal);
  const session = task.session;
  const finished = task.state === 'done' || task.state === 'canceled';

  return (
    <span className="header-actions">
      {session && !finished && (
        <Tip label="Open an external terminal at this task's worktree">
          <button type="button" className="button small" aria-label="Open external terminal here" onClick={() => void openInTerminal(task.id)}>
            <Terminal size={13} aria-hidden />
            Terminal
          </button>
        </Tip>
      )}
      <ChatButton task={task} claudeMissing={claudeMissing} />
      {session?.running ? (
        <button type="button" className="button small" onClick={() => void stopSession(task.id)}>
          <Pause size={13} aria-hidden />
          Pause agent
        </button>
      ) : session ? (
        <button type="button" className="button small" onClick={() => void resumeTask(task.id)}>
          <RotateCcw size={13} aria-hidden />
          Resume
        </button>
      ) : isStartable(task.state) ? (
        <>
          <Tip label={claudeMissing ? CLAUDE_MISSING : 'Start task'}>
            <span>
              <button type="button" className="button small primary" disabled={claudeMissing} onClick={() => void startTask(task.id, false)}>
                <Play size={13} aria-hidden />
                Start
                {!claudeMissing && <kbd>x</kbd>}
              </button>
            </span>
          </Tip>
          <Tip label={claudeMissing ? CLAUDE_MISSING : 'Schedule for planning (start in plan mode)'}>
            <span>
              <button type="button" className="button small" disabled={claudeMissing} onClick={() => void startTask(task.id, true)}>
                <PlanIcon size={13} aria-hidden />
                Plan
                {!claudeMissing && <kbd>{keyHint('Shift+P')}</kbd>}
              </button>
            </span>
          </Tip>
        </>
      ) : null}
    </span>
  );
}

// The task's key and state.
function Identity({ projectKey }: { projectKey: string }) {
  const task = useTaskFields('number', 'numberPending', 'state');
  return (
    <>
      <TaskKey task={task} projectKey={projectKey} />
      <span className="state-pill">
        <StateIcon state={task.state} />
        {STATE_LABELS[task.state]}
      </span>
    </>
  );
}

export function DetailHeader({ projectKey }: { projectKey: string }) {
  const selectTask = useApp((state) => state.selectTask);
  return (
    <header className="detail-header">
      <Tip label="Back to list">
        <button type="button" className="button ghost small" aria-label="Back to list" onClick={() => selectTask(null)}>
          <ArrowLeft size={14} aria-hidden />
          <kbd>Esc</kbd>
        </button>
      </Tip>
      <ParentCrumb projectKey={projectKey} />
      <Identity projectKey={projectKey} />
      <BranchChip />
      <UsageChip />
      <span className="header-spacer" />
      <SessionControls />
    </header>
  );
}
