// The page is one script module and one stylesheet with hashed names under
// /assets/, plus the files of public/ as they are; the program stores
// exactly this output, so the build splits nothing else off. The development
// server sends the development build's own content security policy (written
// by the program's build), so the page meets the same rules while it is
// worked on.
import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';
import { developmentPolicy } from './development-policy';

export default defineConfig({
  plugins: [vue()],
  base: '/',
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    headers: { 'Content-Security-Policy': developmentPolicy },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
