// Browser upload speed, one headless Chromium for both sides: a file uploaded through a qmhost
// folder page (its own uploader, picked with the page's file input), and the same file sent by
// that Chromium's fetch() as one PUT to a WebDAV server. Chromium is driven over the DevTools
// protocol directly, and the Network domain is never enabled: with network events on, Chromium
// copies every WebSocket frame to the driver and the page runs several times slower.
//
// Usage: node --experimental-websocket bench/browser-upload.mjs --chromium PATH --qmhost-page URL
//          --qmhost-dir DIR --put-page URL --put-url-prefix URL --put-dir DIR --files F1,F2,... [--runs N]
// qmhost-page is the folder page of the shared folder qmhost-dir; put-page is any page of the
// WebDAV server's origin; a file F is PUT to put-url-prefix + its base name and lands in put-dir.
// The files are distinct names (hard links of one file will do); each run uploads the next one.
// Prints one line per run and side, then "median qmhost SECONDS" and "median put SECONDS".
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { CHROMIUM_ARGS } from '../tests/browser/support/ChromiumFlags.mjs';

const STEP_MS = 600_000;

function parseArguments(argv) {
  const options = { runs: 3 };
  for (let i = 0; i + 1 < argv.length; i += 2) options[argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[i + 1];
  for (const key of ['chromium', 'qmhostPage', 'qmhostDir', 'putPage', 'putUrlPrefix', 'putDir', 'files']) {
    if (!options[key]) throw new Error(`missing --${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`);
  }
  options.files = options.files.split(',');
  options.runs = Number(options.runs);
  if (options.files.length < options.runs) throw new Error('needs one file per run');
  return options;
}

// Starts Chromium with a fresh profile and resolves with it and its DevTools address.
function launchChromium(executable, profile) {
  const child = spawn(executable, [...CHROMIUM_ARGS, `--user-data-dir=${profile}`, '--remote-debugging-port=0', 'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`Chromium did not start:\n${output}`)), 30_000);
    child.stderr.on('data', (data) => {
      output += data;
      const found = /DevTools listening on (ws:\/\/\S+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve({ child, address: found[1] });
      }
    });
    child.once('exit', (code) => reject(new Error(`Chromium ended (${code}):\n${output}`)));
  });
}

// The DevTools protocol over one WebSocket, with flat sessions.
class DevTools {
  static async connect(address) {
    const socket = new WebSocket(address);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = () => reject(new Error(`cannot reach ${address}`));
    });
    return new DevTools(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
    };
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.socket.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  close() {
    this.socket.close();
  }
}

// One tab, reached through its flat session; only the Page-less Runtime and DOM calls are used.
class Tab {
  static async open(devTools) {
    const { targetId } = await devTools.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await devTools.send('Target.attachToTarget', { targetId, flatten: true });
    return new Tab(devTools, sessionId);
  }

  constructor(devTools, sessionId) {
    this.devTools = devTools;
    this.sessionId = sessionId;
  }

  send(method, params) {
    return this.devTools.send(method, params, this.sessionId);
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
      timeout: STEP_MS,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }

  async navigate(url, readySelector) {
    await this.send('Page.navigate', { url });
    const deadline = Date.now() + 60_000;
    for (;;) {
      const ready = await this.evaluate(
        `document.readyState === 'complete' && location.href === ${JSON.stringify(url)} && !!document.querySelector(${JSON.stringify(readySelector)})`,
      ).catch(() => false);
      if (ready) return;
      if (Date.now() > deadline) throw new Error(`${url} did not load`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  async setInputFile(selector, file) {
    const { root } = await this.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await this.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error(`no ${selector} on the page`);
    await this.send('DOM.setFileInputFiles', { nodeId, files: [file] });
  }
}

// Through the folder page: from the moment the page sees the picked file to its row's end.
async function uploadThroughFolderPage(tab, options, file) {
  await tab.navigate(options.qmhostPage, '#uploader input[type=file]');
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

// The same Chromium's fetch() PUT of the picked file, from a page of the WebDAV server's origin.
async function uploadWithPut(tab, options, file) {
  await tab.navigate(options.putPage, 'body');
  await tab.evaluate(`(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    document.body.append(input);
  })()`);
  await tab.setInputFile('#bench-file', file);
  const target = options.putUrlPrefix + encodeURIComponent(path.basename(file));
  const result = await tab.evaluate(`(async () => {
    const file = document.getElementById('bench-file').files[0];
    const start = performance.now();
    const response = await fetch(${JSON.stringify(target)}, { method: 'PUT', body: file });
    return { ms: performance.now() - start, status: response.status };
  })()`);
  if (result.status !== 201 && result.status !== 204) throw new Error(`PUT answered HTTP ${result.status}`);
  return result.ms / 1000;
}

// Waits up to 10 s for Chromium to end after Browser.close, then kills it.
async function stopChromium(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
  await ended;
  clearTimeout(timer);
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
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-bench-chromium-'));
  const { child, address } = await launchChromium(options.chromium, profile);
  try {
    const devTools = await DevTools.connect(address);
    const tab = await Tab.open(devTools);
    const times = { qmhost: [], put: [] };
    for (let run = 0; run < options.runs; run += 1) {
      const file = options.files[run];
      const sides = [
        ['qmhost', () => uploadThroughFolderPage(tab, options, file), options.qmhostDir],
        ['put', () => uploadWithPut(tab, options, file), options.putDir],
      ];
      // Alternating the order keeps page-cache and disk write-back effects from favouring one side.
      if (run % 2 === 1) sides.reverse();
      for (const [side, upload, folder] of sides) {
        const seconds = await upload();
        checkAndRemove(folder, file);
        times[side].push(seconds);
        console.log(`run ${run + 1} ${side} ${seconds.toFixed(3)} s`);
      }
    }
    console.log(`median qmhost ${median(times.qmhost).toFixed(3)}`);
    console.log(`median put ${median(times.put).toFixed(3)}`);
    await devTools.send('Browser.close').catch(() => {});
    devTools.close();
  } finally {
    await stopChromium(child);
    // Chromium's helper processes may still be leaving files behind for a moment.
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
