import { act, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../test/setup';
import { getAppStore } from '../../store/app_store';
import type { FileChange, RebaseResult, RepoCommits, RepoReview, Task } from '../../store/types';
import { makeTask, settle, type FakeBackend } from '../../test/fixtures';
import { openDetail } from '../../test/open_detail';
import { diffLineTone } from './diff_text';

const store = () => getAppStore().getState();

const commit = (sha: string, subject: string) => ({
  sha,
  shortSha: sha.slice(0, 7),
  subject,
  author: 'Ada',
  date: '2024-01-01',
  relativeDate: '2 hours ago',
});

const REPO_COMMITS: RepoCommits[] = [
  { repo: 'web', branch: 'corvanite/web-1-x', base: 'main', commits: [commit('aaaaaaa1', 'Add login'), commit('bbbbbbb2', 'Fix typo')], hasUncommitted: false },
  { repo: 'api', branch: 'corvanite/web-1-x', base: 'main', commits: [], hasUncommitted: true },
];
const file = (path: string, status = 'M', diff = '@@ -1 +1 @@\n-old\n+new\n'): FileChange => ({ path, status, diff });
const REVIEWS: RepoReview[] = [
  { repo: 'web', branch: 'corvanite/web-1-x', base: 'main', hasChanges: true, files: [file('src/login.ts'), file('src/typo.ts')], putAside: [], putAsideCount: 0 },
  { repo: 'api', branch: 'corvanite/web-1-x', base: 'main', hasChanges: true, files: [], putAside: [], putAsideCount: 0 },
];

async function openReview(overrides: Partial<Task> = {}, setup?: (backend: FakeBackend) => void) {
  const task = makeTask({ state: 'in_review', ...overrides });
  const opened = await openDetail(task, (backend) => {
    backend.transport.handle('get_review', () => REVIEWS);
    backend.transport.handle('list_commits', () => REPO_COMMITS);
    backend.transport.handle('commit_diff', (args) => [file(`${String(args.sha)}.ts`, 'A', '+++ b/new.ts\n+line\n\n')]);
    setup?.(backend);
  });
  return { task, ...opened, panel: () => screen.getByRole('region', { name: 'Review' }) };
}

const button = (name: string | RegExp) => screen.queryByRole('button', { name });

describe('diff line colours', () => {
  it.each([
    ['+added', 'added'],
    ['+++ b/new.ts', 'meta'],
    ['-removed', 'removed'],
    ['--- a/old.ts', 'meta'],
    ['@@ -1,2 +1,3 @@', 'hunk'],
    ['diff --git a/x b/x', 'meta'],
    ['index 123..456', 'meta'],
    [' context', 'plain'],
    ['', 'plain'],
  ])('%j is %s', (line, tone) => expect(diffLineTone(line)).toBe(tone));
});

describe('review panel', () => {
  it('is shown for a task in review, and not while its session runs', async () => {
    await openReview();
    expect(screen.getByRole('region', { name: 'Review' })).toBeTruthy();
    const running = { sessionId: 's', workspace: '/w', running: true, waitingForPermission: false };
    act(() => getAppStore().setState({ detailTask: { ...store().detailTask!, session: running } }));
    expect(screen.queryByRole('region', { name: 'Review' })).toBeNull();
  });

  it("names the task's branch in the header as the review reads it, also after a rename", async () => {
    await openReview({ number: 1, title: 'Renamed since it started' });
    expect(screen.getByRole('button', { name: 'Branch corvanite/web-1-x' })).toBeTruthy();
  });

  it('selects the first branch, lists commits, and caches each commit diff', async () => {
    const { backend, user, panel } = await openReview();
    expect(within(panel()).getByText('2 files changed')).toBeTruthy();
    expect(within(panel()).getByText('src/login.ts')).toBeTruthy();
    expect(within(panel()).getByText('Uncommitted changes only')).toBeTruthy();

    await user.click(within(panel()).getByTitle('Add login'));
    await act(() => settle());
    expect(within(panel()).getByText('aaaaaaa1.ts')).toBeTruthy();
    expect(within(panel()).getByText('1 file changed')).toBeTruthy();
    // The new-file header is muted, the added line green, the blank line kept.
    const lines = [...panel().querySelectorAll('.diff-line')].map((line) => line.className);
    expect(lines).toEqual(['diff-line muted', 'diff-line tone-text-green', 'diff-line']);

    await user.click(within(panel()).getByTitle('Fix typo'));
    await act(() => settle());
    await user.click(within(panel()).getByTitle('Add login'));
    await act(() => settle());
    expect(within(panel()).getByText('aaaaaaa1.ts')).toBeTruthy();
    expect(backend.callsOf('commit_diff')).toEqual([
      { projectId: 'p1', taskId: store().selectedTaskId, repo: 'web', sha: 'aaaaaaa1' },
      { projectId: 'p1', taskId: store().selectedTaskId, repo: 'web', sha: 'bbbbbbb2' },
    ]);

    await user.click(within(panel()).getAllByRole('button', { name: 'Full branch' })[1]);
    expect(within(panel()).getByText("No changes in this repo's worktree.")).toBeTruthy();
  });

  it("says what was put aside of a branch's worktree and where it is kept", async () => {
    const stored = '/data/workspaces/.corvanite-put-aside/t1/kept/web%2Fvendor%2Flib%2F.git';
    const { panel } = await openReview({}, (b) =>
      b.transport.handle('get_review', () => [
        { ...REVIEWS[0], putAside: [{ path: 'web/vendor/lib/.git', what: "a repository of the agent's", storedAt: stored }], putAsideCount: 3 },
        REVIEWS[1],
      ]),
    );
    const note = within(panel()).getByRole('note', { name: 'Put aside' });
    expect(note.textContent).toContain("web/vendor/lib/.git: a repository of the agent's, now at " + stored);
    expect(note.textContent).toContain('and 2 more');
  });

  it('folds a file diff from its header', async () => {
    const { user, panel } = await openReview();
    const header = within(panel()).getByRole('button', { name: /src\/login\.ts/ });
    expect(header.getAttribute('aria-expanded')).toBe('true');
    await user.click(header);
    expect(header.getAttribute('aria-expanded')).toBe('false');
    expect(panel().querySelectorAll('.diff-text')).toHaveLength(1);
  });

  it('shows failed loads as empty lists and reports them on the console', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { panel } = await openReview({}, (b) => {
      b.transport.handle('get_review', () => {
        throw 'git failed';
      });
      b.transport.handle('list_commits', () => {
        throw 'git failed';
      });
    });
    expect(within(panel()).getByText('No worktrees for this task.')).toBeTruthy();
    expect(errors).toHaveBeenCalledWith('[ReviewView] getReview failed:', 'git failed');
    expect(errors).toHaveBeenCalledWith('[ReviewView] listCommits failed:', 'git failed');
    errors.mockRestore();
  });

  it.each([
    ['in_review', ['Request changes', 'Merge'], ['AI fix']],
    ['changes_requested', ['AI fix'], ['Request changes', 'Merge']],
  ] as const)('in %s offers %j and not %j', async (state, shown, hidden) => {
    await openReview({ state });
    for (const name of shown) expect(button(name)).toBeTruthy();
    for (const name of hidden) expect(button(name)).toBeNull();
  });

  it('disables Rebase after a rebase that finds everything up to date', async () => {
    const upToDate: RebaseResult = { ok: true, repos: [{ repo: 'web', status: 'up_to_date', detail: '' }], message: 'Already up to date.' };
    const { user, backend } = await openReview({}, (b) => b.transport.handle('rebase_task', () => upToDate));
    await user.click(button('Rebase')!);
    await act(() => settle());
    expect(screen.getByText('Already up to date.')).toBeTruthy();
    expect((button('Rebase') as HTMLButtonElement).disabled).toBe(true);
    expect(backend.callsOf('get_review').length).toBeGreaterThan(1);
  });

  it('lists only the troubled repositories of a failed rebase, and Rebase with AI drops the result', async () => {
    const conflicted: RebaseResult = {
      ok: false,
      message: 'Rebase stopped on conflicts.',
      repos: [
        { repo: 'web', status: 'conflict', detail: 'src/login.ts' },
        { repo: 'api', status: 'rebased', detail: 'clean' },
        { repo: 'docs', status: 'blocked', detail: 'uncommitted changes' },
      ],
    };
    const { user, backend } = await openReview({}, (b) => {
      b.transport.handle('rebase_task', () => conflicted);
      b.handleEdit('rebase_with_ai', () => ({}));
    });
    await user.click(button('Rebase')!);
    await act(() => settle());
    const banner = screen.getByText('Rebase stopped on conflicts.').closest('.review-banner') as HTMLElement;
    expect([...banner.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['web: src/login.ts', 'docs: uncommitted changes']);
    await user.click(within(banner).getByRole('button', { name: 'Rebase with AI' }));
    await act(() => settle());
    expect(backend.callsOf('rebase_with_ai')).toHaveLength(1);
    expect(screen.queryByText('Rebase stopped on conflicts.')).toBeNull();
  });

  it('shows merge progress while merging, and a refusal in the error banner', async () => {
    let refuse!: (reason: string) => void;
    const { user, task } = await openReview({}, (b) =>
      b.transport.handle('merge_task', () => new Promise((_, reject) => (refuse = reject))),
    );
    await user.click(button('Merge')!);
    expect(screen.getByText('Preparing to merge…')).toBeTruthy();
    expect((button('Rebase') as HTMLButtonElement).disabled).toBe(true);
    act(() => store().setGitProgress(task.id, 'Merging web…'));
    expect(screen.getByText('Merging web…')).toBeTruthy();
    await act(async () => {
      refuse('stop the agent session before merging');
      await settle();
    });
    expect(store().error).toBe('stop the agent session before merging');
    expect(button('Merging...')).toBeNull();
    expect((button('Rebase') as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows an AI review the back end cannot run in the error banner and ends busy', async () => {
    const { user, task } = await openReview({}, (b) =>
      b.transport.handle('run_ai_review', () => {
        throw 'command run_ai_review is not available in this build';
      }),
    );
    await user.click(button('AI review')!);
    await act(() => settle());
    expect(store().error).toBe('command run_ai_review is not available in this build');
    expect(store().aiReviewing[task.id]).toBeUndefined();
    expect(screen.queryByText('Reviewing with AI')).toBeNull();
    expect((button('AI review') as HTMLButtonElement).disabled).toBe(false);
  });

  it('keeps the AI review busy until the headless run is done', async () => {
    const { user, task } = await openReview({}, (b) => b.transport.handle('run_ai_review', () => null));
    await user.click(button('AI review')!);
    await act(() => settle());
    expect(screen.getByText('Reviewing with AI')).toBeTruthy();
    expect((button('Reviewing...') as HTMLButtonElement).disabled).toBe(true);
    act(() => store().clearAiReviewing(task.id));
    expect(button('AI review')).toBeTruthy();
  });

  it('opens the last pull request instead of offering a new one', async () => {
    const { user, backend } = await openReview({
      pullRequests: [
        { repo: 'web', url: 'https://github.com/o/r/pull/1', number: 1 },
        { repo: 'web', url: 'https://github.com/o/r/pull/2', number: 2 },
      ],
    });
    expect(button('Create PR')).toBeNull();
    await user.click(button('View PR')!);
    expect(backend.transport.openedUrls).toEqual(['https://github.com/o/r/pull/2']);
  });

  it('sends a trimmed review comment with Control+Enter and empties the box', async () => {
    const { user, backend, task, panel } = await openReview({}, (b) => b.handleEdit('add_review_comment', () => ({})));
    const box = screen.getByRole('textbox', { name: 'Review comment' }) as HTMLTextAreaElement;
    expect((within(panel()).getByRole('button', { name: 'Comment' }) as HTMLButtonElement).disabled).toBe(true);
    await user.type(box, '  Rename this  ');
    await user.keyboard('{Control>}{Enter}{/Control}');
    await act(() => settle());
    expect(backend.callsOf('add_review_comment')).toEqual([{ projectId: 'p1', taskId: task.id, body: 'Rename this', file: null, line: null }]);
    expect(box.value).toBe('');
  });

  it('collapses to a bar and expands again', async () => {
    const { user } = await openReview();
    await user.click(button('Collapse review panel')!);
    expect(store().reviewCollapsed).toBe(true);
    expect(button('Merge')).toBeNull();
    await user.click(button('Expand review panel')!);
    expect(button('Merge')).toBeTruthy();
  });
});
