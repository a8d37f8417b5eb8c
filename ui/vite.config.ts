/// <reference types="vitest/config" />
// Builds the page into one index.html, one entry script and one style sheet with
// fixed names (the C++ build embeds them and the hosts name them); the parts the
// page loads later (see src/lazy_views.tsx) and other assets keep hashed names
// under assets/.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'index.js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'index.css' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Typing through the user-event helpers is slow on a small, busy machine; a test
    // that runs out of time leaves its typing to spill into the next one.
    testTimeout: 30000,
    // Each file's set-up loads the parts of the page that load later (see
    // src/test/setup.ts), which on a busy machine takes longer than the default.
    hookTimeout: 60000,
  },
});
