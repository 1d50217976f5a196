// One visit to a password-protected share, as a person makes it, in the browser engine named by
// QM_BROWSER_ENGINE (chromium, firefox or webkit; see support/Engines.mjs): sign in, browse
// down and back up, preview UTF-8 and UTF-16 text, download a file and check its hash, upload
// several files at once and check them on disk, cancel an upload half-way, sort by each column
// and filter by name, find the folder's zip link, and screenshots at desktop and phone width.
// It runs with a password in ISO-8859-1's range and again with an ASCII one, since engines send
// the two differently. In Chromium a second share is downloaded as one zip through its page's
// link and read back (downloadsTheFolderAsZip).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, rmSync } from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { launchEngine, missingPieces, waitInPage } from './support/Engines.mjs';
import { HoldingRelay } from './support/HoldingRelay.mjs';
import { DISPLAY_SEPARATOR, QmHostProcess, hostPath } from './support/QmHostProcess.mjs';
import { dependentSteps } from './support/DependentSteps.mjs';

const ENGINE = process.env.QM_BROWSER_ENGINE || 'chromium';
const HOST_PROGRAM = process.env.QM_HOST_PROGRAM;
const ARTIFACTS = path.join(
  process.env.QM_BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'qm-browser-artifacts'),
  ENGINE,
);
// CTest reports this exit code as a skipped test.
const SKIP_EXIT_CODE = 77;

const missing = await missingPieces(ENGINE);
if (!HOST_PROGRAM || !existsSync(HOST_PROGRAM)) missing.push(`qmhost at "${HOST_PROGRAM}" (build the qmhost target)`);
if (missing.length > 0) {
  console.error(`browser test (${ENGINE}): missing ${missing.join(', ')}`);
  process.exit(process.env.CI === 'true' ? 1 : SKIP_EXIT_CODE);
}

// Sanitizer builds of the host are several times slower; every wait is by condition, so a
// generous deadline costs nothing when things go well.
const STEP_MS = 90_000;
const MIB = 1024 * 1024;

const FOLDER = 'Incoming';
const SUBFOLDER = 'Reports';
// Long enough, with its preview link, to leave the Modified column little room at phone width.
const NOTES = 'Notizen zum Quartalsbericht März.txt';
const NOTES_TEXT = 'Grüße aus dem Büro – ½ € per line.\n'.repeat(40);
const WIDE = 'wide.txt';
const WIDE_TEXT = 'UTF-16 text: Ελληνικά, 日本語.\r\n';
const DOWNLOAD = 'photo.jpg';
const TINY = 'tiny.bin';
const ODD_NAME = 'Quartalsbericht & Ausblick März.bin';
const HELD = 'held back.bin';

// A folder whose every order is known: names that only sort naturally ("file2" before
// "FILE03" before "file10") and case-insensitively, sizes and times out of name order, folders
// among files.
// `daysOld` sets the modification time.
const SORTING = 'Sorting';
const SORTING_ENTRIES = [
  { name: 'file10.txt', bytes: 2048, daysOld: 3 },
  { name: 'file2.txt', bytes: 10, daysOld: 1 },
  { name: 'File1.txt', bytes: 500, daysOld: 5 },
  { name: 'zeta.bin', bytes: 0, daysOld: 2 },
  { name: 'Alpha', folder: true, daysOld: 4 },
  { name: 'beta', folder: true, daysOld: 6 },
  { name: 'FILE03.txt', bytes: 700, daysOld: 7 },
];
// What each activation of a column head shows. Folders have no size: they come before every
// file by size, and among themselves by name in either direction.
const SORT_STEPS = [
  { column: 1, how: 'click', sort: 'ascending', names: ['Alpha', 'beta', 'File1.txt', 'file2.txt', 'FILE03.txt', 'file10.txt', 'zeta.bin'] },
  { column: 1, how: 'click', sort: 'descending', names: ['zeta.bin', 'file10.txt', 'FILE03.txt', 'file2.txt', 'File1.txt', 'beta', 'Alpha'] },
  { column: 2, how: 'Enter', sort: 'ascending', names: ['Alpha', 'beta', 'zeta.bin', 'file2.txt', 'File1.txt', 'FILE03.txt', 'file10.txt'] },
  { column: 2, how: 'Space', sort: 'descending', names: ['file10.txt', 'FILE03.txt', 'File1.txt', 'file2.txt', 'zeta.bin', 'Alpha', 'beta'] },
  { column: 3, how: 'click', sort: 'ascending', names: ['FILE03.txt', 'beta', 'File1.txt', 'Alpha', 'file10.txt', 'zeta.bin', 'file2.txt'] },
  { column: 3, how: 'Enter', sort: 'descending', names: ['file2.txt', 'zeta.bin', 'file10.txt', 'Alpha', 'File1.txt', 'beta', 'FILE03.txt'] },
];
// A folder too long for all its rows to stay in the page: "n1.txt" to "n1200.txt", made in no
// order, whose name order is their number.
const LONG = 'Long';
const LONG_ENTRIES = 1200;
const longName = (number) => `n${number}.txt`;
const sortButton = (column) => `table.styled-table thead th:nth-child(${column}) button`;
const FILTER_INPUT = '.qm-filter input';

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

function utf16le(text) {
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
}

async function writeFile(folder, name, bytes) {
  await fs.mkdir(folder, { recursive: true });
  const file = path.join(folder, name);
  await fs.writeFile(file, bytes);
  return file;
}

// The sorting folder, with each entry's time set after everything inside it is written.
async function makeSortingFolder(parent) {
  const folder = path.join(parent, SORTING);
  const now = Date.now() / 1000;
  for (const entry of SORTING_ENTRIES) {
    const target = path.join(folder, entry.name);
    if (entry.folder) await fs.mkdir(target, { recursive: true });
    else await writeFile(folder, entry.name, Buffer.alloc(entry.bytes, 0x61));
    const time = now - entry.daysOld * 86400;
    await fs.utimes(target, time, time);
  }
}

async function makeLongFolder(parent) {
  const folder = path.join(parent, LONG);
  await fs.mkdir(folder, { recursive: true });
  for (let i = 0; i < LONG_ENTRIES; i += 1) {
    const number = 1 + ((i * 7919) % LONG_ENTRIES);
    await fs.writeFile(path.join(folder, longName(number)), '');
  }
}

async function leftoverTemporaryFiles(folder) {
  return (await fs.readdir(folder)).filter((name) => name.startsWith('.qm-upload-'));
}

async function waitUntil(condition, { deadlineMs, what }) {
  const deadline = Date.now() + deadlineMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`${what}: not within ${deadlineMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// ---- what the test asks the page (run inside the browser) -----------------------------------

const pageTitle = () => document.querySelector('main h2')?.textContent ?? null;

// The address of the first link with exactly this text.
const linkTarget = (text) => Array.from(document.querySelectorAll('a')).find((a) => a.textContent === text)?.href ?? null;

const previewTarget = (name) => {
  const row = Array.from(document.querySelectorAll('table.styled-table tr')).find(
    (tr) => tr.querySelector('a')?.textContent === name,
  );
  return row?.querySelector('a.preview-link')?.href ?? null;
};

// The file fetched as the page's own links fetch it, and its SHA-256.
const downloadDigest = async (name) => {
  const link = Array.from(document.querySelectorAll('table.styled-table a')).find((a) => a.textContent === name);
  const answer = await fetch(link.href, { credentials: 'same-origin' });
  const bytes = await answer.arrayBuffer();
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return {
    status: answer.status,
    sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
  };
};

const uploadRows = () =>
  Array.from(document.querySelectorAll('li.qm-upload'), (li) => ({
    name: li.querySelector('.qm-upload-name').textContent,
    status: li.querySelector('.qm-upload-status').textContent,
    stored: li.querySelector('progress').value,
    done: li.classList.contains('qm-done'),
    failed: li.classList.contains('qm-failed'),
  }));

// Each date in the Modified column: whether the date part ("2026-12-13") sits on one line.
const modifiedDates = () =>
  Array.from(document.querySelectorAll('table.styled-table tbody td:nth-child(3)'))
    .filter((td) => td.textContent.length >= 10)
    .map((td) => {
      const range = document.createRange();
      range.setStart(td.firstChild, 0);
      range.setEnd(td.firstChild, 10);
      const tops = new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top)));
      return { text: td.textContent, dateOnOneLine: tops.size === 1 };
    });

// The names of the rows shown, in their order, and each head's aria-sort.
const tableState = () => ({
  names: Array.from(document.querySelectorAll('table.styled-table tbody tr'), (tr) => tr.querySelector('a').textContent),
  shown: Array.from(document.querySelectorAll('table.styled-table tbody tr'), (tr) => tr.innerText.trim()).join(' | '),
  sorts: Array.from(document.querySelectorAll('table.styled-table thead th'), (th) => th.getAttribute('aria-sort')),
  focused: document.activeElement?.closest('th')?.cellIndex ?? null,
  count: document.querySelector('.qm-filter-count')?.textContent ?? null,
});

// A long table once scrolled as far as `to` goes ("top", "middle" or "end", repeated until the
// rows stop changing): the count it gives, the rows in the page with their aria-rowindex, and
// the rows in view.
const scrolledTable = async (to) => {
  const table = document.querySelector('table.styled-table');
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const rowsNow = () => Array.from(table.tBodies[0].rows, (tr) => `${tr.getAttribute('aria-rowindex') ?? '-'} ${tr.querySelector('a').textContent}`);
  let before = null;
  for (let tries = 0; tries < 20 && JSON.stringify(before) !== JSON.stringify(rowsNow()); tries += 1) {
    before = rowsNow();
    const end = document.documentElement.scrollHeight;
    window.scrollTo(0, { top: 0, middle: end / 2, end }[to]);
    await frame();
    await frame();
  }
  const inView = Array.from(table.tBodies[0].rows).filter((tr) => {
    const box = tr.getBoundingClientRect();
    return box.bottom > 0 && box.top < window.innerHeight;
  });
  return {
    rowCount: table.getAttribute('aria-rowcount'),
    rows: rowsNow(),
    inView: inView.map((tr) => tr.querySelector('a').textContent),
  };
};

// A link near the bottom of the view focused, then the page scrolled a little at a time until
// the rows in the page change around it: whether they did, and whether it kept the focus.
const focusWhileRowsMove = async () => {
  const body = document.querySelector('table.styled-table tbody');
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const inView = Array.from(body.rows).filter((tr) => tr.getBoundingClientRect().bottom < window.innerHeight);
  const link = inView[inView.length - 1].querySelector('a');
  link.focus();
  const rowsNow = () => `${body.rows[0].getAttribute('aria-rowindex')}-${body.rows[body.rows.length - 1].getAttribute('aria-rowindex')}`;
  const before = rowsNow();
  for (let step = 0; step < 40 && rowsNow() === before; step += 1) {
    window.scrollBy(0, 20);
    await frame();
    await frame();
  }
  return { rowsMoved: rowsNow() !== before, linkInPage: body.contains(link), focused: document.activeElement === link };
};

const zipLink = () => {
  const links = Array.from(document.querySelectorAll('a')).filter((a) => a.textContent === 'Download folder as zip');
  return { count: links.length, href: links[0]?.getAttribute('href') ?? null };
};

const pageOverflow = () => document.documentElement.scrollWidth - window.innerWidth;

const clickCancelOf = (name) => {
  const row = Array.from(document.querySelectorAll('li.qm-upload')).find(
    (li) => li.querySelector('.qm-upload-name').textContent === name,
  );
  row.querySelector('button.qm-upload-cancel').click();
  return true;
};

// ---- one sharing run with one password ------------------------------------------------------

function visit({ password, label, fullVisit }) {
  describe(`${ENGINE}, password ${label}`, () => {
    let temp;
    let shared;
    let host;
    let relay;
    let browser;
    let folderUrl;
    const files = {};

    const step = dependentSteps();

    const screenshotsAt = async (name) => {
      for (const [width, height] of [
        [1280, 900],
        [390, 844],
      ]) {
        await browser.setViewport(width, height);
        await browser.screenshot(path.join(ARTIFACTS, `${label}-${name}-${width}.png`));
      }
      await browser.setViewport(1280, 900);
    };

    before(async () => {
      temp = await fs.mkdtemp(path.join(os.tmpdir(), `qm-${ENGINE}-`));
      process.once('exit', () => rmSync(temp, { recursive: true, force: true }));
      shared = path.join(temp, FOLDER);
      await fs.mkdir(path.join(shared, SUBFOLDER), { recursive: true });
      await writeFile(shared, NOTES, NOTES_TEXT);
      await writeFile(shared, WIDE, utf16le(WIDE_TEXT));
      files.download = randomBytes(300_000 + 17);
      await writeFile(shared, DOWNLOAD, files.download);
      await makeSortingFolder(shared);
      await makeLongFolder(shared);
      const picked = path.join(temp, 'picked');
      files.tiny = randomBytes(1024);
      // Longer than the uploader's window of unconfirmed bytes and its slices, and not a whole
      // number of messages, so the bytes on disk show its pacing and reading in every engine.
      files.odd = randomBytes(20 * MIB + 333);
      files.held = randomBytes(12 * MIB);
      files.paths = {
        tiny: await writeFile(picked, TINY, files.tiny),
        odd: await writeFile(picked, ODD_NAME, files.odd),
        held: await writeFile(picked, HELD, files.held),
      };
      const passwordFile = await writeFile(temp, 'password.txt', `${password}\n`);
      await fs.mkdir(ARTIFACTS, { recursive: true });

      host = await QmHostProcess.start(HOST_PROGRAM, ['--password-file', hostPath(passwordFile), hostPath(shared)], {
        deadlineMs: STEP_MS,
      });
      relay = await HoldingRelay.start(host.port);
      browser = await launchEngine(ENGINE, {
        profileDir: path.join(temp, 'profile'),
        credentials: { username: 'share', password },
        timeoutMs: STEP_MS,
      });
    });

    after(async () => {
      await browser?.close().catch(() => {});
      await relay?.close();
      await host?.stop({ deadlineMs: STEP_MS });
    });

    step('signs in and browses down to a folder and back up', async () => {
      assert.equal(await browser.open(`${relay.baseUrl}/`), 200);
      assert.equal(await browser.evaluate(pageTitle), 'Root');
      await browser.open(await browser.evaluate(linkTarget, '[Root]'));
      await browser.open(await browser.evaluate(linkTarget, FOLDER));
      assert.equal(await browser.evaluate(pageTitle), `[Root]${DISPLAY_SEPARATOR}${FOLDER}`);
      folderUrl = await browser.evaluate(() => window.location.href);
      if (!fullVisit) return;

      await browser.open(await browser.evaluate(linkTarget, SUBFOLDER));
      assert.equal(await browser.evaluate(pageTitle), `[Root]${DISPLAY_SEPARATOR}${FOLDER}${DISPLAY_SEPARATOR}${SUBFOLDER}`);
      await browser.open(await browser.evaluate(linkTarget, 'Go back to parent'));
      assert.equal(await browser.evaluate(pageTitle), `[Root]${DISPLAY_SEPARATOR}${FOLDER}`);
    });

    if (fullVisit) {
      step('previews UTF-8 and UTF-16 text', async () => {
        for (const [name, text] of [
          [NOTES, NOTES_TEXT],
          [WIDE, WIDE_TEXT],
        ]) {
          await browser.open(folderUrl);
          assert.equal(await browser.open(await browser.evaluate(previewTarget, name)), 200);
          const shown = await browser.evaluate(() => document.body.textContent);
          assert.equal(shown.replaceAll('\r\n', '\n'), text.replaceAll('\r\n', '\n'), name);
        }
        await browser.open(folderUrl);
      });

      step('downloads a file with the bytes it holds', async () => {
        const got = await browser.evaluate(downloadDigest, DOWNLOAD);
        assert.equal(got.status, 200);
        assert.equal(got.sha256, sha256(files.download));
      });

      step('keeps each date of the Modified column on one line at phone width', async () => {
        await browser.setViewport(390, 844);
        assert.equal(await browser.evaluate(() => window.innerWidth), 390);
        const dates = await browser.evaluate(modifiedDates);
        await browser.setViewport(1280, 900);
        assert.ok(dates.length >= 3, JSON.stringify(dates));
        assert.deepEqual(
          dates.filter((date) => !date.dateOnOneLine),
          [],
        );
      });
    }

    if (fullVisit) {
      step('links the zip of the folder on every folder page, the root page included', async () => {
        await browser.open(`${relay.baseUrl}/`);
        assert.deepEqual(await browser.evaluate(zipLink), { count: 1, href: '/?cmd=zip&id=' });
        await browser.open(folderUrl);
        const id = new URL(folderUrl).searchParams.get('id');
        assert.match(id, /^[0-9A-F-]{36}$/);
        assert.deepEqual(await browser.evaluate(zipLink), { count: 1, href: `/?cmd=zip&id=${id}` });
      });

      step('sorts by each column from its head, by click, Enter and Space', async () => {
        await browser.open(await browser.evaluate(linkTarget, SORTING));
        const first = await browser.evaluate(tableState);
        assert.deepEqual(first.sorts, [null, null, null], 'the first view is unsorted');
        assert.deepEqual([...first.names].sort(), SORTING_ENTRIES.map((entry) => entry.name).sort());
        for (const { column, how, sort, names } of SORT_STEPS) {
          if (how === 'click') await browser.click(sortButton(column));
          else await browser.press(sortButton(column), how);
          const state = await browser.evaluate(tableState);
          const what = `${how} on column ${column}: ${state.shown}`;
          assert.deepEqual(state.names, names, what);
          assert.deepEqual(state.sorts, [1, 2, 3].map((c) => (c === column ? sort : null)), what);
          if (how !== 'click') assert.equal(state.focused, column - 1, `${what}: the head has the focus`);
        }
      });

      step('filters the rows by name as it is typed and says how many are shown', async () => {
        // The rows keep the last sort: newest first.
        for (const [keys, names] of [
          [{ type: 'FILE' }, ['file2.txt', 'file10.txt', 'File1.txt', 'FILE03.txt']],
          [{ type: '1' }, ['file10.txt', 'File1.txt']],
          [{ type: '0.T' }, ['file10.txt']],
          [{ type: 'z' }, []],
          [{ backspaces: 9 }, ['file2.txt', 'zeta.bin', 'file10.txt', 'Alpha', 'File1.txt', 'beta', 'FILE03.txt']],
          [{ type: 'A' }, ['zeta.bin', 'Alpha', 'beta']],
        ]) {
          if (keys.type) await browser.type(FILTER_INPUT, keys.type);
          for (let i = 0; i < (keys.backspaces ?? 0); i += 1) await browser.press(FILTER_INPUT, 'Backspace');
          const state = await browser.evaluate(tableState);
          const typed = await browser.evaluate((selector) => document.querySelector(selector).value, FILTER_INPUT);
          assert.deepEqual(state.names, names, `filter "${typed}"`);
          assert.equal(state.count, `Showing ${names.length} of ${SORTING_ENTRIES.length}`, `filter "${typed}"`);
        }
        await screenshotsAt('filtered');
      });

      step('sorts and filters a long folder whose rows follow the view', async () => {
        await browser.open(folderUrl);
        await browser.open(await browser.evaluate(linkTarget, LONG));
        await browser.click(sortButton(1));
        // Rows in the page are a run of the whole order, each with its place in it, the header
        // row being the first.
        const inOrder = (state, numbers, what) => {
          assert.ok(state.rows.length > 0 && state.rows.length < numbers.length, `${what}: ${state.rows.length} rows in the page`);
          const first = numbers.indexOf(Number(/ n(\d+)\.txt$/.exec(state.rows[0])[1]));
          assert.deepEqual(state.rows, numbers.slice(first, first + state.rows.length).map((n, i) => `${first + i + 2} ${longName(n)}`), what);
          assert.equal(state.rowCount, String(numbers.length + 1), what);
        };
        const ascending = Array.from({ length: LONG_ENTRIES }, (_, i) => i + 1);
        for (const [to, seen] of [
          ['top', longName(1)],
          ['middle', null],
          ['end', longName(LONG_ENTRIES)],
          ['top', longName(1)],
        ]) {
          const state = await browser.evaluate(scrolledTable, to);
          inOrder(state, ascending, `by name, scrolled to the ${to}`);
          assert.ok(state.inView.length > 0, `rows in view at the ${to}`);
          if (seen) assert.ok(state.inView.includes(seen), `${seen} in view at the ${to}: ${state.inView}`);
        }
        assert.deepEqual(await browser.evaluate(focusWhileRowsMove), { rowsMoved: true, linkInPage: true, focused: true });
        await browser.click(sortButton(1));
        const descending = [...ascending].reverse();
        const end = await browser.evaluate(scrolledTable, 'end');
        inOrder(end, descending, 'by name descending, scrolled to the end');
        assert.ok(end.inView.includes(longName(1)), `${longName(1)} last: ${end.inView}`);
        await browser.type(FILTER_INPUT, '11');
        const filtered = descending.filter((n) => String(n).includes('11'));
        const top = await browser.evaluate(scrolledTable, 'top');
        assert.deepEqual(top.rows, filtered.map((n) => `- ${longName(n)}`), 'a short filtered list is in the page whole');
        assert.equal((await browser.evaluate(tableState)).count, `Showing ${filtered.length} of 1,200`);
        for (let i = 0; i < 2; i += 1) await browser.press(FILTER_INPUT, 'Backspace');
        inOrder(await browser.evaluate(scrolledTable, 'top'), descending, 'filter cleared');
      });

      step('fits the sorted and filtered page into a phone screen', async () => {
        await browser.setViewport(390, 844);
        const overflow = await browser.evaluate(pageOverflow);
        await browser.setViewport(1280, 900);
        assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
        await browser.open(folderUrl);
      });
    }

    step('uploads several files at once and stores their bytes', async () => {
      const picked = fullVisit ? [files.paths.tiny, files.paths.odd] : [files.paths.tiny];
      await browser.setFiles('#uploader input[type=file]', picked);
      const rows = await waitInPage(
        browser,
        (count) => {
          const rows = Array.from(document.querySelectorAll('li.qm-upload'));
          return rows.length === count && rows.every((li) => li.matches('.qm-done, .qm-failed')) && rows.length;
        },
        picked.length,
        { deadlineMs: STEP_MS, what: 'every upload ended' },
      );
      assert.equal(rows, picked.length);
      const ended = await browser.evaluate(uploadRows);
      assert.deepEqual(
        ended.filter((row) => !row.done),
        [],
        `every upload saved (errors: ${await browser.evaluate(() => document.getElementById('FileUploadError').textContent)})`,
      );
      assert.ok((await fs.readFile(path.join(shared, TINY))).equals(files.tiny), `${TINY} on disk`);
      if (fullVisit) assert.ok((await fs.readFile(path.join(shared, ODD_NAME))).equals(files.odd), `${ODD_NAME} on disk`);
      assert.deepEqual(await leftoverTemporaryFiles(shared), []);
      // The page swaps in the new listing by itself.
      await waitInPage(
        browser,
        (name) => Array.from(document.querySelectorAll('table.styled-table a'), (a) => a.textContent).includes(name),
        TINY,
        { deadlineMs: STEP_MS, what: 'the listing shows the upload' },
      );
      // The swapped-in table sorts and counts like the first.
      const swapped = await browser.evaluate(() => ({
        sortButtons: document.querySelectorAll('table.styled-table thead button.qm-sort').length,
        rows: document.querySelectorAll('table.styled-table tbody tr').length,
        count: document.querySelector('.qm-filter-count').textContent,
      }));
      assert.deepEqual(swapped, { ...swapped, sortButtons: 3, count: `Showing ${swapped.rows} of ${swapped.rows}` });
      if (fullVisit) await screenshotsAt('uploaded');
    });

    if (fullVisit) {
      step('cancels an upload half-way and leaves nothing behind', async () => {
        // The relay lets only a few MiB of the file through, so it is surely still running
        // when its Cancel button is pressed.
        relay.holdAfter(3 * MIB);
        await browser.setFiles('#uploader input[type=file]', [files.paths.held]);
        await waitInPage(
          browser,
          (name) =>
            Array.from(document.querySelectorAll('li.qm-upload')).some(
              (li) => li.querySelector('.qm-upload-name').textContent === name && li.querySelector('progress').value > 0,
            ),
          HELD,
          { deadlineMs: STEP_MS, what: 'the held upload under way' },
        );
        await screenshotsAt('uploading');
        await browser.evaluate(clickCancelOf, HELD);
        relay.release();
        const row = (await browser.evaluate(uploadRows)).find((r) => r.name === HELD);
        assert.equal(row.status, 'Cancelled.');
        assert.ok(row.failed);
        await host.waitForOutput(`Upload interrupted (connection closed): "${HELD}"`, STEP_MS);
        // The server logs the interruption just before it deletes the temporary file.
        await waitUntil(async () => (await leftoverTemporaryFiles(shared)).length === 0, {
          deadlineMs: STEP_MS,
          what: 'the temporary file deleted',
        });
        assert.equal(existsSync(path.join(shared, HELD)), false);
      });
    }

    step('logged the uploads and stops cleanly', async () => {
      await host.waitForOutput(`Upload completed: "${TINY}" (${files.tiny.length} bytes)`, STEP_MS);
      if (fullVisit) await host.waitForOutput(`Upload completed: "${ODD_NAME}" (${files.odd.length} bytes)`, STEP_MS);
      const { code, signal } = await host.stop({ deadlineMs: STEP_MS });
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, host.log);
    });
  });
}

// ---- the folder as one zip (Chromium) -------------------------------------------------------

const ALBUM = 'Album';
// The folder's visible tree: nested and empty folders, a non-ASCII name, an empty file and one
// of several 16 KiB pieces. A symbolic link is never listed, so it is never in the zip either.
const ALBUM_FILES = {
  'a.txt': Buffer.from('first file\n'),
  'März – Übersicht.txt': Buffer.from('Grüße\n'),
  'zero.bin': Buffer.alloc(0),
  'Sub/b.bin': randomBytes(70_000),
  'Sub/Deeper/c.txt': Buffer.from('nested\n'),
};
const ALBUM_FOLDERS = ['Sub/', 'Sub/Deeper/', 'Empty/'];
const ALBUM_LINK = 'Sub/outside.txt';

// Every entry of the archive as Python's zipfile reads it, with each entry's CRC checked.
function readZip(file) {
  const program = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    entries = {}
    for info in archive.infolist():
        data = archive.read(info)
        entries[info.filename] = {"folder": info.is_dir(), "sha256": hashlib.sha256(data).hexdigest(),
                                  "utf8": bool(info.flag_bits & 0x800)}
    print(json.dumps({"badEntry": archive.testzip(), "entries": entries}))
`;
  return JSON.parse(execFileSync('python3', ['-c', program, file], { encoding: 'utf8' }));
}

// The entries named as in the folder itself: an archive may put them under the folder's name.
function withoutFolderPrefix(entries) {
  const names = Object.keys(entries);
  const prefix = `${ALBUM}/`;
  if (names.length === 0 || !names.every((name) => name.startsWith(prefix))) return entries;
  return Object.fromEntries(
    Object.entries(entries)
      .map(([name, entry]) => [name.slice(prefix.length), entry])
      .filter(([name]) => name !== ''),
  );
}

// Needs the server's zip command: a download of the folder's visible tree, names as the pages
// show them joined with "/", every file whole.
function downloadsTheFolderAsZip() {
  describe(`${ENGINE}, the folder as one zip`, () => {
    let temp;
    let host;
    let browser;
    const step = dependentSteps();

    before(async () => {
      temp = await fs.mkdtemp(path.join(os.tmpdir(), `qm-${ENGINE}-zip-`));
      process.once('exit', () => rmSync(temp, { recursive: true, force: true }));
      const album = path.join(temp, ALBUM);
      for (const folder of ALBUM_FOLDERS) await fs.mkdir(path.join(album, folder), { recursive: true });
      for (const [name, bytes] of Object.entries(ALBUM_FILES)) await writeFile(album, name, bytes);
      const outside = await writeFile(temp, 'outside.txt', 'not shared\n');
      await fs.symlink(outside, path.join(album, ALBUM_LINK));
      const password = 'zip-test 42';
      const passwordFile = await writeFile(temp, 'password.txt', `${password}\n`);
      host = await QmHostProcess.start(HOST_PROGRAM, ['--password-file', hostPath(passwordFile), hostPath(album)], {
        deadlineMs: STEP_MS,
      });
      browser = await launchEngine(ENGINE, {
        profileDir: path.join(temp, 'profile'),
        credentials: { username: 'share', password },
        timeoutMs: STEP_MS,
      });
    });

    after(async () => {
      await browser?.close().catch(() => {});
      await host?.stop({ deadlineMs: STEP_MS });
    });

    step('downloads the folder through its zip link with every visible file and folder', async () => {
      await browser.open(`${host.baseUrl}/`);
      await browser.open(await browser.evaluate(linkTarget, '[Root]'));
      await browser.open(await browser.evaluate(linkTarget, ALBUM));
      const zipFile = path.join(temp, 'Album.zip');
      await browser.downloadByClicking('a.qm-zip-link', zipFile);

      const { badEntry, entries } = readZip(zipFile);
      assert.equal(badEntry, null, 'every entry reads with its CRC');
      const found = withoutFolderPrefix(entries);
      const files = Object.entries(found).filter(([, entry]) => !entry.folder);
      assert.deepEqual(
        Object.fromEntries(files.map(([name, entry]) => [name, entry.sha256])),
        Object.fromEntries(Object.entries(ALBUM_FILES).map(([name, bytes]) => [name, sha256(bytes)])),
      );
      const folders = Object.keys(found).filter((name) => found[name].folder);
      assert.ok(folders.includes('Empty/'), `the empty folder is in the zip (folders: ${folders})`);
      assert.deepEqual(
        folders.filter((name) => !ALBUM_FOLDERS.includes(name)),
        [],
        'no folder beyond the shared tree',
      );
      assert.deepEqual(
        Object.keys(entries).filter((name) => !/^[\x20-\x7e]*$/.test(name) && !entries[name].utf8),
        [],
        'non-ASCII names carry the UTF-8 flag',
      );
    });

    step('stops cleanly', async () => {
      const { code, signal } = await host.stop({ deadlineMs: STEP_MS });
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, host.log);
    });
  });
}

visit({ password: 'pässwörd 42', label: 'latin', fullVisit: true });
visit({ password: 'upload-test 42', label: 'ascii', fullVisit: false });
if (ENGINE === 'chromium') downloadsTheFolderAsZip();
