// Browser upload speed in one engine (Chromium, Firefox ESR or WebKitGTK, all Debian's), one
// browser for every side: a file uploaded through a qmhost folder page (its own uploader, picked
// with the page's file input); the same file streamed by a bare page over one WebSocket to a
// sink that only counts bytes (the engine's ceiling for any WebSocket upload; once with the
// pieces Blob.stream() hands out, once with 1 MiB messages of 8 MiB slices, once with 1 MiB
// Blob slices that the socket reads itself, and the fastest counts); and the file sent by that
// browser's fetch() as one PUT (to a WebDAV server when given, else to the counting sink).
//
// Each engine is driven over its plainest protocol, with network monitoring never switched on
// (support/PlainBrowsers.mjs); WebKit needs a display: run under xvfb-run.
//
// Usage: node --experimental-websocket bench/browser-upload.mjs [--engine chromium|firefox|webkit]
//          [--browser PATH] --qmhost-page URL --qmhost-dir DIR
//          [--put-page URL --put-url-prefix URL --put-dir DIR] --files F1,F2,... [--runs N]
// qmhost-page is the folder page of the shared folder qmhost-dir; put-page is any page of the
// WebDAV server's origin; a file F is PUT to put-url-prefix + its base name and lands in put-dir.
// The files are distinct names (hard links of one file will do); each run uploads the next one.
// Prints one line per run and side (after an untimed warm-up round of every side), then
// "median SIDE SECONDS" for qmhost, ceiling (and the three ceiling forms, stream, slices and
// blobs) and put. With --page-without-server 1 also "nostore": the
// same page and uploader against a sink that answers the protocol without storing anything,
// which tells the page's own cost from the server's; --uploader PATH serves another uploader
// script for that side, and --sides a,b limits the run to the sides named.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { CountingSink } from './support/CountingSink.mjs';
import { DEFAULT_BROWSERS, launchEngine } from './support/PlainBrowsers.mjs';

function parseArguments(argv) {
  const options = { runs: 3, engine: 'chromium' };
  for (let i = 0; i + 1 < argv.length; i += 2) options[argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[i + 1];
  if (!DEFAULT_BROWSERS[options.engine]) throw new Error(`unknown --engine ${options.engine}`);
  options.browser ??= options.chromium ?? DEFAULT_BROWSERS[options.engine];
  for (const key of ['qmhostPage', 'qmhostDir', 'files']) {
    if (!options[key]) throw new Error(`missing --${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`);
  }
  options.files = options.files.split(',');
  options.runs = Number(options.runs);
  if (options.files.length < options.runs) throw new Error('needs one file per run');
  return options;
}

// Through the folder page: from the moment the page sees the picked file to its row's end.
async function uploadThroughFolderPage(tab, pageUrl, file) {
  await tab.navigate(pageUrl, '#uploader input[type=file]');
  await tab.evaluate(`(() => {
    window.benchUpload = new Promise((resolve) => {
      let picked = 0;
      document.addEventListener('change', () => { picked = performance.now(); }, true);
      new MutationObserver(() => {
        const row = document.querySelector('li.qm-upload.qm-done, li.qm-upload.qm-failed');
        if (row) resolve({ ms: performance.now() - picked, status: row.querySelector('.qm-upload-status').textContent });
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
  })()`);
  await tab.setInputFile('#uploader input[type=file]', file);
  const result = await tab.evaluate('window.benchUpload');
  if (!result.status.startsWith('Uploaded')) throw new Error(`qmhost upload failed: ${result.status}`);
  return result.ms / 1000;
}

// The same browser's fetch() PUT of the picked file, from a page of the server's origin.
async function uploadWithPut(tab, options, sink, file) {
  await tab.navigate(options.putPage ?? `${sink.baseUrl}/`, 'body');
  await addFileInput(tab, file);
  const target = (options.putUrlPrefix ?? `${sink.baseUrl}/`) + encodeURIComponent(path.basename(file));
  const result = await tab.evaluate(`(async () => {
    const file = document.getElementById('bench-file').files[0];
    const start = performance.now();
    const response = await fetch(${JSON.stringify(target)}, { method: 'PUT', body: file });
    return { ms: performance.now() - start, status: response.status };
  })()`);
  if (result.status !== 201 && result.status !== 204) throw new Error(`PUT answered HTTP ${result.status}`);
  return result.ms / 1000;
}

// The ceiling: a bare page of the sink's origin streams the picked file over one WebSocket to
// the counting sink, sending each piece as soon as it is read, with nothing in the way (no
// window, no replies, no progress); timed from the socket's opening to the sink's "DONE".
async function uploadToCeiling(tab, sink, file, form) {
  await tab.navigate(`${sink.baseUrl}/`, 'body');
  await addFileInput(tab, file);
  const result = await tab.evaluate(`(async () => {
    const MESSAGE = 1024 * 1024, SLICE = 8 * MESSAGE;
    const file = document.getElementById('bench-file').files[0];
    const start = performance.now();
    const socket = new WebSocket(${JSON.stringify(sink.baseUrl.replace('http:', 'ws:'))} + '/');
    await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = () => reject(new Error('no socket')); });
    const done = new Promise((resolve) => { socket.onmessage = (event) => resolve(event.data); });
    socket.send(String(file.size));
    if (${JSON.stringify(form)} === 'stream') {
      const reader = file.stream().getReader();
      for (;;) {
        const { done: ended, value } = await reader.read();
        if (ended) break;
        socket.send(value);
      }
    } else if (${JSON.stringify(form)} === 'blobs') {
      for (let at = 0; at < file.size; at += MESSAGE) socket.send(file.slice(at, at + MESSAGE));
    } else {
      for (let at = 0; at < file.size; at += SLICE) {
        const slice = new Uint8Array(await file.slice(at, at + SLICE).arrayBuffer());
        for (let offset = 0; offset < slice.byteLength; offset += MESSAGE) socket.send(slice.subarray(offset, offset + MESSAGE));
      }
    }
    const answer = await done;
    const ms = performance.now() - start;
    socket.close();
    return { ms, answer };
  })()`);
  if (result.answer !== 'DONE') throw new Error(`ceiling sink answered ${result.answer}`);
  return result.ms / 1000;
}

async function addFileInput(tab, file) {
  await tab.evaluate(`(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    document.body.append(input);
  })()`);
  await tab.setInputFile('#bench-file', file);
}


// Writes and removes a file of `bytes` right before a timed side. On a virtual machine whose host
// takes back memory the guest frees, the first write into the page cache after a pause runs far
// slower than the next (1 GiB: 5.8 s against 0.3 s here); the removal leaves warm pages, so the
// side that stores the upload does not pay for the host's bookkeeping.
function warmPageCacheMemory(folder, bytes) {
  const scratch = path.join(folder, 'warm-page-cache.bin');
  const zeros = Buffer.alloc(1024 * 1024);
  const descriptor = fs.openSync(scratch, 'w');
  try {
    for (let written = 0; written < bytes; written += zeros.length) {
      fs.writeSync(descriptor, zeros, 0, Math.min(zeros.length, bytes - written));
    }
  } finally {
    fs.closeSync(descriptor);
  }
  fs.rmSync(scratch);
}

function checkAndRemove(folder, file) {
  const copy = path.join(folder, path.basename(file));
  const size = fs.statSync(copy).size;
  if (size !== fs.statSync(file).size) throw new Error(`${copy} has ${size} bytes`);
  fs.rmSync(copy);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `qm-bench-${options.engine}-`));
  const sink = await CountingSink.start({
    uploaderScriptPath: options.uploader ?? new URL('../static/uploader.js', import.meta.url),
  });
  const browser = await launchEngine(options, profile);
  try {
    const { tab } = browser;
    const times = { qmhost: [], stream: [], slices: [], blobs: [], ceiling: [], put: [], nostore: [] };
    // Run -1 warms every side up untimed: the first upload of a fresh browser pays for starting
    // its file reading and socket machinery, and would otherwise count against whichever side
    // the order puts first.
    for (let run = -1; run < options.runs; run += 1) {
      const file = options.files[Math.max(run, 0)];
      const fileBytes = fs.statSync(file).size;
      const sides = [
        ['qmhost', () => uploadThroughFolderPage(tab, options.qmhostPage, file), options.qmhostDir],
        ['stream', () => uploadToCeiling(tab, sink, file, 'stream'), null],
        ['slices', () => uploadToCeiling(tab, sink, file, 'slices'), null],
        ['blobs', () => uploadToCeiling(tab, sink, file, 'blobs'), null],
        ['put', () => uploadWithPut(tab, options, sink, file), options.putDir ?? null],
      ];
      // Alternating the order keeps page-cache and disk write-back effects from favouring one side.
      if (options.pageWithoutServer) {
        sides.push(['nostore', () => uploadThroughFolderPage(tab, `${sink.baseUrl}/uploader-page?run=${run + 1}`, file), null]);
      }
      if (run % 2 === 1) sides.reverse();
      for (const [side, upload, folder] of sides.filter(([side]) => !options.sides || options.sides.split(',').includes(side))) {
        warmPageCacheMemory(profile, fileBytes);
        const seconds = await upload();
        if (folder) checkAndRemove(folder, file);
        console.log(`${run < 0 ? 'warm-up' : `run ${run + 1}`} ${side} ${seconds.toFixed(3)} s`);
        if (run >= 0) times[side].push(seconds);
      }
      if (run < 0) continue;
      const forms = [times.stream[run], times.slices[run], times.blobs[run]];
      if (forms.every((seconds) => seconds !== undefined)) times.ceiling.push(Math.min(...forms));
    }
    for (const side of ['qmhost', 'ceiling', 'stream', 'slices', 'blobs', 'put', 'nostore']) {
      if (times[side].length > 0) console.log(`median ${side} ${median(times[side]).toFixed(3)}`);
    }
  } finally {
    await browser.close();
    await sink.close();
    // The browser's helper processes may still be leaving files behind for a moment.
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (error) {
      console.error(`browser-upload: profile ${profile} left behind: ${error.message}`);
    }
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`browser-upload: ${error.message}`);
    process.exit(1);
  },
);
