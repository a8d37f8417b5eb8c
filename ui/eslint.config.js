// Checks the page's use of React hooks: hooks called only at the top of a component
// or hook, and effect, memo and callback dependency lists that name every value they
// read. The TypeScript parser is there only so the rules can read the sources; no
// style rules are turned on.
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

export default [
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
];
