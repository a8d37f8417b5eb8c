// The properties panel at the right of the detail: parent, status, priority,
// model, assignee, initiative, labels, usage and tool calls. Its left edge
// resizes it.
import { useState } from 'react';
import { ChoiceSelect } from '../../components/ChoiceSelect';
import { PRIORITY_CHOICES, STATE_CHOICES } from '../../components/choices';
import { blurOnEnter } from '../../components/field_keys';
import { StateIcon } from '../../components/icons';
import { Tip } from '../../components/Tip';
import { useDragResize } from '../../components/useDragResize';
import { getAppStore, useApp } from '../../store/app_store';
import { formatCost, formatTokens, taskKey } from '../../store/format';
import { CUSTOM_MODEL, CUSTOM_MODEL_VALUE as CUSTOM, DEFAULT_MODEL_VALUE as DEFAULT_MODEL, isPresetModel, modelChoices } from '../../store/models';
import type { AppState } from '../../store/state';
import { useSignal } from '../../store/ui_signals';
import type { Priority, TaskState } from '../../store/types';
import { usageTokens } from './DetailHeader';
import { LabelField } from './LabelField';
import { useTaskFields } from './useTaskFields';
import { useWorkingCopy } from './useWorkingCopy';

export const PROPERTIES_MIN_PX = 180;
export const PROPERTIES_MAX_PX = 480;

const MODEL_CHOICES = modelChoices('Project default', "Use the project's agent model");

// The two selects a key opens (see the detail's keys).
const KEYED_PROPERTIES = [
  {
    title: 'Status',
    signal: 'open-status',
    keyHint: 's',
    tooltip: 'Change status',
    choices: STATE_CHOICES,
    field: 'state',
    choose: (state: AppState, taskId: string, value: string) => state.changeState(taskId, value as TaskState),
  },
  {
    title: 'Priority',
    signal: 'open-priority',
    keyHint: 'p',
    tooltip: 'Change priority',
    choices: PRIORITY_CHOICES,
    field: 'priority',
    choose: (state: AppState, taskId: string, value: string) => state.setPriority(taskId, value as Priority),
  },
] as const;

// The free-text properties: the trimmed text, or null to clear.
const TEXT_PROPERTIES = [
  { title: 'Assignee', placeholder: 'Unassigned', field: 'assignee', save: (state: AppState) => state.setAssignee },
  { title: 'Initiative', placeholder: 'None', field: 'initiative', save: (state: AppState) => state.setInitiative },
] as const;

const isCustomModel = (model: string | null) => model !== null && !isPresetModel(model);

function Property({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="property" aria-label={title}>
      <h3 className="property-heading">{title}</h3>
      {children}
    </section>
  );
}

// A select that the detail's key opens through its signal.
function KeyedSelect(props: Omit<Parameters<typeof ChoiceSelect>[0], 'open' | 'onOpenChange'> & { signal: 'open-status' | 'open-priority'; keyHint: string; tooltip: string }) {
  const { signal, keyHint, tooltip, ...select } = props;
  const [open, setOpen] = useState(false);
  useSignal(signal, () => setOpen(true));
  return (
    <Tip label={tooltip} side="left" hidden={open}>
      <span className="keyed-select">
        <ChoiceSelect {...select} open={open} onOpenChange={setOpen} hint={<kbd>{keyHint}</kbd>} />
      </span>
    </Tip>
  );
}

// A text property saved when the field is left: the trimmed text, or null when empty.
function OptionalTextField({
  label,
  value,
  taskId,
  placeholder,
  onSave,
}: {
  label: string;
  value: string | null;
  taskId: string;
  placeholder: string;
  onSave(value: string | null): void;
}) {
  const [draft, setDraft] = useWorkingCopy(value ?? '', taskId);
  const commit = () => {
    const next = draft.trim() === '' ? null : draft.trim();
    if (next !== value) onSave(next);
  };
  return (
    <input
      className="text-input small"
      aria-label={label}
      placeholder={placeholder}
      value={draft}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={blurOnEnter}
    />
  );
}

function ModelField() {
  const task = useTaskFields('id', 'model');
  const setTaskModel = useApp((state) => state.setTaskModel);
  const [customShown, setCustomShown] = useWorkingCopy(isCustomModel(task.model), task.id);
  const [customId, setCustomId] = useWorkingCopy(isCustomModel(task.model) ? task.model! : '', task.id);
  const selected = customShown ? CUSTOM : (task.model ?? DEFAULT_MODEL);

  const send = (model: string | null) => model !== task.model && void setTaskModel(task.id, model);

  function choose(value: string) {
    if (value === CUSTOM) {
      setCustomShown(true);
      return;
    }
    setCustomShown(false);
    send(value === DEFAULT_MODEL ? null : value);
  }

  function commitCustom() {
    const id = customId.trim();
    if (id === '') setCustomShown(false);
    send(id === '' ? null : id);
  }

  return (
    <>
      <ChoiceSelect label="Model" value={selected} choices={MODEL_CHOICES} onChoose={choose} placeholder="Project default" />
      {customShown && (
        <input
          className="text-input small mono"
          aria-label="Custom model id"
          placeholder={CUSTOM_MODEL.placeholder}
          value={customId}
          onChange={(event) => setCustomId(event.target.value)}
          onBlur={commitCustom}
          onKeyDown={blurOnEnter}
        />
      )}
    </>
  );
}

function UsageProperty() {
  const taskId = useTaskFields('id').id;
  const usage = useApp((state) => state.taskUsage[taskId]);
  if (!usage || usageTokens(usage) === 0) return null;
  const rows: [string, number][] = [
    ['Input', usage.inputTokens],
    ['Output', usage.outputTokens],
    ['Cache write', usage.cacheCreationTokens],
    ['Cache read', usage.cacheReadTokens],
  ];
  return (
    <Property title="Usage">
      <dl className="property-table">
        {rows.map(([name, count]) => (
          <div key={name}>
            <dt>{name}</dt>
            <dd>{formatTokens(count)}</dd>
          </div>
        ))}
        {usage.byModel.length > 1 &&
          usage.byModel.map((model) => (
            <div key={model.model}>
              <dt className="mono">{model.model}</dt>
              <dd>{formatCost(model.costUsd)}</dd>
            </div>
          ))}
        <div>
          <dt>
            <Tip label="Estimated from published per-model rates">
              <span>Est. cost</span>
            </Tip>
          </dt>
          <dd>{formatCost(usage.totalCostUsd)}</dd>
        </div>
      </dl>
    </Property>
  );
}

function ToolCallProperty() {
  const { autoAccepted, userAccepted, denied } = useTaskFields('toolCallStats').toolCallStats;
  const total = autoAccepted + userAccepted + denied;
  if (total === 0) return null;
  const tone = (count: number, colour: string) => (count > 0 ? colour : 'muted');
  return (
    <Property title="Tool calls">
      <dl className="property-table">
        <div>
          <dt>Auto-accepted</dt>
          <dd className="muted">{autoAccepted}</dd>
        </div>
        <div>
          <dt>Approved</dt>
          <dd className={tone(userAccepted, 'tone-text-green')}>{userAccepted}</dd>
        </div>
        <div>
          <dt>Denied</dt>
          <dd className={tone(denied, 'tone-text-red')}>{denied}</dd>
        </div>
        <div>
          <dt>Total</dt>
          <dd>{total}</dd>
        </div>
      </dl>
    </Property>
  );
}

// Status or priority, and the select its key opens.
function KeyedProperty({ property }: { property: (typeof KEYED_PROPERTIES)[number] }) {
  const { title, signal, keyHint, tooltip, choices, field, choose } = property;
  const task = useTaskFields('id', field);
  return (
    <Property title={title}>
      <KeyedSelect
        label={title}
        signal={signal}
        keyHint={keyHint}
        tooltip={tooltip}
        value={task[field]}
        choices={choices}
        onChoose={(value) => void choose(getAppStore().getState(), task.id, value)}
      />
    </Property>
  );
}

// Assignee or initiative.
function TextProperty({ property }: { property: (typeof TEXT_PROPERTIES)[number] }) {
  const { title, placeholder, field, save } = property;
  const task = useTaskFields('id', field);
  return (
    <Property title={title}>
      <OptionalTextField
        label={title}
        value={task[field]}
        taskId={task.id}
        placeholder={placeholder}
        onSave={(value) => void save(getAppStore().getState())(task.id, value)}
      />
    </Property>
  );
}

export function PropertiesPanel({ projectKey }: { projectKey: string }) {
  const width = useApp((state) => state.propertiesWidth);
  const setPropertiesWidth = useApp((state) => state.setPropertiesWidth);
  const parent = useApp((state) => state.detailParent);
  const selectTask = useApp((state) => state.selectTask);
  const resize = useDragResize(width, { min: PROPERTIES_MIN_PX, max: PROPERTIES_MAX_PX, sign: -1 }, setPropertiesWidth);

  return (
    <aside className="properties-panel" aria-label="Properties" style={{ width: resize.size }}>
      <Tip label="Drag to resize properties panel" side="left">
        <div
          className="resize-handle vertical left"
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize properties panel"
          onPointerDown={resize.onPointerDown}
        />
      </Tip>
      {parent && (
        <Property title="Parent">
          <button type="button" className="subtask-row" onClick={() => selectTask(parent.id)}>
            <StateIcon state={parent.state} />
            <span className="task-key">{taskKey(projectKey, parent)}</span>
            <span className="task-title">{parent.title}</span>
          </button>
        </Property>
      )}
      {KEYED_PROPERTIES.map((property) => (
        <KeyedProperty key={property.title} property={property} />
      ))}
      <Property title="Model">
        <ModelField />
      </Property>
      {TEXT_PROPERTIES.map((property) => (
        <TextProperty key={property.title} property={property} />
      ))}
      <Property title="Labels">
        <LabelField />
      </Property>
      <UsageProperty />
      <ToolCallProperty />
    </aside>
  );
}
