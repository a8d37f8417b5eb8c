// The settings, one at a time: the Settings dialog reads and saves each through
// the pair of commands its name stands for.
import type { StateCreator } from 'zustand/vanilla';
import type { ArgsOf } from '../../bridge';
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
      const cmd = SETTING_COMMANDS[name].get;
      // The arguments are made per setting at run time (settingArgs), not checked here.
      const value = await kit.quietCall(cmd, ...([settingArgs(name, projectId)] as unknown as ArgsOf<typeof cmd>));
      return isSettingValue(name, value) ? value : undefined;
    },

    async saveSetting(name, projectId, value) {
      const { set: cmd, valueKey } = SETTING_COMMANDS[name];
      const args = { ...settingArgs(name, projectId), [valueKey]: value };
      return (await kit.call(cmd, ...([args] as unknown as ArgsOf<typeof cmd>))) !== undefined;
    },

    getSandboxAvailability: async () => (await kit.quietCall('get_sandbox_availability', {})) ?? null,
  });
