/// <reference types="vitest/config" />
// Builds the page into one index.html, one entry script and one style sheet with
// fixed names (the C++ build embeds them and the hosts name them); the page the entry
// loads (src/page.tsx), the parts it loads later (see src/lazy_views.tsx) and other
// assets keep hashed names under assets/. The code the first frame runs is compiled
// as it streams in (see compileFirstFrameEagerly); the widgets' libraries, which that
// frame draws none of, are a chunk of their own that is not.
import { defineConfig, type Plugin } from 'vite';
import type { OutputChunk } from 'rolldown';
import react from '@vitejs/plugin-react';

// Stands for the entry script among the sources of importClosure: its chunk has no
// module of ours as its facade (index.html names it).
const ENTRY = 'the entry';

interface BuiltChunk {
  fileName: string;
  name: string;
  imports: string[];
  isEntry: boolean;
  facadeModuleId?: string | null;
}

function chunksOf(bundle: Record<string, { type: string }>): BuiltChunk[] {
  return Object.values(bundle).filter((output) => output.type === 'chunk') as unknown as BuiltChunk[];
}

// The chunks of the modules `sources` (paths from the project's root, or the entry
// itself) and the chunks they import, each once, but for those `skip` leaves out (nor
// what only they import).
function importClosure(chunks: BuiltChunk[], sources: string[], skip: (chunk: BuiltChunk) => boolean): BuiltChunk[] {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const wanted = new Map<string, BuiltChunk>();
  const visit = (chunk: BuiltChunk | undefined) => {
    if (!chunk || wanted.has(chunk.fileName) || skip(chunk)) return;
    wanted.set(chunk.fileName, chunk);
    chunk.imports.forEach((fileName) => visit(byName.get(fileName)));
  };
  for (const source of sources) {
    const chunk = chunks.find((candidate) => (source === ENTRY ? candidate.isEntry : String(candidate.facadeModuleId).endsWith(source)));
    if (!chunk) throw new Error(`the chunk of ${source} is missing from the build`);
    visit(chunk);
  }
  return [...wanted.values()];
}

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
        // The entry is named by its own script tag.
        const preloaded = importClosure(chunksOf(context.bundle ?? {}), PRELOADED, (chunk) => chunk.isEntry);
        return preloaded.map(({ fileName }) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${fileName}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

// The libraries of the menus, selects, dialogs and tooltips: the first frame draws
// their closed triggers alone (see src/store/page_start.ts), so their code is kept
// apart from the code it runs, in a chunk that is compiled only as it is used.
const WIDGET_LIBRARIES =
  /[\\/]node_modules[\\/](radix-ui|@radix-ui|@floating-ui|react-remove-scroll|react-remove-scroll-bar|aria-hidden|use-sidecar|use-callback-ref|react-style-singleton|get-nonce|detect-node-es|tslib)[\\/]/;
const WIDGETS_CHUNK = 'widgets';
// React's renderer, the largest part of what the first frame runs, in a chunk of its
// own: the browser compiles each script on a thread of its own, so that it and the
// page's own code are compiled side by side.
const RENDERER = /[\\/]node_modules[\\/](react-dom|scheduler)[\\/]/;

// The chunks the page's first frame runs (the entry, the page and what they import,
// but for the widgets' libraries) carry the engine's compile hint: each of their
// functions is compiled on a background thread while the script streams in, rather
// than on the main thread when first called, which on a fresh page is much of the
// first render. The other chunks are compiled lazily, as usual.
const FIRST_FRAME = [ENTRY, '/src/page.tsx'];
const COMPILE_HINT = '//# allFunctionsCalledOnLoad\n';

function compileFirstFrameEagerly(): Plugin {
  return {
    name: 'corvanite-compile-first-frame',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const chunk of importClosure(chunksOf(bundle), FIRST_FRAME, ({ name }) => name === WIDGETS_CHUNK)) {
        const output = bundle[chunk.fileName] as OutputChunk;
        output.code = COMPILE_HINT + output.code;
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), preloadPage(), compileFirstFrameEagerly()],
  base: '/',
  build: {
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'index.js',
        codeSplitting: {
          groups: [
            { name: WIDGETS_CHUNK, test: WIDGET_LIBRARIES },
            { name: 'renderer', test: RENDERER },
          ],
        },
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
