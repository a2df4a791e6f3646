import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

type PageScripts = typeof import('./src/boot/pageScripts');

const REACT_MODULE = /[\\/]node_modules[\\/]react[\\/]/;

/**
 * The desktop program allows no inline script but by its hash. This writes the accent step into
 * both pages and, once the pages are built, lists the SHA-256 of each of their inline scripts in
 * `.script-hashes` (one CSP source a line). The file's leading dot keeps it out of the embedded
 * files; cmake/embed_ui.cmake builds the window's Content-Security-Policy from it.
 */
function inlineScriptPolicy(): Plugin {
  // Loaded through Vite itself, as the pages' own modules are.
  let loaded: Promise<PageScripts> | null = null;
  const pageScripts = () =>
    (loaded ??= runnerImport<PageScripts>(fileURLToPath(new URL('./src/boot/pageScripts.ts', import.meta.url))).then(
      (result) => result.module,
    ));
  return {
    name: 'orvl-inline-script-policy',
    transformIndexHtml: {
      order: 'pre',
      handler: async (html) => (await pageScripts()).withPrePaintAccent(html),
    },
    async writeBundle(options, bundle) {
      const { inlineScripts } = await pageScripts();
      const sources = new Set<string>();
      for (const file of Object.values(bundle)) {
        if (file.type !== 'asset' || !file.fileName.endsWith('.html')) continue;
        const html = typeof file.source === 'string' ? file.source : new TextDecoder().decode(file.source);
        for (const script of inlineScripts(html)) {
          sources.add(`'sha256-${createHash('sha256').update(script, 'utf8').digest('base64')}'`);
        }
      }
      writeFileSync(join(options.dir ?? 'dist', '.script-hashes'), [...sources].sort().join('\n') + '\n');
    },
  };
}

// Two pages, one shared script (React and the modules both pages use). The desktop program
// embeds everything under dist/ and serves it by path, so asset names carry a content hash and
// every URL is absolute from the root.
export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic' } },
  plugins: [inlineScriptPolicy()],
  server: { port: 1420, strictPort: true },
  build: {
    // ORV_UI_OUT builds elsewhere (side-by-side test builds); the program embeds dist/.
    outDir: process.env.ORV_UI_OUT ?? 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    rolldownOptions: {
      input: { main: 'index.html', mini: 'mini.html' },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        // The bundler names the shared chunk after whichever module it meets first; a stable
        // name makes the build output easier to read.
        chunkFileNames: (chunk) =>
          chunk.moduleIds.some((id) => REACT_MODULE.test(id))
            ? 'assets/vendor-[hash].js'
            : 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    environment: 'node',
    // Most of a file's time is importing the modules it tests, and each file imports them
    // afresh. Worker threads start and import faster than child processes. One worker per core:
    // the default leaves a core idle, which on a two-core machine is half of it.
    pool: 'threads',
    maxWorkers: '100%',
  },
});
