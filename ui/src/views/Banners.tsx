// What lies over the frame: the banner about a missing agent command, the error
// banner with the last failure's text, and the "Task created" toast.
import { Check, Copy, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Tip } from '../components/Tip';
import { useCopyFeedback } from '../components/useCopyFeedback';
import { useApp } from '../store/app_store';

const TOAST_MS = 6000;

export function EnvironmentBanner() {
  const claudeMissing = useApp((state) => state.env !== null && !state.env.claudeFound);
  const [dismissed, setDismissed] = useState(false);
  if (!claudeMissing || dismissed) return null;
  return (
    <div className="env-banner" role="note">
      <span>
        The <code>claude</code> CLI wasn't found. Install Claude Code and ensure it's on your PATH (or in{' '}
        <code>~/.local/bin</code>) — agent sessions can't start without it.
      </span>
      <button type="button" className="icon-button" aria-label="Dismiss" onClick={() => setDismissed(true)}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

export function ErrorBanner() {
  const error = useApp((state) => state.error);
  const clearError = useApp((state) => state.clearError);
  const { copied, copy } = useCopyFeedback('Failed to copy to clipboard:');

  if (error === null) return null;
  return (
    <div className="error-banner" role="alert" aria-label="Error">
      <span className="error-message" data-selectable>
        {error}
      </span>
      <Tip label={copied ? 'Copied!' : 'Copy to clipboard'} shown={copied}>
        <button type="button" className="icon-button" aria-label={copied ? 'Copied!' : 'Copy to clipboard'} onClick={() => void copy(error)}>
          {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
        </button>
      </Tip>
      <button type="button" className="icon-button" aria-label="Close" onClick={clearError}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

export function TaskCreatedToast() {
  const toast = useApp((state) => state.taskToast);
  const clearTaskToast = useApp((state) => state.clearTaskToast);
  const selectTask = useApp((state) => state.selectTask);

  // Each new toast gets its full time.
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(clearTaskToast, TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast, clearTaskToast]);

  if (!toast) return null;
  return (
    <div className="task-toast" role="status" aria-label="Task created">
      <div className="toast-heading">
        <span>Task created</span>
        <button type="button" className="button ghost small" onClick={clearTaskToast}>
          Dismiss
        </button>
      </div>
      <Tip label="Open the new task">
        <button
          type="button"
          className="toast-open"
          onClick={() => {
            clearTaskToast();
            selectTask(toast.taskId);
          }}
        >
          <span className="task-key">{toast.identifier}</span>
          <span className="toast-title">{toast.title}</span>
          <kbd>g</kbd>
        </button>
      </Tip>
    </div>
  );
}
