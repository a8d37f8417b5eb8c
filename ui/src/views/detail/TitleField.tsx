// The task's title as an input: leaving it (or Enter) renames the task when the
// trimmed text is new and not empty, else the input shows the title again.
import { useRef, type KeyboardEvent } from 'react';
import { useApp } from '../../store/app_store';
import { useSignal } from '../../store/ui_signals';
import { useTaskFields } from './useTaskFields';
import { useWorkingCopy } from './useWorkingCopy';

export function TitleField() {
  const task = useTaskFields('id', 'title');
  const setTitle = useApp((state) => state.setTitle);
  const [draft, setDraft] = useWorkingCopy(task.title, task.id);
  const input = useRef<HTMLInputElement>(null);
  // Escape puts the title back before the input loses the focus, so leaving sends nothing.
  const reverted = useRef(false);

  useSignal('focus-title', () => {
    input.current?.focus();
    input.current?.select();
  });

  function commit() {
    const title = draft.trim();
    if (!reverted.current && title !== '' && title !== task.title) void setTitle(task.id, title);
    else setDraft(task.title);
    reverted.current = false;
  }

  function handleKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.currentTarget.blur();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      reverted.current = true;
      setDraft(task.title);
      event.currentTarget.blur();
    }
  }

  return (
    <input
      ref={input}
      className="detail-title-input"
      aria-label="Task title"
      placeholder="Task title"
      value={draft}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={handleKey}
    />
  );
}
