// The open project's agent settings: the model, sandboxing, auto-accept by
// safety rating and the preferred terminal. Each is saved on its own as soon as
// it is committed.
import { Bot, Gauge, Shield, SquareTerminal } from 'lucide-react';
import { Slider } from 'radix-ui';
import { useRef, useState } from 'react';
import { ChoiceSelect } from '../../components/ChoiceSelect';
import { useApp } from '../../store/app_store';
import { CUSTOM_MODEL, CUSTOM_MODEL_VALUE as CUSTOM, DEFAULT_MODEL_VALUE as DEFAULT_MODEL, isPresetModel, modelChoices } from '../../store/models';
import type { SandboxAvailability } from '../../store/types';
import { SettingText, SettingsSection, SwitchRow, TextSetting, useSectionLoad, useSetting } from './SettingField';

const MODEL_CHOICES = modelChoices('Default', "Use Claude's default model");

export function AgentModelSection({ projectId }: { projectId: string }) {
  const readSetting = useApp((state) => state.readSetting);
  const saveSetting = useApp((state) => state.saveSetting);
  const [stored, setStored] = useState('');
  const [custom, setCustom] = useState('');
  const [customMode, setCustomMode] = useState(false);

  useSectionLoad(
    () => readSetting('agentModel', projectId),
    (model) => {
      if (model === undefined) return;
      const isCustom = model !== '' && !isPresetModel(model);
      setStored(model);
      setCustom(isCustom ? model : '');
      setCustomMode(isCustom);
    },
  );

  const store = (model: string) => {
    setStored(model);
    void saveSetting('agentModel', projectId, model);
  };

  function choose(value: string) {
    if (value === CUSTOM) {
      setCustomMode(true);
      return;
    }
    setCustomMode(false);
    setCustom('');
    store(value === DEFAULT_MODEL ? '' : value);
  }

  function commitCustom(model: string) {
    // An empty id means no model, and the select shows "Default" again.
    if (model === '') setCustomMode(false);
    store(model);
  }

  const selected = customMode ? CUSTOM : stored === '' ? DEFAULT_MODEL : stored;
  return (
    <SettingsSection title="Agent model" icon={Bot}>
      <p className="field-note">The Claude model used by Agent Sessions and AI Review on this project.</p>
      <ChoiceSelect label="Agent model" value={selected} choices={MODEL_CHOICES} onChoose={choose} placeholder="Default" />
      {customMode && (
        <SettingText label="Custom model id" mono placeholder={CUSTOM_MODEL.placeholder} value={custom} onChange={setCustom} onCommit={commitCustom} />
      )}
    </SettingsSection>
  );
}

// Shown in the image field until the recommended image is known.
const SAMPLE_IMAGE = 'registry.example.com/corvanite/agent:latest';

export function SandboxSection({ projectId }: { projectId: string }) {
  const readSetting = useApp((state) => state.readSetting);
  const saveSetting = useApp((state) => state.saveSetting);
  const getSandboxAvailability = useApp((state) => state.getSandboxAvailability);
  const [enabled, setEnabled] = useState(false);
  const [image, setImage] = useState('');
  const [availability, setAvailability] = useState<SandboxAvailability | null>(null);

  // The three answers arrive together.
  useSectionLoad(
    () => Promise.all([readSetting('sandboxEnabled', projectId), readSetting('agentImage', projectId), getSandboxAvailability()]),
    ([storedEnabled, storedImage, found]) => {
      if (storedEnabled !== undefined) setEnabled(storedEnabled);
      if (storedImage !== undefined) setImage(storedImage);
      setAvailability(found);
    },
  );

  const saveImage = (next: string) => {
    setImage(next);
    void saveSetting('agentImage', projectId, next);
  };
  const hasRuntime = Boolean(availability?.sandboxRuntime);
  const hasContainer = Boolean(availability?.container);
  const defaultImage = availability?.defaultImage ?? '';

  return (
    <SettingsSection title="Agent sandboxing" icon={Shield}>
      <p className="field-note">
        Run this project's Agent Sessions inside Linux-native isolation. Uses a <code>container</code> tool when an image is
        set and one is available, otherwise <code>sandbox-runtime</code> (bubblewrap). Sandboxed sessions skip permission
        prompts within their boundary.
      </p>
      <SwitchRow
        title="Enable sandboxing"
        detail="Isolate Agent Sessions for this project"
        checked={enabled}
        onCheckedChange={(next) => {
          setEnabled(next);
          void saveSetting('sandboxEnabled', projectId, next);
        }}
      />
      {enabled && (
        <>
          <span className="field-label">Linux agent image (optional)</span>
          <SettingText
            label="Linux agent image (optional)"
            mono
            placeholder={defaultImage || SAMPLE_IMAGE}
            value={image}
            onChange={setImage}
            onCommit={saveImage}
          />
          <p className="field-note">
            Set an OCI image to run sessions in a <code>container</code> (kernel-level isolation) where a container tool is
            available. Leave blank to use <code>sandbox-runtime</code>.
          </p>
          {defaultImage !== '' && image.trim() === '' && (
            <div className="settings-inline">
              <button type="button" className="button small" onClick={() => saveImage(defaultImage)}>
                Use recommended image
              </button>
              <span className="field-note">Bundles bun, node, and cargo/rustc.</span>
            </div>
          )}
          {availability && !hasRuntime && !hasContainer ? (
            <p className="settings-warning destructive" role="alert">
              No sandbox runtime found on this machine (neither <code>npx</code> nor <code>container</code>). Sessions will
              run unsandboxed.
            </p>
          ) : availability && image.trim() !== '' && !hasContainer ? (
            <p className="settings-warning amber" role="alert">
              No <code>container</code> tool is available on this machine. Sessions will fall back to{' '}
              <code>sandbox-runtime</code>.
            </p>
          ) : null}
        </>
      )}
    </SettingsSection>
  );
}

export function AutoAcceptSection({ projectId }: { projectId: string }) {
  const [threshold, setThreshold, save] = useSetting('autoAcceptThreshold', projectId, null);
  // The value shown while the slider moves; saved when it is let go.
  const shown = useRef(threshold);
  shown.current = threshold;
  const commit = () => save(shown.current);

  return (
    <SettingsSection title="Auto-accept by safety rating" icon={Gauge}>
      <p className="field-note">
        Let Corvanite auto-allow tool calls Claude rates as safe, skipping the approval dialog. Each pending call gets a 0–10
        safety rating; calls at or above your threshold run without prompting. Needs an Anthropic API key.
      </p>
      <SwitchRow
        title="Enable auto-accept"
        detail="Skip the prompt for calls rated safe enough"
        checked={threshold !== null}
        onCheckedChange={(on) => {
          const next = on ? 9 : null;
          setThreshold(next);
          save(next);
        }}
      />
      {threshold !== null && (
        <>
          <div className="slider-label">
            <span className="field-label">Minimum safety rating</span>
            <span>{threshold} / 10</span>
          </div>
          <Slider.Root
            className="slider"
            min={0}
            max={10}
            step={1}
            value={[threshold]}
            onValueChange={([value]) => setThreshold(value)}
            onPointerUp={commit}
            onKeyUp={commit}
            aria-label="Minimum safety rating"
          >
            <Slider.Track className="slider-track">
              <Slider.Range className="slider-range" />
            </Slider.Track>
            <Slider.Thumb className="slider-thumb" aria-label="Minimum safety rating" />
          </Slider.Root>
          <p className="field-note">
            Higher is stricter. <strong>10</strong> auto-accepts only calls deemed completely safe; lower values also accept
            riskier calls. Calls below the threshold (or with no rating) still prompt.
          </p>
        </>
      )}
    </SettingsSection>
  );
}

export function TerminalSection({ projectId }: { projectId: string }) {
  return (
    <SettingsSection title="Preferred terminal" icon={SquareTerminal}>
      <p className="field-note">The terminal command opened at a task's worktree. Leave blank to auto-detect a common emulator.</p>
      <TextSetting name="terminalApp" projectId={projectId} label="Preferred terminal" placeholder="Default terminal" />
    </SettingsSection>
  );
}
