// How long a folder page of many entries takes to sort and to filter in one engine (Chromium,
// Firefox ESR or WebKitGTK, all Debian's): qmhost shares a folder of --entries files with
// names, sizes and times in no order, the engine opens its page, and the page's own column
// heads and filter field are worked from inside the page, as a click or a key would work them.
// Each sort is timed from the click to the rows in their new order (the script: keys, order
// and one move of the rows), to the end of the new layout (with style and layout), and to the
// next frame; each filter from the input event to the end of the layout.
// The engines are driven as in browser-upload.mjs (support/PlainBrowsers.mjs), with network
// monitoring never switched on; WebKit needs a display: run under xvfb-run.
//
// Usage: node --experimental-websocket bench/page-sort.mjs [--engine chromium|firefox|webkit]
//          [--browser PATH] [--qmhost PATH] [--entries N] [--runs N]
// Prints one line per column and run, then "median sort-COLUMN SCRIPT_MS LAYOUT_MS FRAME_MS"
// for each column and "median filter LAYOUT_MS" (typing a character that leaves about a third
// of the rows, and clearing it again), then "scroll N screens: median MS, longest MS".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { QmHostProcess } from '../tests/browser/support/QmHostProcess.mjs';
import { DEFAULT_BROWSERS, launchEngine } from './support/PlainBrowsers.mjs';

const COLUMNS = ['name', 'size', 'modified'];

function parseArguments(argv) {
  const options = {
    engine: 'chromium',
    qmhost: new URL('../build/out/qmhost', import.meta.url).pathname,
    entries: 10_000,
    runs: 11,
  };
  for (let i = 0; i + 1 < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
  if (!DEFAULT_BROWSERS[options.engine]) throw new Error(`unknown --engine ${options.engine}`);
  options.browser ??= DEFAULT_BROWSERS[options.engine];
  options.entries = Number(options.entries);
  options.runs = Number(options.runs);
  return options;
}

// Files named IMG_<n>.jpg with sizes and times that follow neither the names nor the order
// they are created in; the sizes are holes, so the folder costs no disk.
function makeFolder(folder, entries) {
  fs.mkdirSync(folder, { recursive: true });
  const now = Date.now() / 1000;
  for (let i = 0; i < entries; i += 1) {
    const scrambled = (i * 7919) % entries;
    const file = path.join(folder, `IMG_${scrambled}.jpg`);
    fs.writeFileSync(file, '');
    fs.truncateSync(file, ((i * 104_729) % 50_000) * 1024);
    const time = now - ((i * 15_485_863) % 3_000_000);
    fs.utimesSync(file, time, time);
  }
}

// One activation of a column head, as a click delivers it, timed inside the page.
const sortOnce = (column) => `(async () => {
  const button = document.querySelector('table.styled-table thead th:nth-child(${column + 1}) button');
  const start = performance.now();
  button.click();
  const script = performance.now() - start;
  document.body.offsetHeight;
  const layout = performance.now() - start;
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return { script, layout, frame: performance.now() - start, sort: button.parentElement.getAttribute('aria-sort') };
})()`;

// The filter field set to `text` and told so, as typing does, timed inside the page.
const filterOnce = (text) => `(() => {
  const input = document.querySelector('.qm-filter input');
  const start = performance.now();
  input.value = ${JSON.stringify(text)};
  input.dispatchEvent(new Event('input', { bubbles: true }));
  document.body.offsetHeight;
  return { layout: performance.now() - start, count: document.querySelector('.qm-filter-count').textContent };
})()`;

// The page scrolled from top to end a screenful at a time, each step timed to the next frame,
// as a long list brings the rows near the view into the page.
const scrollThrough = `(async () => {
  const steps = [];
  for (let top = 0; top < document.documentElement.scrollHeight; top += window.innerHeight) {
    const start = performance.now();
    window.scrollTo(0, top);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    steps.push(performance.now() - start);
  }
  window.scrollTo(0, 0);
  return steps;
})()`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

// The shared folder's page, two folder links down from the root page ("[Root]", then the
// folder); resolves with the number of rows it lists.
async function openSharedFolder(tab, host) {
  let page = `${host.baseUrl}/`;
  for (let depth = 0; depth <= 2; depth += 1) {
    await tab.navigate(page, 'table.styled-table thead button.qm-sort');
    if (depth === 2) break;
    page = await tab.evaluate(`(document.querySelector('table.styled-table tbody a') || {}).href || null`);
    if (!page) throw new Error('a page on the way to the shared folder lists no folder');
  }
  // A long list keeps only the rows near the view in the document and gives the full count.
  return tab.evaluate(`(() => {
    const table = document.querySelector('table.styled-table');
    const count = table.getAttribute('aria-rowcount');
    return count ? Number(count) - 1 : table.querySelectorAll('tbody tr').length;
  })()`);
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), `qm-page-sort-${options.engine}-`));
  const folder = path.join(temp, 'Photos');
  makeFolder(folder, options.entries);
  fs.mkdirSync(path.join(temp, 'profile'));
  const host = await QmHostProcess.start(options.qmhost, [folder], { deadlineMs: 120_000 });
  let browser = null;
  try {
    browser = await launchEngine(options, path.join(temp, 'profile'));
    const { tab } = browser;
    const rows = await openSharedFolder(tab, host);
    if (rows !== options.entries) throw new Error(`the page lists ${rows} rows, not ${options.entries}`);
    for (const [column, name] of COLUMNS.entries()) {
      const scripts = [];
      const layouts = [];
      const frames = [];
      for (let run = 0; run < options.runs; run += 1) {
        const { script, layout, frame, sort } = await tab.evaluate(sortOnce(column));
        scripts.push(script);
        layouts.push(layout);
        frames.push(frame);
        console.log(
          `run ${run + 1} sort-${name} ${sort}: script ${script.toFixed(1)} ms, with layout ${layout.toFixed(1)} ms, next frame ${frame.toFixed(1)} ms`,
        );
      }
      console.log(
        `median sort-${name} ${median(scripts).toFixed(1)} ${median(layouts).toFixed(1)} ${median(frames).toFixed(1)}`,
      );
    }
    const filters = [];
    for (let run = 0; run < options.runs; run += 1) {
      for (const text of ['7', '']) {
        const { layout, count } = await tab.evaluate(filterOnce(text));
        filters.push(layout);
        console.log(`run ${run + 1} filter "${text}" ${layout.toFixed(1)} ms (${count})`);
      }
    }
    console.log(`median filter ${median(filters).toFixed(1)}`);
    const steps = await tab.evaluate(scrollThrough);
    console.log(`scroll ${steps.length} screens: median ${median(steps).toFixed(1)} ms, longest ${Math.max(...steps).toFixed(1)} ms`);
  } finally {
    await browser?.close();
    await host.stop({ deadlineMs: 30_000 });
    fs.rmSync(temp, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`page-sort: ${error.message}`);
    process.exit(1);
  },
);
