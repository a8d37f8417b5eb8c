// The one global store of the page, made of slices by topic (slices/): projects,
// tasks, the detail, the list and board cursor, review, the agent, tool approvals,
// integrations, settings and the view. Every back-end call goes through an action;
// a failed call shows its text in the error banner (the guarded call, see the kit)
// and the action goes on without a result. Answers that arrive after the project
// or the selection changed, or after a newer load of the same kind, are dropped.
import { useStore } from 'zustand';
import { createStore, type StateCreator, type StoreApi } from 'zustand/vanilla';
import { dropAhead } from '../bridge/reads_ahead';
import { loadSavedView, savedViewText, storeSavedViewText } from './persist';
import { agentSlice } from './slices/agent_slice';
import { approvalsSlice } from './slices/approvals_slice';
import { cursorSlice } from './slices/cursor_slice';
import { detailSlice } from './slices/detail_slice';
import { integrationsSlice } from './slices/integrations_slice';
import { createStoreKit } from './slices/kit';
import { PendingEdits } from './pending_edits';
import { TaskProjects } from './task_projects';
import { projectsSlice } from './slices/projects_slice';
import { reviewSlice } from './slices/review_slice';
import { settingsSlice } from './slices/settings_slice';
import { createTaskEdit } from './slices/task_edit';
import { tasksSlice } from './slices/tasks_slice';
import { resetStartupReads } from './startup_reads';
import { viewSlice } from './slices/view_slice';
import type { AppState, DialogName } from './state';

export type AppStore = StoreApi<AppState> & {
  // The project a task belongs to, as far as the page has seen it.
  projectOfTask(taskId: string): string | undefined;
  // How many of the task's edits were refused and put back (see pending_edits).
  putBacksOf(taskId: string): number;
};

// Every change of the store, whoever makes it, shows the edits still pending on the
// copies of tasks it puts in place.
function showingPendingEdits(pending: PendingEdits, creator: StateCreator<AppState>): StateCreator<AppState> {
  return (set, get, api) => {
    const overlaid: typeof set = (partial, replace) =>
      set(
        (state) => pending.overlay(typeof partial === 'function' ? partial(state) : partial) as AppState,
        replace as false,
      );
    api.setState = overlaid;
    return creator(overlaid, get, api);
  };
}

// A store that starts from the saved view state and, from then on, writes the
// saved values back whenever their JSON text changes (never at start-up).
export function createAppStore(): AppStore {
  const saved = loadSavedView();
  const projectOfTask = new TaskProjects();
  const pending = new PendingEdits();
  const store = createStore<AppState>()(showingPendingEdits(pending, (...api) => {
    const [set, get] = api;
    const kit = createStoreKit(set, get, projectOfTask, pending);
    const applyTaskEdit = createTaskEdit(kit, set, get);
    return {
      ...projectsSlice(kit, saved)(...api),
      ...tasksSlice(kit, applyTaskEdit, saved)(...api),
      ...detailSlice(kit, saved)(...api),
      ...cursorSlice(...api),
      ...reviewSlice(kit, applyTaskEdit)(...api),
      ...agentSlice(kit, applyTaskEdit)(...api),
      ...approvalsSlice(kit)(...api),
      ...integrationsSlice(kit)(...api),
      ...settingsSlice(kit)(...api),
      ...viewSlice(saved)(...api),
    };
  }));
  let savedText = savedViewText(store.getState());
  store.subscribe((state) => {
    const text = savedViewText(state);
    if (text === savedText) return;
    savedText = text;
    storeSavedViewText(text);
  });
  return Object.assign(store, {
    projectOfTask: (taskId: string) => projectOfTask.projectOf(taskId),
    putBacksOf: (taskId: string) => pending.putBacksOf(taskId),
  });
}

let appStore = createAppStore();

export function getAppStore(): AppStore {
  return appStore;
}

// A fresh store read from local storage as at page load, with nothing sent ahead yet (tests).
export function resetAppStore(): AppStore {
  dropAhead();
  resetStartupReads();
  appStore = createAppStore();
  return appStore;
}

export function useApp<T>(selector: (state: AppState) => T): T {
  return useStore(appStore, selector);
}

// One dialog's open flag of the store's `dialogs`, with its setter, for a dialog's open and onOpenChange.
export function useDialogFlag(name: DialogName): [boolean, (open: boolean) => void] {
  const open = useApp((state) => state.dialogs[name] === true);
  const setDialogOpen = useApp((state) => state.setDialogOpen);
  return [open, (next) => setDialogOpen(name, next)];
}
