#!/usr/bin/env node
// Fails when a front-end source puts HTML text into the page. Interface texts carry outside
// words (file, peer and port names, OSC addresses, layout texts), so pages build DOM nodes and
// text nodes only. Usage: node scripts/check-no-html.mjs [folder...] (default: src).
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const FORBIDDEN = /\b(innerHTML|outerHTML|insertAdjacentHTML|dangerouslySetInnerHTML)\b/g;
const SOURCE = /\.(ts|tsx|js|jsx|mjs|cjs|html)$/;

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const folders = process.argv.length > 2 ? process.argv.slice(2) : [join(uiRoot, 'src')];

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((item) => {
    const path = join(dir, item.name);
    if (item.isDirectory()) return sourceFiles(path);
    return SOURCE.test(item.name) ? [path] : [];
  });
}

const findings = [];
for (const folder of folders) {
  for (const file of sourceFiles(resolve(folder))) {
    readFileSync(file, 'utf8')
      .split('\n')
      .forEach((line, index) => {
        for (const match of line.matchAll(FORBIDDEN)) {
          findings.push(`${relative(process.cwd(), file)}:${index + 1}: ${match[1]}`);
        }
      });
  }
}

if (findings.length > 0) {
  console.error(findings.join('\n'));
  console.error(
    `${findings.length} use(s) of HTML text in the page sources: build elements and text nodes ` +
      '(React children, textContent, RichText) instead.',
  );
  process.exit(1);
}
