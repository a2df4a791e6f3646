// Runs the browser test files one after the other. Several Chromium pages driven at once on a
// machine with many cores starve each other's pointer sequences and timers, and tests that
// hold on a gesture's order then fail for the load alone; one file at a time is what the
// two-core reference machine does anyway.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const folder = join(dirname(fileURLToPath(import.meta.url)), '..', 'browser-tests');
const files = readdirSync(folder)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort();
const failed = [];
for (const name of files) {
  const run = spawnSync(process.execPath, ['--test', join(folder, name)], { stdio: 'inherit' });
  if (run.status !== 0) failed.push(name);
}
if (failed.length > 0) {
  console.error(`browser tests failed in: ${failed.join(', ')}`);
  process.exit(1);
}
console.log(`browser tests: ${files.length} files passed`);
