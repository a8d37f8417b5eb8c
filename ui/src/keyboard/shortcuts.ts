// The shortcut table that the help dialog and the key-hint lines show, its
// combinations written as the platform writes them.
import { keyHint } from './key_hints';

export type ShortcutScope = 'Global' | 'List' | 'Board' | 'Detail';

export interface Shortcut {
  keys: string;
  description: string;
  scope: ShortcutScope;
}

export const SHORTCUT_SCOPES: readonly ShortcutScope[] = ['Global', 'List', 'Board', 'Detail'];

export const SHORTCUTS: readonly Shortcut[] = [
  { keys: keyHint('Mod+K'), description: 'Open command palette', scope: 'Global' },
  { keys: '/', description: 'Search tasks by any content', scope: 'Global' },
  { keys: '?', description: 'Show this help', scope: 'Global' },
  { keys: 'c', description: 'Create a task (dialog in detail view)', scope: 'Global' },
  { keys: 'g', description: 'Go to the just-created task (while its toast is shown)', scope: 'Global' },
  { keys: 'a', description: 'Open the agent tool-approval center', scope: 'Global' },
  { keys: 'j / ↓', description: 'Move cursor down', scope: 'List' },
  { keys: 'k / ↑', description: 'Move cursor up', scope: 'List' },
  { keys: 'l / →', description: 'Expand sub-tasks', scope: 'List' },
  { keys: 'h / ←', description: 'Collapse sub-tasks', scope: 'List' },
  { keys: 's', description: 'Change status of task under cursor', scope: 'List' },
  { keys: 'p', description: 'Change priority of task under cursor', scope: 'List' },
  { keys: 'x', description: 'Start task under cursor (Todo/Backlog)', scope: 'List' },
  { keys: 'Enter', description: 'Open task under cursor', scope: 'List' },
  { keys: 'j k / ↓ ↑', description: 'Move cursor within a column', scope: 'Board' },
  { keys: 'h l / ← →', description: 'Move cursor between columns', scope: 'Board' },
  { keys: `${keyHint('Shift+H')} / ${keyHint('Shift+L')}`, description: 'Move task to prev / next column', scope: 'Board' },
  { keys: 's', description: 'Change status of task under cursor', scope: 'Board' },
  { keys: 'p', description: 'Change priority of task under cursor', scope: 'Board' },
  { keys: 'x', description: 'Start task under cursor (Todo/Backlog)', scope: 'Board' },
  { keys: 'Enter', description: 'Open task under cursor', scope: 'Board' },
  { keys: 'e', description: 'Edit title', scope: 'Detail' },
  { keys: 's', description: 'Change status', scope: 'Detail' },
  { keys: 'p', description: 'Change priority', scope: 'Detail' },
  { keys: 'x', description: 'Start task (Todo/Backlog)', scope: 'Detail' },
  { keys: keyHint('Shift+P'), description: 'Schedule for planning — start in plan mode (Todo/Backlog)', scope: 'Detail' },
  { keys: 'Esc', description: 'Back to list', scope: 'Detail' },
];

export function shortcutsOf(scope: ShortcutScope): Shortcut[] {
  return SHORTCUTS.filter((shortcut) => shortcut.scope === scope);
}
