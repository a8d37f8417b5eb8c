// The browser benchmark (`npm run bench`, from `make bench`): one file, run alone
// so that nothing else competes for the machine while it measures.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.bench.ts'],
    pool: 'forks',
    maxWorkers: 1,
    // The figures go straight to the terminal as a table.
    disableConsoleIntercept: true,
    // Seeding thousands of tasks on a busy machine takes a while.
    testTimeout: 900_000,
  },
});
