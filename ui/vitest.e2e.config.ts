// The browser tests: each file starts its own server and Chromium (e2e/support),
// so files run side by side, a few at a time on a shared machine.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    pool: 'forks',
    maxWorkers: 3,
    // Generous: the machine may be busy with builds; waits poll, never sleep.
    testTimeout: 90_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 20_000, interval: 100 } },
  },
});
