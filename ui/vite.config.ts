import { defineConfig } from 'vitest/config';

const REACT_MODULE = /[\\/]node_modules[\\/]react[\\/]/;

// Two pages, one shared script (React and the modules both pages use). The desktop program
// embeds everything under dist/ and serves it by path, so asset names carry a content hash and
// every URL is absolute from the root.
export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic' } },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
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
  },
});
