// The settings the Settings dialog reads and saves one by one: the commands that
// read and write each and the argument that carries the value. All but the API
// key belong to a project.

import type { CommandName } from '../bridge';

export interface SettingValues {
  anthropicApiKey: string;
  agentModel: string;
  sandboxEnabled: boolean;
  agentImage: string;
  autoAcceptThreshold: number | null;
  terminalApp: string;
}

export type SettingName = keyof SettingValues;

interface SettingCommands {
  get: CommandName;
  set: CommandName;
  valueKey: string;
  perProject: boolean;
}

export const SETTING_COMMANDS: Record<SettingName, SettingCommands> = {
  anthropicApiKey: { get: 'get_anthropic_api_key', set: 'set_anthropic_api_key', valueKey: 'apiKey', perProject: false },
  agentModel: { get: 'get_agent_model', set: 'set_agent_model', valueKey: 'model', perProject: true },
  sandboxEnabled: { get: 'get_sandbox_enabled', set: 'set_sandbox_enabled', valueKey: 'enabled', perProject: true },
  agentImage: { get: 'get_agent_image_setting', set: 'set_agent_image', valueKey: 'image', perProject: true },
  autoAcceptThreshold: {
    get: 'get_auto_accept_threshold',
    set: 'set_auto_accept_threshold',
    valueKey: 'threshold',
    perProject: true,
  },
  terminalApp: { get: 'get_terminal_app', set: 'set_terminal_app', valueKey: 'app', perProject: true },
};

// The arguments of a setting's read: the project for a project's setting.
export function settingArgs(name: SettingName, projectId: string | null): Record<string, unknown> {
  return SETTING_COMMANDS[name].perProject ? { projectId } : {};
}

// Whether a read answered a value of the setting's kind; anything else counts as
// a failed read, which leaves the section at its initial value.
export function isSettingValue<N extends SettingName>(name: N, value: unknown): value is SettingValues[N] {
  switch (name) {
    case 'sandboxEnabled':
      return typeof value === 'boolean';
    case 'autoAcceptThreshold':
      return value === null || (Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 10);
    default:
      return typeof value === 'string';
  }
}
