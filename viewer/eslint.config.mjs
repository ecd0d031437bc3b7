// Lint rules of the page's scripts (browser scripts joined into one function
// by the build) and of the test and benchmark drivers (Node modules).
// make lint-viewer runs it from the repository root with the tools that
// npm ci installed into build/viewer-tools, beside a copy of this file.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["viewer/page/**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "script", globals: { ...globals.browser } },
    rules: { "no-unused-vars": ["error", { args: "none" }] },
  },
  {
    files: ["viewer/tests/**/*.mjs", "viewer/bench/**/*.mjs"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...globals.node } },
  },
];
