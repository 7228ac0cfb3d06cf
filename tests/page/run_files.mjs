// Runs several page test files in one node process, one after another, so
// they share one Chromium (lib/browser.mjs) and one load of playwright: each
// process of its own costs seconds of CPU before its first test. Every file
// still gets its own rigs, contexts and servers; a file also runs alone with
// `node --test-reporter=spec tests/page/<file>.test.mjs`.
//
//   node --test-reporter=spec tests/page/run_files.mjs <file.test.mjs>...
import { basename, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: run_files.mjs <file.test.mjs>...');
  process.exit(2);
}
// The reporter names suites and tests, not files: say which files this run holds.
console.log(`# ${files.map((file) => basename(file)).join(' ')}`);
for (const file of files) await import(pathToFileURL(resolve(file)).href);
