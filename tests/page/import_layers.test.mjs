// The page's import check (scripts/import_cycles.mjs) on small trees written
// for each case: a circle closed only by a lazy import('…') and an import up a
// layer are both faults, a type named in a comment is no import, and a tree
// that keeps the order passes.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { checkTree } from '../../scripts/import_cycles.mjs';

const SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts/import_cycles.mjs');

/** @param {Record<string, string>} files path under the root → text */
async function tree(files) {
  const root = await mkdtemp(join(tmpdir(), 'import-layers-'));
  for (const [path, text] of Object.entries(files)) {
    await mkdir(dirname(join(root, path)), { recursive: true });
    await writeFile(join(root, path), text);
  }
  return root;
}

const CASES = [
  {
    name: 'a list row importing the tabs, which load it lazily: a circle and an import up',
    files: {
      'lib/rows.js': "import { open } from '../shell/tabs.js';\nexport const row = () => open;\n",
      'shell/tabs.js': "export const open = () => import('../lib/rows.js').then((m) => m.row);\n",
    },
    cycles: ['lib/rows.js → shell/tabs.js → lib/rows.js'],
    layers: ['lib/rows.js (lib) imports shell/tabs.js (shell), a layer above'],
  },
  {
    name: 'a formatter loading a view on first use runs up a layer though it is lazy',
    files: {
      'format/money.js': "export const later = () => import('../views/wallet.js');\n",
      'views/wallet.js': "import { later } from '../format/money.js';\nexport const w = later;\n",
    },
    cycles: ['format/money.js → views/wallet.js → format/money.js'],
    layers: ['format/money.js (format) loads views/wallet.js (views), a layer above'],
  },
  {
    name: 'types named in comments are no imports; downward and same-layer imports pass',
    files: {
      'lib/dom.js': "/** @typedef {import('../shell/boot.js').Boot} Boot */\n// import('../views/x.js') in a note\nexport const $ = 1;\n",
      'state/page.js': "import { $ } from '../lib/dom.js';\nexport const page = { $ };\n",
      'state/more.js': "import { page } from './page.js';\nexport const more = page;\n",
      'shell/boot.js': "import { more } from '../state/more.js';\nexport const boot = () => import('../views/a.js').then(() => more);\n",
      'views/a.js': "import { page } from '../state/page.js';\nexport const a = page;\n",
      'app.js': "import { boot } from './shell/boot.js';\nboot();\n",
    },
    cycles: [],
    layers: [],
  },
  {
    name: 'only services call the host: a view taking inv from the bridge is named, a service and hasHost pass',
    files: {
      'services/bridge.js': 'export const inv = 1, attempt = 2, hasHost = 3;\n',
      'services/ledger.js': "import { attempt, inv } from './bridge.js';\nexport const l = [inv, attempt];\n",
      'views/wallet.js': "import { inv as call } from '../services/bridge.js';\nimport { l } from '../services/ledger.js';\nexport const w = [call, l];\n",
      'shell/boot.js': "import { hasHost } from '../services/bridge.js';\nexport const b = hasHost;\n",
    },
    cycles: [],
    layers: ['views/wallet.js calls the host (inv from ../services/bridge.js); only services do'],
  },
  {
    name: 'a module in a folder that is no layer is named',
    files: { 'misc/odd.js': 'export const odd = 1;\n', 'app.js': "import { odd } from './misc/odd.js';\n" },
    cycles: [],
    layers: ['misc/odd.js is in no layer (lib, format, state, services, widgets, views, shell)'],
  },
];

test('the import check finds circles through lazy imports and imports up a layer', async (t) => {
  for (const c of CASES) {
    await t.test(c.name, async () => {
      const root = await tree(c.files);
      try {
        const found = checkTree(root);
        assert.deepEqual({ cycles: found.cycles, layers: found.layers }, { cycles: c.cycles, layers: c.layers });
        const run = await promisify(execFile)(process.execPath, [SCRIPT, root]).then(() => 0, (e) => e.code);
        assert.equal(run, c.cycles.length + c.layers.length ? 1 : 0, 'the command exits 1 exactly on a fault');
      } finally {
        await rm(root, { recursive: true, force: true });
      }
    });
  }
});
