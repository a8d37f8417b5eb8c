import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import '../test/setup';
import type { Priority, TaskState } from '../store/types';
import { PriorityIcon, StateIcon } from './icons';

// The theme's colours, as the page's style sheet sets them.
const THEME = { '--muted': '#a1a1aa', '--orange': '#fb923c', '--red': '#ef4444', '--amber': '#f59e0b', '--blue': '#3b82f6', '--emerald': '#10b981' };
for (const [name, value] of Object.entries(THEME)) document.documentElement.style.setProperty(name, value);

// The SVG drawn by an icon's background image.
function drawing(element: HTMLElement): string {
  const url = /^url\("data:image\/svg\+xml;base64,(.*)"\)$/.exec(element.style.backgroundImage);
  expect(url).not.toBeNull();
  return atob(url![1]);
}

describe('priority icons', () => {
  it.each<[Priority, string, string]>([
    ['none', 'No priority', THEME['--muted']],
    ['medium', 'Medium', THEME['--muted']],
    ['high', 'High', THEME['--orange']],
    ['urgent', 'Urgent', THEME['--red']],
  ])('%s reads "%s" and is drawn in %s', (priority, label, color) => {
    render(<PriorityIcon priority={priority} size={14} />);
    const icon = screen.getByRole('img', { name: label });
    expect(icon.style.width).toBe('14px');
    const svg = drawing(icon);
    expect(svg).toContain(`stroke="${color}"`);
    expect(svg).toMatch(/<(path|line|circle|polygon|rect)\b/);
  });
});

describe('state icons', () => {
  it.each<[TaskState, string, string]>([
    ['todo', 'Todo', THEME['--muted']],
    ['in_progress', 'In Progress', THEME['--amber']],
    ['in_review', 'In Review', THEME['--blue']],
    ['needs_attention', 'Needs Attention', THEME['--red']],
    ['done', 'Done', THEME['--emerald']],
  ])('%s reads "%s" and is drawn in %s', (state, label, color) => {
    render(<StateIcon state={state} size={12} />);
    const icon = screen.getByRole('img', { name: label });
    expect(icon.style.width).toBe('12px');
    expect(drawing(icon)).toContain(`stroke="${color}"`);
  });
});
