import { defineConfig } from 'vite';
import { resolve } from 'node:path';
import { readFileSync } from 'node:fs';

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

// What both pages use goes into chunks that both page scripts import and
// both HTML files preload: the shared module settings-io
// ("assets/settings-io-{hash}.js") and the page helpers dom.js and clock.js
// ("assets/page-helpers-{hash}.js").
const sharedChunks = [
  ['settings-io', /\/src\/settings-io\.js$/],
  ['page-helpers', /\/src\/(dom|clock)\.js$/],
];

// The output lands in ../dist, which the host embeds at build time.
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
        manualChunks: (id) => sharedChunks.find(([, pattern]) => pattern.test(id))?.[0],
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
  },
});
