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

export function isPresetModel(model: string): boolean {
  return MODEL_PRESETS.some((preset) => preset.value === model);
}
