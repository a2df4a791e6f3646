// The front end's layer check (scripts/check_ui_layers.mjs, run by the layers suite) on small
// trees: what it must refuse, and what it must let pass.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/check_ui_layers.mjs');

// Each case starts node with the TypeScript parser: slow on a busy machine.
describe('front-end layer check', { timeout: 60_000 }, () => {
  let scratch = '';

  function check(tree: Record<string, string>) {
    scratch = mkdtempSync(join(tmpdir(), 'ui-layers-'));
    for (const [path, text] of Object.entries(tree)) {
      mkdirSync(dirname(join(scratch, path)), { recursive: true });
      writeFileSync(join(scratch, path), text);
    }
    const run = spawnSync(process.execPath, [script, scratch], { encoding: 'utf8' });
    return { status: run.status, out: run.stdout.replaceAll(scratch, '<src>') };
  }

  afterEach(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
    scratch = '';
  });

  // Below the store: model; the store; a feature (oscnet) and the app above it.
  const base = {
    'model/types.ts': 'export type Id = string;\n',
    'store/index.ts': "import type { Id } from '../model/types';\nexport const first: Id = '';\n",
    'oscnet/query.ts': "import { first } from '../store';\nexport const q = first;\n",
    'app/page.ts': "import { q } from '../oscnet/query';\nexport const p = q;\n",
  };

  it('passes a tree whose imports all point down', () => {
    const { status, out } = check(base);
    expect(out).toContain('no upward import and no cycle');
    expect(status).toBe(0);
  });

  it('refuses an upward import in every form an import takes, naming each file and line', () => {
    const forms = {
      value: "import { first } from '../store';\nexport const m = first;\n",
      typeOnly: "import type { Store } from '../store/index';\nexport type M = Store;\n",
      reExport: "export { first } from '../store';\n",
      dynamic: "export const later = () => import('../store');\n",
      inlineType: "export type Later = typeof import('../store');\n",
    };
    const planted = Object.fromEntries(Object.entries(forms).map(([name, text]) => [`model/${name}.ts`, `// planted\n${text}`]));
    const { status, out } = check({ ...base, ...planted });
    expect(status).toBe(1);
    for (const name of Object.keys(forms)) {
      expect(out).toMatch(new RegExp(`model/${name}\\.ts:2 imports .*may not import from store`));
    }
  });

  it('refuses a cycle between folders of one layer, naming both edges', () => {
    const { status, out } = check({
      ...base,
      'session/a.ts': "import { b } from '../backup/b';\nexport const a = b;\n",
      'backup/b.ts': "export const b = 1;\nexport const c = () => import('../session/a');\n",
    });
    expect(status).toBe(1);
    expect(out).toContain('cycle among folders: backup session');
    expect(out).toMatch(/backup -> session, 1 import/);
    expect(out).toMatch(/session -> backup, 1 import/);
  });

  it('refuses a folder that has no layer, and leaves test files out', () => {
    const unplaced = check({ ...base, 'gadgets/g.ts': "import { first } from '../store';\nexport const g = first;\n" });
    expect(unplaced.status).toBe(1);
    expect(unplaced.out).toContain('folder "gadgets" has no layer');
    rmSync(scratch, { recursive: true, force: true });

    const tested = check({ ...base, 'model/types.test.ts': "import { p } from '../app/page';\nvoid p;\n" });
    expect(tested.status).toBe(0);
  });
});
