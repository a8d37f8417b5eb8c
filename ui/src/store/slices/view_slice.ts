// How the page shows the open project: the filters and the sort, list or board,
// the sizes of the panels, the open dialogs, and the error banner.
import type { StateCreator } from 'zustand/vanilla';
import type { SavedView } from '../persist';
import type { AppState } from '../state';
import type { Filters, SortBy, TaskState, ViewMode } from '../types';

// Dialogs whose open flag the keyboard handler must see. The approval centre and
// the two pickers have fields of their own.
export type DialogName = 'newProject' | 'help' | 'palette' | 'search' | 'settings' | 'linearImport' | 'githubImport';

// The saved part of the view comes back at the next page load (see persist).
type SavedViewPart =
  | 'viewMode'
  | 'filters'
  | 'terminalCollapsed'
  | 'reviewCollapsed'
  | 'terminalHeight'
  | 'reviewHeight'
  | 'sidebarWidth'
  | 'propertiesWidth';

export interface ViewFields extends Pick<SavedView, SavedViewPart> {
  dialogs: Partial<Record<DialogName, boolean>>;
  // The message in the error banner.
  error: string | null;
}

export interface ViewActions {
  toggleFilterState(state: TaskState): void;
  clearFilterStates(): void;
  toggleFilterLabel(name: string): void;
  clearFilterLabels(): void;
  setCodeArea(path: string | null): void;
  setInitiativeFilter(initiative: string | null): void;
  clearAllFilters(): void;
  setSortBy(sortBy: SortBy): void;
  setViewMode(viewMode: ViewMode): void;
  toggleTerminalCollapsed(): void;
  toggleReviewCollapsed(): void;
  setTerminalHeight(px: number): void;
  setReviewHeight(px: number): void;
  setSidebarWidth(px: number): void;
  setPropertiesWidth(px: number): void;
  setDialogOpen(name: DialogName, open: boolean): void;
  clearError(): void;
}

export type ViewSlice = ViewFields & ViewActions;

const toggled = <T>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

export const viewSlice =
  (saved: SavedView): StateCreator<AppState, [], [], ViewSlice> =>
  (set, get) => {
    // A change of the filters also clears the cursor; a change of the sort alone does not.
    function updateFilters(change: Partial<Filters>, clearCursor = true): void {
      set((state) => ({ filters: { ...state.filters, ...change }, ...(clearCursor ? { cursorTaskId: null } : {}) }));
    }

    return {
      viewMode: saved.viewMode,
      filters: saved.filters,
      terminalCollapsed: saved.terminalCollapsed,
      reviewCollapsed: saved.reviewCollapsed,
      terminalHeight: saved.terminalHeight,
      reviewHeight: saved.reviewHeight,
      sidebarWidth: saved.sidebarWidth,
      propertiesWidth: saved.propertiesWidth,
      dialogs: {},
      error: null,

      toggleFilterState: (state) => updateFilters({ states: toggled(get().filters.states, state) }),
      clearFilterStates: () => updateFilters({ states: [] }),
      toggleFilterLabel: (name) => updateFilters({ labels: toggled(get().filters.labels, name) }),
      clearFilterLabels: () => updateFilters({ labels: [] }),
      setCodeArea: (path) => updateFilters({ codeArea: path }),
      setInitiativeFilter: (initiative) => updateFilters({ initiative }),
      clearAllFilters: () => updateFilters({ states: [], labels: [], codeArea: null, initiative: null }),
      setSortBy: (sortBy) => updateFilters({ sortBy }, false),
      setViewMode: (viewMode) => set({ viewMode }),
      toggleTerminalCollapsed: () => set((state) => ({ terminalCollapsed: !state.terminalCollapsed })),
      toggleReviewCollapsed: () => set((state) => ({ reviewCollapsed: !state.reviewCollapsed })),
      setTerminalHeight: (px) => set({ terminalHeight: px }),
      setReviewHeight: (px) => set({ reviewHeight: px }),
      setSidebarWidth: (px) => set({ sidebarWidth: px }),
      setPropertiesWidth: (px) => set({ propertiesWidth: px }),
      setDialogOpen: (name, open) => set((state) => ({ dialogs: { ...state.dialogs, [name]: open } })),
      clearError: () => set({ error: null }),
    };
  };
