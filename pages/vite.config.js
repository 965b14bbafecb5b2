import { defineConfig } from 'vite';
import { resolve } from 'node:path';
import { readFileSync } from 'node:fs';

// Two pages share the module settings-io: Rollup gives it a chunk of its
// own ("assets/settings-io-{hash}.js") that both page scripts import and
// both HTML files preload. The output lands in ../dist, which the host
// embeds at build time.
// The character images are fetched by absolute path at run time
// ("/characters/plane-zevo.png"), so they are copied under that name unhashed.
const characterImages = ['plane-zevo.png'];
function copyCharacterImages() {
  return {
    name: 'bannerfly-character-images',
    generateBundle() {
      for (const name of characterImages) {
        this.emitFile({
          type: 'asset',
          fileName: `characters/${name}`,
          source: readFileSync(resolve(__dirname, 'characters', name)),
        });
      }
    },
  };
}

export default defineConfig({
  plugins: [copyCharacterImages()],
  root: __dirname,
  base: '/',
  publicDir: false,
  build: {
    outDir: resolve(__dirname, '../dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(__dirname, 'index.html'),
        overlay: resolve(__dirname, 'overlay.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks: (id) => (id.endsWith('/src/settings-io.js') ? 'settings-io' : undefined),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
  },
});
