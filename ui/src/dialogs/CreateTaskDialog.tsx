// The small dialog that creates a top-level task from the detail view (key "c").
import { useState } from 'react';
import { Modal } from '../components/Modal';
import { useSignal } from '../store/ui_signals';
import { createKey, useCreateFromTitle } from '../views/create_task';
import { keyHint } from '../keyboard/key_hints';

export function CreateTaskDialog() {
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState('');
  const createFromTitle = useCreateFromTitle();
  useSignal('open-create-dialog', () => setOpen(true));

  const create = (schedule: boolean) => {
    if (title.trim() === '') return;
    setOpen(false);
    setTitle('');
    void createFromTitle(title, schedule);
  };
  const empty = title.trim() === '';
  return (
    <Modal open={open} onOpenChange={setOpen} title="Create Task" className="create-task-dialog">
      <input
        autoFocus
        className="text-input"
        aria-label="Task title"
        placeholder="Task title"
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        onKeyDown={(event) => createKey(event, create)}
      />
      <div className="modal-buttons">
        <button type="button" className="button ghost" onClick={() => setOpen(false)}>
          Cancel
        </button>
        <button type="button" className="button" disabled={empty} onClick={() => create(false)}>
          Create <kbd>{keyHint('Enter')}</kbd>
        </button>
        <button type="button" className="button primary" disabled={empty} onClick={() => create(true)}>
          Schedule <kbd>{keyHint('Shift+Enter')}</kbd>
        </button>
      </div>
    </Modal>
  );
}
