// Keeps the uploader script in step with the server: the sizes it shows read exactly like the
// listing's Size column, and every server refusal it explains in plain words is a text the
// server really sends, while every text the server sends is either explained or deliberately
// shown as sent.
// Usage: node --test uploader-consistency.test.mjs (CTest passes the paths in the environment).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { loadScriptInternals } from './PageScriptLoader.mjs';

const SOURCE_DIR = process.env.QM_SOURCE_DIR;
const SIZE_TOOL = process.env.QM_FORMAT_FILE_SIZE;
assert.ok(SOURCE_DIR && SIZE_TOOL, 'QM_SOURCE_DIR and QM_FORMAT_FILE_SIZE must be set (CTest sets them)');
// A cross build names the program that runs its tools here (Wine for the Windows build).
const TOOL_RUNNER = process.env.QM_TOOL_RUNNER;

const { formatBytes, SERVER_REASONS } = loadScriptInternals(path.join(SOURCE_DIR, 'static/uploader.js'), [
  'formatBytes',
  'SERVER_REASONS',
]);

// Unit boundaries, values just around them, exact halfway cases (1.25 KiB, 1.75 MiB) where
// rounding rules differ, and a deterministic spread over every unit up to 2^53, beyond which
// a browser cannot tell file sizes apart anyway.
function sizeTable() {
  const sizes = [0, 1, 999, 1023, 1024, 1025, 1126, 1177, 1280, 1331, 1536, 1792, 1945, 10239, 10240, 102349];
  for (let unit = 1; unit <= 5; unit += 1) {
    const base = 1024 ** unit;
    for (const factor of [1, 1.05, 1.25, 1.75, 2.25, 9.95, 1023.95, 1024]) sizes.push(Math.floor(base * factor));
    sizes.push(base - 1, base + 1);
  }
  let state = 12345;
  for (let i = 0; i < 3000; i += 1) {
    state = (state * 1103515245 + 12345) % 2147483648;
    sizes.push(Math.floor(2 ** ((state / 2147483648) * 53)));
  }
  sizes.push(2 ** 53);
  return [...new Set(sizes)].filter((size) => Number.isSafeInteger(size) || size === 2 ** 53);
}

test('the uploader shows byte counts exactly as the listing does', () => {
  const sizes = sizeTable();
  const [program, args] = TOOL_RUNNER ? [TOOL_RUNNER, [SIZE_TOOL]] : [SIZE_TOOL, []];
  const listing = execFileSync(program, args, { input: sizes.join('\n') + '\n', encoding: 'utf8' }).split(/\r?\n/);
  const differences = sizes
    .map((size, i) => ({ size, listing: listing[i], uploader: formatBytes(size) }))
    .filter((row) => row.listing !== row.uploader);
  assert.deepEqual(differences, [], `${differences.length} of ${sizes.length} sizes read differently`);
});

// Reasons the server sends that the uploader shows as they are ("The upload was refused: ...").
// They mean a fault of the uploader itself or of the machine, which no plain words would help
// the person with. A new server reason must be added here or to the uploader's table.
const SHOWN_AS_SENT = new Set([
  'Invalid upload metadata',
  'Unknown upload action',
  'An upload has already started on this connection',
  'Expected a filename, destination and file size',
  'Cannot open the shared folder',
  'Upload destination is not a folder',
  'Cannot resolve the shared folder',
  'Cannot verify the shared root',
  'Cannot resolve the shared root',
  'Cannot create an upload identifier',
  'Cannot create the upload file',
  'Could not read upload attributes',
  'Could not finalize upload attributes',
]);

// The refusal texts of the upload protocol: every string literal in web/transfers that is
// handed to a failure step or written as an "ERR: " reply.
function serverReasons() {
  const folder = path.join(SOURCE_DIR, 'web/transfers');
  const reasons = new Set();
  for (const name of fs.readdirSync(folder).filter((file) => file.endsWith('.cpp'))) {
    const source = fs.readFileSync(path.join(folder, name), 'utf8');
    for (const match of source.matchAll(/\b(?:Fail|AbortWithError)\((?:\w+, )?"([^"]+)"\)/g)) reasons.add(match[1]);
    for (const match of source.matchAll(/"ERR: ([^"]+)"/g)) reasons.add(match[1]);
  }
  return reasons;
}

test('every reason the uploader explains is one the server sends', () => {
  const sent = serverReasons();
  const unknown = Object.keys(SERVER_REASONS).filter((reason) => !sent.has(reason));
  assert.deepEqual(unknown, [], 'the uploader explains texts the server never sends (renamed on one side?)');
});

test('every reason the server sends is explained or deliberately shown as sent', () => {
  const sent = [...serverReasons()];
  assert.ok(sent.length >= Object.keys(SERVER_REASONS).length, `only ${sent.length} server reasons found`);
  const unexplained = sent.filter((reason) => !(reason in SERVER_REASONS) && !SHOWN_AS_SENT.has(reason));
  assert.deepEqual(unexplained, [], 'new server reasons: explain them in static/uploader.js or list them here');
  const stale = [...SHOWN_AS_SENT].filter((reason) => !sent.includes(reason));
  assert.deepEqual(stale, [], 'reasons listed as shown as sent that the server no longer sends');
});
