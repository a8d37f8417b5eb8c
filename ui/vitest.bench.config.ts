// The page's benchmarks (`npm run bench`, from `make bench`): one file at a time,
// run alone so that nothing else competes for the machine while it measures.
import { defineConfig } from 'vitest/config';

// What runs in Node (the Markdown view's benchmark) runs as the page ships it:
// React's production build.
process.env.NODE_ENV = 'production';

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
