import { describe, expect, it } from 'vitest';
import { SseParser } from './sse_parser';

describe('SseParser', () => {
  it.each([
    ['one event', ['event: task://updated\ndata: {"a":1}\n\n'], [['task://updated', '{"a":1}']]],
    ['keep-alive comments only', [': keep-alive\n\n'], []],
    ['split across chunks', ['event: x\nda', 'ta: {"b"', ':2}\n', '\n'], [['x', '{"b":2}']]],
    ['CRLF split between chunks', ['event: x\r', '\ndata: 1\r\n\r\n'], [['x', '1']]],
    ['several data lines', ['data: a\ndata: b\n\n'], [['message', 'a\nb']]],
    ['two events in one chunk', ['event: a\ndata: 1\n\nevent: b\ndata: 2\n\n'], [['a', '1'], ['b', '2']]],
    ['no blank after colon', ['event:x\ndata:1\n\n'], [['x', '1']]],
    ['unfinished event waits', ['event: x\ndata: 1\n'], []],
  ])('%s', (_name, chunks, expected) => {
    const parser = new SseParser();
    const events = chunks.flatMap((chunk) => parser.feed(chunk)).map((e) => [e.event, e.data]);
    expect(events).toEqual(expected);
  });

  it('forgets the name of an event once it is delivered', () => {
    const parser = new SseParser();
    parser.feed('event: first\ndata: 1\n\n');
    expect(parser.feed('data: 2\n\n')).toEqual([{ event: 'message', data: '2' }]);
  });
});
