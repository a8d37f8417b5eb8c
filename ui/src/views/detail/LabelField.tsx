// The task's labels as coloured pills (choosing one removes it) and the panel
// that adds, removes and creates project labels.
import { Check, Plus } from 'lucide-react';
import { Popover } from 'radix-ui';
import { useMemo, useState } from 'react';
import { IconButton } from '../../components/IconButton';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import { labelColors } from '../TaskBits';
import { useTaskFields } from './useTaskFields';

export const LABEL_COLORS = ['#3b82f6', '#8b5cf6', '#ec4899', '#f59e0b', '#10b981', '#06b6d4', '#ef4444', '#6366f1'];
// A task's label that no project label of that name backs.
const UNKNOWN_LABEL_COLOR = '#6b7280';

export function LabelField() {
  const task = useTaskFields('id', 'labels');
  const labels = useApp((state) => state.labels);
  const addLabel = useApp((state) => state.addLabel);
  const removeLabel = useApp((state) => state.removeLabel);
  const createLabel = useApp((state) => state.createLabel);
  const colorOf = useMemo(() => labelColors(labels, UNKNOWN_LABEL_COLOR), [labels]);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [color, setColor] = useState(LABEL_COLORS[0]);

  const close = () => {
    setOpen(false);
    setSearch('');
  };
  const wanted = search.trim();
  const needle = wanted.toLowerCase();
  const listed = labels.filter((label) => label.name.toLowerCase().includes(needle));
  const canCreate = wanted !== '' && !labels.some((label) => label.name.toLowerCase() === needle);

  async function create() {
    const label = await createLabel(wanted, color);
    if (!label) return;
    await addLabel(task.id, label.name);
    close();
  }

  const toggle = (name: string) => void (task.labels.includes(name) ? removeLabel(task.id, name) : addLabel(task.id, name));

  // Enter creates the typed label when none has its name, else adds or removes the
  // one that has it.
  function enter() {
    if (canCreate) {
      void create();
      return;
    }
    const named = labels.find((label) => label.name.toLowerCase() === needle);
    if (!named) return;
    toggle(named.name);
    setSearch('');
  }

  return (
    <div className="label-field">
      {task.labels.map((name) => (
        <Tip key={name} label="Remove label">
          <button
            type="button"
            className="label-chip"
            style={{ background: colorOf(name) }}
            aria-label={`Remove label ${name}`}
            onClick={() => void removeLabel(task.id, name)}
          >
            {name}
          </button>
        </Tip>
      ))}
      <Popover.Root open={open} onOpenChange={(next) => (next ? setOpen(true) : close())}>
        <Popover.Trigger asChild>
          <IconButton label="Add label" tipHidden={open}>
            <Plus size={14} aria-hidden />
          </IconButton>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content className="menu label-panel" aria-label="Labels" sideOffset={4} align="end">
            <input
              autoFocus
              className="text-input small"
              aria-label="Search or create label"
              placeholder="Search or create label..."
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
                event.preventDefault();
                enter();
              }}
            />
            {listed.length > 0 && (
              <ul className="label-options" aria-label="Project labels">
                {listed.map((label) => {
                  const onTask = task.labels.includes(label.name);
                  return (
                    <li key={label.id}>
                      <button
                        type="button"
                        aria-pressed={onTask}
                        className="label-option"
                        onClick={() => toggle(label.name)}
                      >
                        <span className="label-dot" style={{ background: colorOf(label.name) }} aria-hidden />
                        <span className="label-option-name">{label.name}</span>
                        {onTask && <Check size={12} aria-hidden />}
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
            {canCreate && (
              <div className="label-create" role="group" aria-label="Create new label">
                <div className="label-create-title">
                  Create new label
                  <span className="label-chip" style={{ background: color }}>
                    {wanted}
                  </span>
                </div>
                <div className="color-swatches" role="radiogroup" aria-label="Label colour">
                  {LABEL_COLORS.map((swatch) => (
                    <button
                      key={swatch}
                      type="button"
                      role="radio"
                      aria-checked={swatch === color}
                      aria-label={swatch}
                      className={swatch === color ? 'swatch chosen' : 'swatch'}
                      style={{ background: swatch }}
                      onClick={() => setColor(swatch)}
                    />
                  ))}
                </div>
                <button type="button" className="button small primary" onClick={() => void create()}>
                  Create
                </button>
              </div>
            )}
            {listed.length === 0 && !canCreate && <p className="section-note">No labels found</p>}
            <button type="button" className="button small ghost" onClick={close}>
              Close
            </button>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </div>
  );
}
