// Lint of the page's scripts. The parts under page/script/ end up in one inline script and share
// one global scope with offline-db.js and the enhancement layers, so each file is checked with
// the top-level names of all the others as globals: a name declared twice, or used but declared
// nowhere, fails the lint.
import { readFileSync, readdirSync } from 'node:fs';
import * as espree from 'espree';
import globals from 'globals';

const PAGE_FILES = [
  ...readdirSync('page/script').filter((name) => name.endsWith('.js')).map((name) => `page/script/${name}`),
  ...readdirSync('web')
    .filter((name) => name.endsWith('.js') && name !== 'sw.js')
    .map((name) => `web/${name}`),
];

// Names a file adds to the shared scope: top-level declarations and window.NAME assignments.
function sharedNames(file) {
  const source = readFileSync(file, 'utf8');
  const names = new Set();
  const program = espree.parse(source, { ecmaVersion: 'latest', sourceType: 'script' });
  for (const node of program.body) {
    if (node.type === 'FunctionDeclaration' || node.type === 'ClassDeclaration') names.add(node.id.name);
    if (node.type === 'VariableDeclaration') {
      for (const declaration of node.declarations) {
        if (declaration.id.type === 'Identifier') names.add(declaration.id.name);
      }
    }
  }
  for (const match of source.matchAll(/\bwindow\.([A-Za-z_$][\w$]*)\s*=(?!=)/g)) names.add(match[1]);
  return names;
}

const namesByFile = new Map(PAGE_FILES.map((file) => [file, sharedNames(file)]));

function othersNames(file) {
  const names = {};
  for (const [other, declared] of namesByFile) {
    if (other === file) continue;
    for (const name of declared) names[name] = 'writable';
  }
  return names;
}

const rules = {
  'no-redeclare': ['error', { builtinGlobals: true }],
  'no-undef': 'error',
};

export default [
  ...PAGE_FILES.map((file) => ({
    files: [file],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'script',
      globals: { ...globals.browser, ...othersNames(file) },
    },
    rules,
  })),
  {
    files: ['web/sw.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'script', globals: globals.serviceworker },
    rules,
  },
];
