import { describe, expect, it } from 'vitest';
import { orderedInput } from './ordered_input';

// A sender whose requests are answered only when the test says so.
function heldSender() {
  const sent: [string, string][] = [];
  const answers: (() => void)[] = [];
  const send = (key: string, data: string) =>
    new Promise<void>((resolve, reject) => {
      sent.push([key, data]);
      answers.push(data === 'fail' ? () => reject(new Error('refused')) : resolve);
    });
  const answerNext = async () => {
    answers.shift()?.();
    await new Promise((settle) => setTimeout(settle, 0));
  };
  return { sent, send, answerNext };
}

describe('orderedInput', () => {
  it('keeps one request in flight per session and sends what was typed meanwhile next, in order', async () => {
    const { sent, send, answerNext } = heldSender();
    const type = orderedInput(send);
    const settled: string[] = [];
    for (const key of ['h', 'e', 'l', 'l', 'o']) void type('task-1', key).then(() => settled.push(key));
    void type('task-2', 'x');
    // The first key goes at once; another session does not wait for this one.
    expect(sent).toEqual([['task-1', 'h'], ['task-2', 'x']]);

    await answerNext();
    expect(sent.slice(2)).toEqual([['task-1', 'ello']]);
    expect(settled).toEqual(['h']);
    void type('task-1', '!').then(() => settled.push('!'));
    await answerNext(); // task-2's
    await answerNext();
    expect(sent.slice(3)).toEqual([['task-1', '!']]);
    expect(settled).toEqual(['h', 'e', 'l', 'l', 'o']);
    await answerNext();
    expect(settled.at(-1)).toBe('!');

    // Idle again: the next key goes at once.
    void type('task-1', 'z');
    expect(sent.at(-1)).toEqual(['task-1', 'z']);
  });

  it('goes on with the next text after a failed request', async () => {
    const { sent, send, answerNext } = heldSender();
    const type = orderedInput(send);
    const failed = type('task-1', 'fail');
    void type('task-1', 'after');
    await answerNext();
    await expect(failed).resolves.toBeUndefined();
    expect(sent).toEqual([['task-1', 'fail'], ['task-1', 'after']]);
  });
});
