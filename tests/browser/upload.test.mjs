// Uploads through a folder page in headless Chromium, signed in, against a running qmhost:
// two files picked with the page's own file chooser, the panel while they are on their way,
// the page's own completion and listing refresh, the bytes that land on disk, and the refusal
// of a name the folder already holds.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { existsSync, rmSync } from 'node:fs';
import { after, before, describe } from 'node:test';

import { HoldingRelay } from './support/HoldingRelay.mjs';
import { DISPLAY_SEPARATOR, QmHostProcess, hostPath } from './support/QmHostProcess.mjs';
import { CHROMIUM_ARGS } from './support/ChromiumFlags.mjs';
import { dependentSteps } from './support/DependentSteps.mjs';

const HOST_PROGRAM = process.env.QM_HOST_PROGRAM;
const CHROMIUM = process.env.QM_CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = process.env.QM_BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'qm-browser-artifacts');
// CTest reports this exit code as a skipped test.
const SKIP_EXIT_CODE = 77;

// Besides Node, the test needs the built qmhost, Chromium and the npm packages script/bootstrap
// installs. A developer's build that lacks one skips the test; CI fails instead.
const missing = [];
if (!HOST_PROGRAM || !existsSync(HOST_PROGRAM)) missing.push(`qmhost at "${HOST_PROGRAM}" (build the qmhost target)`);
if (!existsSync(CHROMIUM)) missing.push(`Chromium at ${CHROMIUM} (apt-get install chromium)`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  missing.push('playwright-core (run script/bootstrap)');
}
if (missing.length > 0) {
  console.error(`browser test: missing ${missing.join(', ')}`);
  process.exit(process.env.CI === 'true' ? 1 : SKIP_EXIT_CODE);
}

// Sanitizer builds of the host are several times slower; every wait is by condition, so a
// generous deadline costs nothing when things go well.
const STEP_MS = 90_000;
const MIB = 1024 * 1024;


const PASSWORD = 'upload test ünïcode';
const FOLDER = 'Incoming';
const BIG = 'camera-roll.bin';
const SMALL = 'Quartalsbericht März.txt';

async function writeFile(folder, name, bytes) {
  await fs.mkdir(folder, { recursive: true });
  const file = path.join(folder, name);
  await fs.writeFile(file, bytes);
  return file;
}

function textOfSize(bytes) {
  const line = 'Umsatz, Kosten und Ausblick für das nächste Quartal.\n';
  return Buffer.from(line.repeat(Math.ceil(bytes / line.length))).subarray(0, bytes);
}

async function leftoverTemporaryFiles(folder) {
  return (await fs.readdir(folder)).filter((name) => name.startsWith('.qm-upload-'));
}

// Picks files the way a person does: the page's "Choose files" button opens the chooser.
async function chooseFiles(page, files) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Choose files' }).click(),
  ]);
  assert.ok(chooser.isMultiple(), 'the file input takes several files');
  await chooser.setFiles(files);
}

function uploadRow(page, name) {
  return page.locator('li.qm-upload', { has: page.locator('.qm-upload-name', { hasText: name }) });
}

function listingLink(page, name) {
  return page.locator('table.styled-table a', { hasText: name });
}

describe('uploading through the folder page', () => {
  let temp;
  let shared;
  let host;
  let relay;
  let context;
  let page;
  const sent = {};

  const step = dependentSteps();

  before(async () => {
    temp = await fs.mkdtemp(path.join(os.tmpdir(), 'qm-browser-'));
    // Also when the run is interrupted and after() never comes.
    process.once('exit', () => rmSync(temp, { recursive: true, force: true }));
    shared = path.join(temp, FOLDER);
    await fs.mkdir(shared);
    const passwordFile = await writeFile(temp, 'password.txt', `${PASSWORD}\n`);
    sent.big = randomBytes(6 * MIB + 12345);
    sent.small = textOfSize(200_000);
    sent.picked = [
      await writeFile(path.join(temp, 'picked'), BIG, sent.big),
      await writeFile(path.join(temp, 'picked'), SMALL, sent.small),
    ];
    sent.sameName = await writeFile(path.join(temp, 'elsewhere'), SMALL, Buffer.from('another report\n'));
    await fs.mkdir(ARTIFACTS, { recursive: true });

    host = await QmHostProcess.start(HOST_PROGRAM, ['--password-file', hostPath(passwordFile), hostPath(shared)], {
      deadlineMs: STEP_MS,
    });
    relay = await HoldingRelay.start(host.port);
    context = await chromium.launchPersistentContext(path.join(temp, 'profile'), {
      executablePath: CHROMIUM,
      args: CHROMIUM_ARGS,
      httpCredentials: { username: 'share', password: PASSWORD },
      viewport: { width: 1000, height: 800 },
      timeout: STEP_MS,
    });
    context.setDefaultTimeout(STEP_MS);
    page = context.pages()[0] ?? (await context.newPage());
  });

  after(async () => {
    await context?.close().catch(() => {});
    await relay?.close();
    await host?.stop({ deadlineMs: STEP_MS });
  });

  step('reaches the shared folder from the root page, signed in', async () => {
    const answer = await page.goto(`${relay.baseUrl}/`);
    assert.equal(answer.status(), 200);
    assert.equal(await page.locator('main h2').first().textContent(), 'Root');

    // qmhost puts the folders it shares under the layout's "[Root]" row.
    await page.getByRole('link', { name: '[Root]', exact: true }).click();
    await page.locator('main h2', { hasText: '[Root]' }).waitFor();
    await page.getByRole('link', { name: FOLDER, exact: true }).click();
    await page.waitForURL(/\/\?cmd=list&id=[0-9A-F-]{36}$/);
    assert.equal(await page.locator('main h2').first().textContent(), `[Root]${DISPLAY_SEPARATOR}${FOLDER}`);
    const id = new URL(page.url()).searchParams.get('id');
    assert.equal(await page.locator('#parentId').inputValue(), id);
    await page.getByRole('button', { name: 'Choose files' }).waitFor();
  });

  step('shows both uploads on their way, then done', async () => {
    // The big file stops after about two of its data messages until the panel has been seen.
    relay.holdAfter(2.5 * MIB);
    await chooseFiles(page, sent.picked);

    // Held, the bar stops at a whole number of MiB; the status line must catch up with it even
    // though no further reply arrives.
    const bigBar = uploadRow(page, BIG).locator('progress');
    await page.waitForFunction((row) => {
      const stored = row.querySelector('progress').value;
      const status = row.querySelector('.qm-upload-status').textContent;
      return stored >= 1024 * 1024 && status.startsWith(`${(stored / (1024 * 1024)).toFixed(1)} MiB of 6.0 MiB`);
    }, await uploadRow(page, BIG).elementHandle());
    const panel = page.locator('.container', { has: page.locator('#uploader') });
    await panel.screenshot({ path: path.join(ARTIFACTS, 'upload-panel.png') });
    await page.screenshot({ path: path.join(ARTIFACTS, 'folder-page-uploading.png'), fullPage: true });
    const midway = await bigBar.evaluate((bar) => ({ value: bar.value, max: bar.max }));
    assert.ok(midway.value < midway.max, `the upload was caught half-way (${midway.value} of ${midway.max})`);
    relay.release();

    await page.locator('li.qm-upload.qm-done').nth(1).waitFor();
    assert.equal(await uploadRow(page, BIG).locator('.qm-upload-status').textContent(), 'Uploaded · 6.0 MiB');
    assert.equal(await uploadRow(page, SMALL).locator('.qm-upload-status').textContent(), 'Uploaded · 195.3 KiB');
    assert.equal(await page.locator('li.qm-upload.qm-failed').count(), 0);
    assert.equal((await page.locator('#FileUploadError').textContent()).trim(), '');
    // The page swaps in the new listing by itself once the batch has ended.
    await listingLink(page, BIG).waitFor();
    await listingLink(page, SMALL).waitFor();
  });

  step('lists the files after a reload and stored exactly the bytes sent', async () => {
    await page.reload();
    for (const [name, bytes] of [
      [BIG, sent.big],
      [SMALL, sent.small],
    ]) {
      const row = page.locator('table.styled-table tr', { has: page.getByRole('link', { name, exact: true }) });
      assert.equal(await row.count(), 1, `one listing row for ${name}`);
      assert.equal(await row.locator('[data-bytes]').getAttribute('data-bytes'), String(bytes.length));
      assert.ok((await fs.readFile(path.join(shared, name))).equals(bytes), `${name} on disk holds the bytes sent`);
    }
    assert.deepEqual(await leftoverTemporaryFiles(shared), []);
  });

  step('refuses a name the folder already holds and keeps the stored file', async () => {
    await chooseFiles(page, [sent.sameName]);

    const error = page.locator('#FileUploadError li', { hasText: SMALL });
    await error.waitFor();
    assert.equal(
      await error.textContent(),
      `${SMALL}: A file with this name is already in this folder. Rename your file and try again.`,
    );
    await page.locator('li.qm-upload.qm-failed', { has: page.locator('.qm-upload-name', { hasText: SMALL }) }).waitFor();
    await page.screenshot({ path: path.join(ARTIFACTS, 'folder-page-refused.png'), fullPage: true });

    assert.ok((await fs.readFile(path.join(shared, SMALL))).equals(sent.small), 'the stored file was not replaced');
    assert.deepEqual(await leftoverTemporaryFiles(shared), []);
  });

  step('logged each upload and stops cleanly', async () => {
    await host.waitForOutput(`Upload completed: "${BIG}" (${sent.big.length} bytes)`, STEP_MS);
    await host.waitForOutput(`Upload completed: "${SMALL}" (${sent.small.length} bytes)`, STEP_MS);
    await host.waitForOutput(`Upload failed: "${SMALL}" (0 of 15 bytes received): File already exists`, STEP_MS);
    const { code, signal } = await host.stop({ deadlineMs: STEP_MS });
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, host.log);
  });
});
