import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import type { RepoFile } from '../store/types';
import { fakeBackend, makeProject, settle, type FakeBackend } from '../test/fixtures';
import { applyPick, detectCompletion, matchingFiles, placePopup } from './mention';
import { MentionEditor } from './MentionEditor';

describe('completion detection', () => {
  it.each([
    ['@', 1, { kind: 'file', start: 0, query: '' }],
    ['see @src/ma', 11, { kind: 'file', start: 4, query: 'src/ma' }],
    ['see @src/ma and', 15, null],
    ['see @src/ma ', 12, null],
    ['mail me@host', 12, { kind: 'file', start: 7, query: 'host' }],
    ['/rev', 4, { kind: 'skill', start: 0, query: 'rev' }],
    ['first line\n/rev', 15, { kind: 'skill', start: 11, query: 'rev' }],
    ['run /review now', 11, { kind: 'skill', start: 4, query: 'review' }],
    ['path a/b', 8, null],
    ['/review done', 12, null],
    ['@a b /x', 7, { kind: 'skill', start: 5, query: 'x' }],
    ['text before the caret only @abc', 28, { kind: 'file', start: 27, query: '' }],
  ] as const)('%j with the caret at %i', (text, caret, expected) => {
    expect(detectCompletion(text, caret)).toEqual(expected);
  });

  it('offers at most eight files, in list order, matched on repository and path ignoring case', () => {
    const files = Array.from({ length: 10 }, (_, index) => ({ repo: 'web', path: `src/Main${index}.ts` }));
    const offered = matchingFiles([{ repo: 'api', path: 'lib/x.ts' }, ...files], 'WEB/SRC/ma');
    expect(offered.map((file) => file.path)).toEqual(files.slice(0, 8).map((file) => file.path));
  });

  it('replaces the trigger and query with the reference and a blank', () => {
    const text = 'see @sr and more';
    expect(applyPick(text, { kind: 'file', start: 4, query: 'sr' }, '@web/src/a.ts')).toEqual({
      text: 'see @web/src/a.ts  and more',
      caret: 18,
    });
  });

  it.each([
    ['below when there is room', { top: 100, bottom: 140, left: 10, width: 300 }, 800, { top: 144, bottom: null, maxHeight: 256 }],
    ['above when below is short and above is larger', { top: 600, bottom: 680, left: 0, width: 200 }, 800, { top: null, bottom: 204, maxHeight: 256 }],
    ['below with at least 80 pixels', { top: 20, bottom: 760, left: 0, width: 200 }, 800, { top: 764, bottom: null, maxHeight: 80 }],
  ])('places the popup %s', (_case, field, viewport, expected) => {
    expect(placePopup(field, viewport)).toMatchObject(expected);
  });
});

function Editor({ onKeyDown, onFilePicked }: { onKeyDown?(): void; onFilePicked?(file: RepoFile): void }) {
  const [text, setText] = useState('');
  return (
    <MentionEditor
      label="Comment"
      value={text}
      onChange={setText}
      onFilePicked={onFilePicked}
      onKeyDown={(event) => event.key === 'Enter' && onKeyDown?.()}
    />
  );
}

describe('mention editor', () => {
  let backend: FakeBackend;
  const files = [
    { repo: 'web', path: 'src/main.ts' },
    { repo: 'web', path: 'src/map.ts' },
    { repo: 'api', path: 'README.md' },
  ];

  beforeEach(() => {
    backend = fakeBackend();
    backend.transport.handle('list_repo_files', () => files);
    backend.transport.handle('list_skills', () => [{ name: 'review', description: 'Review the diff' }]);
    getAppStore().setState({ projects: [makeProject()], currentProjectId: 'p1' });
  });

  const area = () => screen.getByRole('textbox', { name: 'Comment' }) as HTMLTextAreaElement;
  const options = () => screen.queryAllByRole('option').map((option) => option.textContent);

  it('offers matching files after "@", picks with Enter without passing it on, and reports the file', async () => {
    const sent = vi.fn();
    const picked = vi.fn();
    render(<Editor onKeyDown={sent} onFilePicked={picked} />);
    const user = userEvent.setup();
    await user.type(area(), 'see @src/ma');
    await act(() => settle());
    expect(options()).toEqual(['websrc/main.ts', 'websrc/map.ts']);
    await user.keyboard('{ArrowDown}{Enter}');
    expect(area().value).toBe('see @web/src/map.ts ');
    expect(area().selectionStart).toBe(area().value.length);
    expect(document.activeElement).toBe(area());
    expect(picked).toHaveBeenCalledWith({ repo: 'web', path: 'src/map.ts' });
    expect(sent).not.toHaveBeenCalled();
    await user.keyboard('{Enter}');
    expect(sent).toHaveBeenCalledTimes(1);
    expect(backend.callsOf('list_repo_files')).toEqual([{ projectId: 'p1' }]);
  });

  it('ends the completion at a blank and offers skills only after a "/" that starts a word', async () => {
    render(<Editor />);
    const user = userEvent.setup();
    await user.type(area(), '@src ');
    await act(() => settle());
    expect(options()).toEqual([]);
    await user.type(area(), 'a/re');
    expect(options()).toEqual([]);
    await user.type(area(), ' /re');
    await act(() => settle());
    expect(options()).toEqual(['/reviewReview the diff']);
    await user.keyboard('{Tab}');
    expect(area().value).toBe('@src a/re /review ');
  });

  it('shows no popup without repositories and keeps the text as typed', async () => {
    backend.transport.handle('list_repo_files', () => []);
    render(<Editor />);
    const user = userEvent.setup();
    await user.type(area(), '@src{Enter}');
    await act(() => settle());
    expect(options()).toEqual([]);
    expect(area().value).toBe('@src\n');
  });

  it('closes the popup with Escape, and leaves the area with Escape when it is closed', async () => {
    render(<Editor />);
    const user = userEvent.setup();
    await user.type(area(), '@src');
    await act(() => settle());
    expect(options()).toHaveLength(2);
    await user.keyboard('{Escape}');
    expect(options()).toEqual([]);
    expect(document.activeElement).toBe(area());
    await user.keyboard('{Escape}');
    expect(document.activeElement).not.toBe(area());
  });
});
