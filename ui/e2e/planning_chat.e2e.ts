// The planning chat against the back end: opening it keeps the page whole, a
// message reaches the stand-in planner, its reply streams in as the planner writes
// it and stays once the run ends, and the panel closes again.
import { mkdtemp, open, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { fakeProgramsPath, makeFifo } from './support/fake_agent';
import { openProjectInPage, seedProject } from './support/flows';
import { errorBanner } from './support/page';

// One stream line of the planner's output, as the agent prints it.
const delta = (text: string) => `${JSON.stringify({ type: 'content_block_delta', delta: { text } })}\n`;

describe('the planning chat', () => {
  let app: AppSession;
  let replyDir: string;
  let replyPipe: string;

  beforeAll(async () => {
    // The planner prints what this test writes into the pipe, when it writes it.
    replyDir = await mkdtemp(path.join(tmpdir(), 'corvanite-planner-'));
    replyPipe = path.join(replyDir, 'reply');
    await makeFifo(replyPipe);
    app = await launchApp({ env: { PATH: fakeProgramsPath(), FAKE_CLAUDE_PRINT_FILE: replyPipe } });
    const project = await seedProject(app, { name: 'Planning', key: 'PLN' });
    await app.invoke('create_task', { projectId: project.id, title: 'Shape the login work' });
    await openProjectInPage(app.page, 'Planning');
  });
  afterAll(async () => {
    await app?.stop();
    await rm(replyDir, { recursive: true, force: true });
  });

  it('opens, sends a message, streams the reply and closes', async () => {
    const { page } = app;
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Shape the login work' }).click();
    await page.getByRole('button', { name: 'Chat' }).click();
    const panel = page.getByRole('region', { name: 'Planning session' });
    const conversation = panel.getByRole('log', { name: 'Planning conversation' });
    await conversation.getByText('Describe what this task should accomplish', { exact: false }).waitFor();
    // The rest of the page is still there.
    await page.getByLabel('Task title').waitFor();

    await panel.getByRole('textbox', { name: 'Message the planner' }).fill('Split it into form and API');
    await panel.getByRole('button', { name: 'Send message' }).click();
    await conversation.getByText('Split it into form and API').waitFor();

    // Opening the pipe waits for the planner to read it.
    const reply = await open(replyPipe, 'w');
    await reply.write(delta('Two sub-tasks: '));
    await conversation.getByText('Two sub-tasks:').waitFor();
    await panel.getByText('Working…').waitFor();
    await reply.write(delta('the form, then the API.'));
    await reply.write(`${JSON.stringify({ type: 'result', result: 'Two sub-tasks: the form, then the API.' })}\n`);
    await reply.close();

    // The run is over: the stored conversation holds both messages.
    await panel.getByText('Working…').waitFor({ state: 'detached' });
    await conversation.getByText('Two sub-tasks: the form, then the API.').waitFor();
    await conversation.getByText('Split it into form and API').waitFor();

    await panel.getByRole('button', { name: 'Close planning panel' }).click();
    await panel.waitFor({ state: 'detached' });
    await page.getByLabel('Task title').waitFor();
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
