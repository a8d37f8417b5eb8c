// The real agent command line as the browser tests run it: the program the build
// installed for the tests beside the executable (agent-peers), first on the server's
// PATH, reaching nothing but a loopback stand-in of the Messages API, in a test home
// where its first start is done and the key approved but no folder is trusted yet.
import { existsSync } from 'node:fs';
import { mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { SERVER_BINARY } from './app';

// Any key works with the stand-in; the agent's settings approve its last 20 characters.
const AGENT_KEY = 'sk-ant-api03-test-0123456789abcdefghijklmnopqrstuv';

// The agent program inside the installed package.
function installedAgentProgram(): string {
  const packages = path.join(path.dirname(SERVER_BINARY), 'agent-peers', 'node_modules', '@anthropic-ai');
  for (const platform of ['claude-code-linux-x64', 'claude-code-linux-arm64']) {
    const program = path.join(packages, platform, 'claude');
    if (existsSync(program)) return program;
  }
  return path.join(packages, 'claude-code', 'bin', 'claude.exe');
}

export interface MessagesApi {
  url: string;
  // The bodies of the agent's requests, as text, in arrival order.
  requests: string[];
  close(): Promise<void>;
}

function sse(type: string, data: Record<string, unknown>): string {
  return `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;
}

// Answers every request of the agent with one short text, streamed when asked.
export async function fakeMessagesApi(text = 'Done.'): Promise<MessagesApi> {
  const requests: string[] = [];
  const server = createServer((request: IncomingMessage, response: ServerResponse) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      if (request.url?.includes('count_tokens')) {
        response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ input_tokens: 10 }));
        return;
      }
      requests.push(body);
      const asked = JSON.parse(body || '{}') as { model?: string; stream?: boolean };
      const message = { id: 'msg_1', type: 'message', role: 'assistant', model: asked.model ?? '', stop_sequence: null };
      const usage = { input_tokens: 10, output_tokens: 1 };
      if (!asked.stream) {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ ...message, content: [{ type: 'text', text }], stop_reason: 'end_turn', usage }));
        return;
      }
      response.writeHead(200, { 'Content-Type': 'text/event-stream' });
      response.end(
        sse('message_start', { message: { ...message, content: [], stop_reason: null, usage } }) +
          sse('content_block_start', { index: 0, content_block: { type: 'text', text: '' } }) +
          sse('content_block_delta', { index: 0, delta: { type: 'text_delta', text } }) +
          sse('content_block_stop', { index: 0 }) +
          sse('message_delta', { delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 5 } }) +
          sse('message_stop', {}),
      );
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export interface RealAgent {
  // The server's environment: the agent first on PATH, pointed at the stand-in.
  env: Record<string, string>;
  // Gives the test home the agent's settings of a first start already made.
  prepareHome(homeDir: string): Promise<void>;
  close(): Promise<void>;
}

export async function realAgent(api: MessagesApi): Promise<RealAgent> {
  const binDir = await mkdtemp(path.join(tmpdir(), 'corvanite-real-agent-'));
  await symlink(installedAgentProgram(), path.join(binDir, 'claude'));
  return {
    env: {
      PATH: [binDir, '/usr/bin', '/bin'].join(':'),
      ANTHROPIC_BASE_URL: api.url,
      ANTHROPIC_API_KEY: AGENT_KEY,
      // Nothing but the stand-in: no telemetry, error reports or update checks.
      CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
      DISABLE_TELEMETRY: '1',
      DISABLE_ERROR_REPORTING: '1',
      DISABLE_AUTOUPDATER: '1',
    },
    async prepareHome(homeDir) {
      const settings = {
        hasCompletedOnboarding: true,
        theme: 'dark',
        customApiKeyResponses: { approved: [AGENT_KEY.slice(-20)], rejected: [] },
        projects: {},
      };
      await writeFile(path.join(homeDir, '.claude.json'), JSON.stringify(settings));
    },
    close: () => rm(binDir, { recursive: true, force: true }),
  };
}
