#!/usr/bin/env node
// Checks the layering of the front end's folders (ui/src): each folder (and each file at the
// top of ui/src) has a layer, and a module imports only from its own layer or the layers below;
// within a layer the folders may use each other, but no two folders may reach each other.
//
//   node scripts/check_ui_layers.mjs [ui/src]
//
// Every import counts: static, `export ... from`, `import type`, `import()` and type queries
// `import('...')`. A type-only import still ties the importer to the module's meaning and is
// what a later value import starts from, so it is held to the same rule. Test files
// (*.test.ts, *.test.tsx) are left out: a test drives its module from above, as tests/ may use
// any layer of the back end.
//
// Exits 0 when every import points down or sideways without a cycle, 1 otherwise.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const src = path.resolve(process.argv[2] ?? path.join(root, 'ui/src'));
const ts = createRequire(path.join(root, 'ui/package.json'))('typescript');

// Bottom to top. A folder not listed here fails the check until it is given a layer.
const LAYERS = [
  ['platform', ['host', 'bridge', 'i18n', 'styles']],
  ['model', ['model', 'catalogue', 'document']],
  ['services', ['compiler', 'firing', 'picker', 'ltc', 'audio', 'pointer', 'dialogs']],
  ['store', ['store']],
  ['features', ['session', 'fileops', 'oscnet', 'midirec', 'companions', 'touchosc', 'backup', 'transport', 'scope', 'wiring', 'commands']],
  ['views', ['timeline', 'cuelist', 'inspector', 'music', 'notes', 'counters', 'osc', 'ltcsettings', 'titlebar', 'toolbar', 'webremote', 'theme', 'mini']],
  ['app', ['app', 'boot', 'quit', 'App', 'main', 'mini.page']],
];

const rankOf = new Map();
LAYERS.forEach(([, folders], rank) => folders.forEach((f) => rankOf.set(f, rank)));
const layerName = (rank) => LAYERS[rank][0];

/** The folder a path of ui/src belongs to: its top folder, or a top-level file's own name. */
function unitOf(file) {
  const parts = path.relative(src, file).split(path.sep);
  if (parts.length > 1) return parts[0];
  const base = parts[0].replace(/\.(d\.)?tsx?$/, '');
  // The mini page's entry file shares its name with the mini window's folder.
  return base === 'mini' ? 'mini.page' : base;
}

function resolveImport(from, spec) {
  const target = path.resolve(path.dirname(from), spec);
  for (const candidate of [target, `${target}.ts`, `${target}.tsx`, path.join(target, 'index.ts'), path.join(target, 'index.tsx')]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return fs.existsSync(target) ? target : null;
}

function sourceFiles(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(full, out);
    else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) out.push(full);
  }
  return out.sort();
}

function importsOf(file) {
  const text = fs.readFileSync(file, 'utf8');
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
  const found = [];
  const visit = (node) => {
    let spec = null;
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) spec = node.moduleSpecifier;
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) spec = node.arguments[0];
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) spec = node.argument.literal;
    if (spec && ts.isStringLiteralLike(spec) && spec.text.startsWith('.')) {
      found.push({ spec: spec.text, line: source.getLineAndCharacterOfPosition(node.getStart()).line + 1 });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

const faults = [];
const edges = new Map(); // "a\tb" -> [examples]
const files = sourceFiles(src);
for (const file of files) {
  const from = unitOf(file);
  const where = path.relative(root, file);
  if (!rankOf.has(from)) {
    faults.push(`ui-layers: ${where}: folder "${from}" has no layer (add it to LAYERS in scripts/check_ui_layers.mjs)`);
    continue;
  }
  for (const { spec, line } of importsOf(file)) {
    const target = resolveImport(file, spec);
    if (!target || !target.startsWith(src + path.sep)) continue;
    const to = unitOf(target);
    if (to === from) continue;
    if (!rankOf.has(to)) continue; // reported once for its own files
    const key = `${from}\t${to}`;
    if (!edges.has(key)) edges.set(key, []);
    edges.get(key).push(`${where}:${line} imports "${spec}"`);
    if (rankOf.get(to) > rankOf.get(from)) {
      faults.push(
        `ui-layers: ${where}:${line} imports "${spec}" (${from}, layer ${layerName(rankOf.get(from))}, may not import from ${to}, layer ${layerName(rankOf.get(to))})`,
      );
    }
  }
}

// Folders that reach each other (strongly connected sets, Tarjan).
const next = new Map();
for (const key of edges.keys()) {
  const [a, b] = key.split('\t');
  if (!next.has(a)) next.set(a, []);
  next.get(a).push(b);
}
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
let counter = 0;
const cycles = [];
function connect(v) {
  index.set(v, counter);
  low.set(v, counter);
  counter += 1;
  stack.push(v);
  onStack.add(v);
  for (const w of next.get(v) ?? []) {
    if (!index.has(w)) {
      connect(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
  }
  if (low.get(v) === index.get(v)) {
    const members = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      members.push(w);
    } while (w !== v);
    if (members.length > 1) cycles.push(members.sort());
  }
}
for (const v of [...next.keys()].sort()) if (!index.has(v)) connect(v);
for (const members of cycles) {
  const lines = [`ui-layers: cycle among folders: ${members.join(' ')}`];
  for (const a of members) {
    for (const b of members) {
      const examples = edges.get(`${a}\t${b}`);
      if (examples) lines.push(`    ${a} -> ${b}, ${examples.length} import(s), e.g. ${examples.slice(0, 2).join('; ')}`);
    }
  }
  faults.push(lines.join('\n'));
}

if (faults.length) {
  console.log(faults.join('\n'));
  console.log(`ui-layers: ${faults.length} fault(s) in ${files.length} files of ${path.relative(root, src) || src}`);
  process.exit(1);
}
console.log(`ui-layers: no upward import and no cycle between folders in ${files.length} files of ${path.relative(root, src)}`);
