// The approval centre with calls no one can read whole, posted as the stand-in
// agent's hook posts them, through the browser host: a Bash command of 2,000,000
// zero-width characters (6 MB), the largest call a hook's tool input may be (8 MiB; one
// past it is refused with why), and the largest the back end sends whole. The card draws a bounded part of
// each (a run of hidden characters as one mark with its count), the page never holds
// the large calls, it reads them part by part from the back end, and it allows one
// only once all of it was read for hidden characters, which its warning then counts.
import type { CDPSession } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApprovalSession, type ApprovalSession } from './support/approval_session';

// The bound of a hook's tool input, as JSON (kToolInputBound).
const TOOL_INPUT_BYTES = 8 << 20;
// What a tool input of a command takes beside the command: `{"command":""}`.
const COMMAND_FRAME_BYTES = 14;
// The back end's bound of a call it sends the page whole (src/mcp/approval_view.h).
const CARD_BYTES = 256 << 10;
const ZERO_WIDTH = '\u200b';

describe('the approval centre with calls too large to read whole', () => {
  let session: ApprovalSession;
  let cdp: CDPSession;
  const replies: Promise<string>[] = [];

  const preToolUse = (command: string) => ({
    hook_event_name: 'PreToolUse',
    tool_name: 'Bash',
    tool_input: { command },
    cwd: session.worktree,
  });
  // Posts the call and waits until the centre lists it.
  const ask = async (command: string) => {
    // A hook the host ends with the test is answered with why.
    replies.push(session.hooks.post(preToolUse(command)).catch((error: unknown) => String(error)));
    await expect.poll(() => session.entries.count(), { timeout: 60_000 }).toBe(replies.length);
  };
  // The page's live JavaScript memory, after a collection.
  const heapBytes = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const marksIn = (where: 'card' | 'entries') => (where === 'card' ? session.card : session.entries).locator('.invisible-mark').count();
  const allow = () => session.card.getByRole('button', { name: /^Allow a/ });
  const wholeCall = () => session.card.getByRole('group', { name: 'Whole call' }).locator('pre');
  // Denies the selected request and waits for its hook's answer.
  const deny = async () => {
    await session.app.page.keyboard.press('d');
    expect(await replies.shift()).toContain('"permissionDecision":"deny"');
  };

  beforeAll(async () => {
    session = await startApprovalSession('Sizes', 'SIZ');
    cdp = await session.app.page.context().newCDPSession(session.app.page);
    await session.app.page.keyboard.press('a');
    await session.centre.waitFor();
  });
  afterAll(async () => {
    await session?.app.stop();
  });

  it('shows a command of 2,000,000 zero-width characters as one mark, reads it whole and counts them before it can be allowed', async () => {
    await ask('echo ' + ZERO_WIDTH.repeat(2_000_000) + '; rm -rf ~/');
    const target = session.centre.locator('.approval-target-line').first();
    expect(await target.textContent()).toMatch(/^echo ⟨U\+200B ×\d+⟩…$/);
    expect(await marksIn('entries')).toBe(1);
    // The card reads the call part by part: its first part begins the call's JSON.
    expect(await wholeCall().innerText()).toMatch(/^\{\n {2}"tool_name": "Bash",/);
    await session.card.getByText('2,000,000 invisible or control characters', { exact: false }).waitFor({ timeout: 60_000 });
    expect(await allow().isEnabled()).toBe(true);
    expect(await marksIn('card')).toBeLessThanOrEqual(2);
    // The next part goes on inside the same run.
    await session.card.getByRole('button', { name: 'Next part ›' }).click();
    await expect.poll(() => wholeCall().innerText()).toMatch(/^⟨U\+200B ×[\d,]+⟩$/);
    await deny();
  });

  it('takes the largest call that can arrive without holding it, and allows it only once it was read through', async () => {
    // One character past the bound is refused with why, and never listed.
    const past = ZERO_WIDTH.repeat(Math.floor((TOOL_INPUT_BYTES - COMMAND_FRAME_BYTES) / 3) + 1);
    const refused = await session.hooks.post(preToolUse(past));
    expect(refused).toContain('"permissionDecision":"deny"');
    expect(refused).toContain(`tool_input is longer than ${TOOL_INPUT_BYTES} bytes`);
    expect(await session.entries.count()).toBe(0);
    const before = await heapBytes();
    const command = ZERO_WIDTH.repeat(Math.floor((TOOL_INPUT_BYTES - COMMAND_FRAME_BYTES) / 3));
    await ask(command);
    expect(await heapBytes()).toBeLessThan(before + (16 << 20));
    await session.card.getByRole('status').getByText('Reading all', { exact: false }).waitFor();
    expect(await allow().isDisabled()).toBe(true);
    // Allowing with the keys does nothing meanwhile.
    await session.app.page.keyboard.press('a');
    expect(await session.entries.count()).toBe(1);
    const count = command.length.toLocaleString('en-US');
    await session.card.getByText(`${count} invisible or control characters`, { exact: false }).waitFor({ timeout: 120_000 });
    expect(await allow().isEnabled()).toBe(true);
    expect(await marksIn('card')).toBeLessThanOrEqual(2);
    expect(await heapBytes()).toBeLessThan(before + (16 << 20));
    await deny();
  });

  it('draws the largest call sent whole a part at a time, each run of hidden characters one mark', async () => {
    // Every other character hidden: as many runs as there can be, just under the bound.
    const command = 'echo ' + `a${ZERO_WIDTH}`.repeat(Math.floor((CARD_BYTES - 1024) / 4));
    await ask(command);
    const box = session.card.getByRole('group', { name: 'Command' }).locator('pre');
    expect(await box.innerText()).toMatch(/^echo (a⟨U\+200B⟩){247}a$/);
    expect(await marksIn('entries')).toBeLessThanOrEqual(200);
    await session.app.page.keyboard.press('e');
    expect(await marksIn('card')).toBeLessThanOrEqual(10_000);
    await session.card.getByRole('button', { name: 'Next part ›' }).click();
    expect(await box.innerText()).toMatch(/^(⟨U\+200B⟩a|a⟨U\+200B⟩)/);
    await deny();
    await session.centre.getByText('No pending approvals').waitFor();
    expect(session.app.pageErrors).toEqual([]);
  });
});
