// The agent models the page offers by alias, in the task detail and in Settings.

export interface ModelPreset {
  value: string;
  label: string;
  description: string;
}

export const MODEL_PRESETS: readonly ModelPreset[] = [
  { value: 'haiku', label: 'Haiku 4.5', description: 'Fastest, lowest cost' },
  { value: 'sonnet', label: 'Sonnet 4.6', description: 'Balanced speed and capability' },
  { value: 'opus', label: 'Opus 4.8', description: 'Most capable, highest cost' },
];

export const CUSTOM_MODEL = { label: 'Custom…', description: 'Pin a specific model id', placeholder: 'claude-opus-4-8' };

// The model selects' own values for "no model of its own" and "a typed model id";
// they are never sent.
export const DEFAULT_MODEL_VALUE = '__default__';
export const CUSTOM_MODEL_VALUE = '__custom__';

// The choices of a model select: the default (named as its place calls it), the
// presets, and a custom model id.
export function modelChoices(defaultLabel: string, defaultDescription: string) {
  return [
    { value: DEFAULT_MODEL_VALUE, label: defaultLabel, description: defaultDescription },
    ...MODEL_PRESETS,
    { value: CUSTOM_MODEL_VALUE, label: CUSTOM_MODEL.label, description: CUSTOM_MODEL.description },
  ];
}

export function isPresetModel(model: string): boolean {
  return MODEL_PRESETS.some((preset) => preset.value === model);
}
