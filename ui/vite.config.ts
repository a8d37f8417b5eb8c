/// <reference types="vitest/config" />
// Builds the page into one index.html, one entry script and one style sheet with
// fixed names (the C++ build embeds them and the hosts name them); the page the entry
// loads (src/page.tsx), the parts it loads later (see src/lazy_views.tsx) and other
// assets keep hashed names under assets/.
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The entry imports the page only once it has sent the start-up reads; index.html
// names the page's chunk and the chunks it imports, so that the browser fetches them
// beside the entry rather than after it. So too the chunk of the dialogs a key opens,
// which the page imports as soon as it has painted (see src/lazy_views.tsx).
const PRELOADED = ['/src/page.tsx', '/src/key_dialogs.tsx'];

function preloadPage(): Plugin {
  return {
    name: 'corvanite-preload-page',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const chunks = new Map<string, { fileName: string; imports: string[]; isEntry: boolean }>();
        for (const output of Object.values(context.bundle ?? {})) {
          if (output.type === 'chunk') chunks.set(output.fileName, output);
        }
        const wanted = new Set<string>();
        const visit = (fileName: string) => {
          // The entry is named by its own script tag.
          if (wanted.has(fileName) || chunks.get(fileName)?.isEntry) return;
          wanted.add(fileName);
          chunks.get(fileName)?.imports.forEach(visit);
        };
        for (const source of PRELOADED) {
          const chunk = [...chunks.values()].find(
            (candidate) => 'facadeModuleId' in candidate && String(candidate.facadeModuleId).endsWith(source),
          );
          if (!chunk) throw new Error(`the chunk of ${source} is missing from the build`);
          visit(chunk.fileName);
        }
        return [...wanted].map((fileName) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${fileName}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), preloadPage()],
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
