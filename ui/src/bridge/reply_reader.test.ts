import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReplyAnswer } from './reply_reader';

// The worker's scope is the test's global one: the module sets its onmessage there
// and answers through its postMessage.
async function startReader(fetch: typeof globalThis.fetch) {
  vi.stubGlobal('fetch', fetch);
  const answers: ReplyAnswer[] = [];
  vi.stubGlobal('postMessage', (answer: ReplyAnswer) => answers.push(answer));
  vi.resetModules();
  await import('./reply_reader');
  const send = (data: unknown) => (self.onmessage as unknown as (event: { data: unknown }) => Promise<void>)({ data });
  return { answers, send };
}

describe('reply reader worker', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    self.onmessage = null;
  });

  it('posts the call with its authorization and hands back the status and whole body, or why it failed', async () => {
    const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
      if (JSON.parse(String(init?.body)).cmd === 'down') throw new TypeError('Failed to fetch');
      return new Response('{"ok":true,"value":[]}', { status: 200 });
    });
    const { answers, send } = await startReader(fetch as unknown as typeof globalThis.fetch);
    await send({ id: 7, authorization: 'Bearer t', body: '{"cmd":"list_tasks","args":{}}' });
    await send({ id: 8, authorization: 'Bearer t', body: '{"cmd":"down","args":{}}' });
    expect(fetch).toHaveBeenCalledWith('/api/invoke', {
      method: 'POST',
      headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json' },
      body: '{"cmd":"list_tasks","args":{}}',
    });
    expect(answers).toEqual([
      { id: 7, status: 200, text: '{"ok":true,"value":[]}' },
      { id: 8, failure: 'Failed to fetch' },
    ]);
  });
});
