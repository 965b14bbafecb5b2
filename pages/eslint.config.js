// Lint of the page sources, their tests and the build configuration; `make
// test` runs it with no warning allowed. Beside the recommended set, rules
// that catch faults rather than matters of taste.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-shadow': 'error',
      'no-self-compare': 'error',
      'no-template-curly-in-string': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-unreachable-loop': 'error',
      // Names the browser defines on window, which hide a forgotten
      // declaration from no-undef.
      'no-restricted-globals': ['error', 'event', 'name', 'status', 'length', 'top', 'parent', 'origin', 'close', 'stop'],
    },
  },
  // The tests and the build configuration also run in Node.
  {
    files: ['tests/**', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
];
