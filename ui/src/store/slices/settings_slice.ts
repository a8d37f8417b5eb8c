// The settings, one at a time: the Settings dialog reads and saves each through
// the pair of commands its name stands for.
import type { StateCreator } from 'zustand/vanilla';
import { SETTING_COMMANDS, isSettingValue, settingArgs, type SettingName, type SettingValues } from '../settings';
import type { AppState } from '../state';
import type { SandboxAvailability } from '../types';
import type { StoreKit } from './kit';

export interface SettingsActions {
  // A failed read is undefined and shows nothing; a failed save shows its text in
  // the error banner and answers false.
  readSetting<N extends SettingName>(name: N, projectId: string | null): Promise<SettingValues[N] | undefined>;
  saveSetting<N extends SettingName>(name: N, projectId: string | null, value: SettingValues[N]): Promise<boolean>;
  getSandboxAvailability(): Promise<SandboxAvailability | null>;
}

export type SettingsSlice = SettingsActions;

export const settingsSlice =
  (kit: StoreKit): StateCreator<AppState, [], [], SettingsSlice> =>
  () => ({
    async readSetting(name, projectId) {
      const value = await kit.quietCall(SETTING_COMMANDS[name].get, settingArgs(name, projectId));
      return isSettingValue(name, value) ? value : undefined;
    },

    async saveSetting(name, projectId, value) {
      const { set: cmd, valueKey } = SETTING_COMMANDS[name];
      return (await kit.call(cmd, { ...settingArgs(name, projectId), [valueKey]: value })) !== undefined;
    },

    getSandboxAvailability: async () => (await kit.quietCall<SandboxAvailability>('get_sandbox_availability', {})) ?? null,
  });
