// The bottom panel of a task whose agent session runs: a header naming the
// session's workspace with pop-out and collapse, a draggable top edge, and the
// live terminal. A failing terminal is contained here and can be restarted.
import { ChevronDown, ChevronUp, ExternalLink } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { ErrorBoundary, errorMessage } from '../../components/ErrorBoundary';
import { IconButton } from '../../components/IconButton';
import { Tip } from '../../components/Tip';
import { useDragResize } from '../../components/useDragResize';
import { getAppStore, useApp } from '../../store/app_store';
import { listenForTask } from '../../store/task_events';
import type { Task } from '../../store/types';
import { openTerminalFeed, type FeedBackend } from './terminal_feed';
import { createTerminalSurface } from './xterm_surface';

const MIN_HEIGHT = 200;
const MAX_HEIGHT = 800;

function feedBackend(projectId: string, taskId: string): FeedBackend {
  const store = getAppStore().getState();
  return {
    replay: () => store.sessionOutput(taskId),
    input: (data) => void store.sessionInput(taskId, data),
    resize: ({ rows, cols }) => void store.sessionResize(taskId, rows, cols),
    exited: (reason) => void store.reportSessionExit(projectId, taskId, reason),
    listen: (channel, handler) => listenForTask(channel, taskId, handler),
  };
}

// The emulator in its box, fed for as long as it is shown.
function AgentTerminal({ taskId, projectId }: { taskId: string; projectId: string }) {
  const host = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<unknown>(null);

  useEffect(() => {
    const box = host.current;
    if (!box) return;
    const feed = openTerminalFeed(createTerminalSurface(box), feedBackend(projectId, taskId), setFailure);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => feed.resized());
    observer?.observe(box);
    return () => {
      observer?.disconnect();
      feed.close();
    };
  }, [taskId, projectId]);

  // A failure while writing surfaces here, so that the boundary above shows it.
  if (failure !== null) throw failure;
  return <div className="terminal-host" ref={host} />;
}

function terminalFailure(error: unknown, restart: () => void) {
  return (
    <div className="terminal-failure" role="alert">
      <p>The terminal stopped unexpectedly.</p>
      <p className="muted mono">{errorMessage(error)}</p>
      <button type="button" className="button small" onClick={restart}>
        Restart terminal
      </button>
    </div>
  );
}

export function TerminalPanel({ task }: { task: Task }) {
  const projectId = useApp((state) => state.currentProjectId);
  const collapsed = useApp((state) => state.terminalCollapsed);
  const terminalHeight = useApp((state) => state.terminalHeight);
  const setTerminalHeight = useApp((state) => state.setTerminalHeight);
  const toggleCollapsed = useApp((state) => state.toggleTerminalCollapsed);
  const popoutSession = useApp((state) => state.popoutSession);
  const resize = useDragResize(terminalHeight, { min: MIN_HEIGHT, max: MAX_HEIGHT, sign: -1, axis: 'y' }, setTerminalHeight);
  // Bumped by "Restart terminal": a new key makes a new terminal.
  const [restarts, setRestarts] = useState(0);

  return (
    <section className={`terminal-panel${collapsed ? ' collapsed' : ''}`} aria-label="Agent session" style={collapsed ? undefined : { height: resize.size }}>
      {!collapsed && (
        <Tip label="Drag to resize terminal">
          <div className="resize-handle horizontal" role="separator" aria-orientation="horizontal" aria-label="Resize terminal" onPointerDown={resize.onPointerDown} />
        </Tip>
      )}
      <header className="terminal-header">
        <span className="session-dot" aria-hidden />
        <strong>Agent session</strong>
        <span className="muted mono terminal-workspace" data-selectable>
          {task.session?.workspace}
        </span>
        <span className="header-spacer" />
        <IconButton label="Pop out into an external terminal" onClick={() => void popoutSession(task.id)}>
          <ExternalLink size={14} aria-hidden />
        </IconButton>
        <IconButton label={collapsed ? 'Expand terminal' : 'Collapse terminal'} onClick={toggleCollapsed}>
          {collapsed ? <ChevronUp size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
        </IconButton>
      </header>
      {!collapsed && projectId !== null && (
        <ErrorBoundary key={`${task.id}:${restarts}`} fallback={(error) => terminalFailure(error, () => setRestarts((count) => count + 1))}>
          <AgentTerminal taskId={task.id} projectId={projectId} />
        </ErrorBoundary>
      )}
    </section>
  );
}
