// The pieces every Settings section is made of: a section under a heading with
// an icon, a setting loaded when its section is shown (a late answer, after the
// section has gone, is dropped), a text field saved when it is left, and a
// switch row.
import type { LucideIcon } from 'lucide-react';
import { Switch } from 'radix-ui';
import { useEffect, useEffectEvent, useId, useState, type ReactNode } from 'react';
import { blurOnEnter } from '../../components/field_keys';
import { useApp } from '../../store/app_store';
import type { SettingName, SettingValues } from '../../store/settings';

export function SettingsSection({ title, icon: Icon, children }: { title: string; icon: LucideIcon; children: ReactNode }) {
  return (
    <section className="settings-section" aria-label={title}>
      <h3 className="settings-heading">
        <Icon size={14} aria-hidden />
        {title}
      </h3>
      {children}
    </section>
  );
}

// Runs load once for the life of the section (it is created afresh for each opening
// and each project) and hands its answer on while the section is still shown. The
// section passes new load and apply functions at every drawing; the latest are used.
export function useSectionLoad<T>(load: () => Promise<T>, apply: (answer: T) => void): void {
  const loadAnswer = useEffectEvent(load);
  const applyAnswer = useEffectEvent(apply);
  useEffect(() => {
    let shown = true;
    void loadAnswer().then((answer) => shown && applyAnswer(answer));
    return () => {
      shown = false;
    };
  }, []);
}

export function useSetting<N extends SettingName>(name: N, projectId: string | null, initial: SettingValues[N]) {
  const readSetting = useApp((state) => state.readSetting);
  const saveSetting = useApp((state) => state.saveSetting);
  const [value, setValue] = useState<SettingValues[N]>(initial);
  useSectionLoad(
    () => readSetting(name, projectId),
    (answer) => answer !== undefined && setValue(answer),
  );
  const save = (next: SettingValues[N]) => void saveSetting(name, projectId, next);
  return [value, setValue, save] as const;
}

interface SettingTextProps {
  label: string;
  value: string;
  onChange(value: string): void;
  // Receives the trimmed text when the field is left (Enter leaves it too).
  onCommit(value: string): void;
  placeholder?: string;
  mono?: boolean;
  masked?: boolean;
}

export function SettingText({ label, value, onChange, onCommit, placeholder, mono, masked }: SettingTextProps) {
  return (
    <input
      className={mono ? 'text-input mono' : 'text-input'}
      type={masked ? 'password' : 'text'}
      aria-label={label}
      placeholder={placeholder}
      value={value}
      spellCheck={false}
      autoComplete="off"
      onChange={(event) => onChange(event.target.value)}
      onBlur={() => {
        const trimmed = value.trim();
        onChange(trimmed);
        onCommit(trimmed);
      }}
      onKeyDown={blurOnEnter}
    />
  );
}

// A text setting shown trimmed and saved, changed or not, each time it is left.
export function TextSetting({
  name,
  projectId,
  ...field
}: { name: 'anthropicApiKey' | 'agentImage' | 'terminalApp'; projectId: string | null } & Omit<SettingTextProps, 'value' | 'onChange' | 'onCommit'>) {
  const [value, setValue, save] = useSetting(name, projectId, '');
  return <SettingText {...field} value={value} onChange={setValue} onCommit={save} />;
}

export function SwitchRow({
  title,
  detail,
  checked,
  onCheckedChange,
}: {
  title: string;
  detail: string;
  checked: boolean;
  onCheckedChange(checked: boolean): void;
}) {
  const id = useId();
  return (
    <div className="switch-row">
      <label htmlFor={id} className="switch-text">
        <span>{title}</span>
        <span className="field-note">{detail}</span>
      </label>
      <Switch.Root id={id} className="switch" checked={checked} onCheckedChange={onCheckedChange}>
        <Switch.Thumb className="switch-thumb" />
      </Switch.Root>
    </div>
  );
}
