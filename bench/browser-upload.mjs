// Browser upload speed in one engine (Chromium, Firefox ESR or WebKitGTK, all Debian's), one
// browser for every side: a file uploaded through a qmhost folder page (its own uploader, picked
// with the page's file input); the same file streamed by a bare page over one WebSocket to a
// sink that only counts bytes (the engine's ceiling for any WebSocket upload; once with the
// pieces Blob.stream() hands out, once with 1 MiB messages of 8 MiB slices, and the faster
// counts); and the file sent by that browser's fetch() as one PUT (to a WebDAV server when
// given, else to the counting sink).
//
// Each engine is driven over its plainest protocol, and network monitoring is never switched
// on: with network events on, Chromium copies every WebSocket frame to the driver and the page
// runs several times slower. Chromium: the DevTools protocol without the Network domain;
// Firefox: WebDriver BiDi with no event subscribed; WebKit: classic WebDriver (WebKitWebDriver
// and MiniBrowser, which needs a display: run under xvfb-run).
//
// Usage: node --experimental-websocket bench/browser-upload.mjs [--engine chromium|firefox|webkit]
//          [--browser PATH] --qmhost-page URL --qmhost-dir DIR
//          [--put-page URL --put-url-prefix URL --put-dir DIR] --files F1,F2,... [--runs N]
// qmhost-page is the folder page of the shared folder qmhost-dir; put-page is any page of the
// WebDAV server's origin; a file F is PUT to put-url-prefix + its base name and lands in put-dir.
// The files are distinct names (hard links of one file will do); each run uploads the next one.
// Prints one line per run and side, then "median SIDE SECONDS" for qmhost, ceiling (and the two
// ceiling forms, stream and slices) and put. With --page-without-server 1 also "nostore": the
// same page and uploader against a sink that answers the protocol without storing anything,
// which tells the page's own cost from the server's; --uploader PATH serves another uploader
// script for that side, and --sides a,b limits the run to the sides named.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import net from 'node:net';
import path from 'node:path';

import { CHROMIUM_ARGS } from '../tests/browser/support/ChromiumFlags.mjs';
import { CountingSink } from './support/CountingSink.mjs';

const STEP_MS = 600_000;

const DEFAULT_BROWSERS = {
  chromium: '/usr/bin/chromium',
  firefox: '/usr/bin/firefox-esr',
  webkit: '/usr/bin/WebKitWebDriver',
};
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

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

// Firefox over WebDriver BiDi: one session, no event subscribed.
class BiDi {
  static async connect(address) {
    const socket = new WebSocket(`${address}/session`);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = () => reject(new Error(`cannot reach ${address}`));
    });
    const bidi = new BiDi(socket);
    await bidi.send('session.new', { capabilities: { alwaysMatch: { acceptInsecureCerts: false } } });
    return bidi;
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
      if (message.type === 'error') waiting.reject(new Error(`${waiting.method}: ${message.error} ${message.message}`));
      else waiting.resolve(message.result);
    };
  }

  send(method, params = {}) {
    const id = this.nextId++;
    this.socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }
}

class FirefoxTab {
  static async open(bidi) {
    const { contexts } = await bidi.send('browsingContext.getTree', {});
    return new FirefoxTab(bidi, contexts[0].context);
  }

  constructor(bidi, context) {
    this.bidi = bidi;
    this.context = context;
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.bidi.send('script.evaluate', {
      expression,
      target: { context: this.context },
      awaitPromise: true,
      serializationOptions: { maxObjectDepth: 2 },
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text}`);
    return fromBiDiValue(result);
  }

  // A page that has just finished an upload may still be fetching its refreshed listing, or
  // reloading; a navigation that meets that is aborted, and is simply made again.
  async navigate(url, readySelector) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        await this.bidi.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' });
        break;
      } catch (error) {
        if (attempt === 3 || !error.message.includes('NS_BINDING_ABORTED')) throw error;
      }
    }
    await waitForSelector(this, url, readySelector);
  }

  async setInputFile(selector, file) {
    const { result } = await this.bidi.send('script.evaluate', {
      expression: `document.querySelector(${JSON.stringify(selector)})`,
      target: { context: this.context },
      awaitPromise: false,
    });
    if (result.type !== 'node') throw new Error(`no ${selector} on the page`);
    await this.bidi.send('input.setFiles', { context: this.context, element: { sharedId: result.sharedId }, files: [file] });
  }
}

// The plain values the benchmark's page scripts return, from BiDi's serialised form.
function fromBiDiValue(value) {
  switch (value.type) {
    case 'undefined':
    case 'null':
      return null;
    case 'string':
    case 'number':
    case 'boolean':
      return value.value;
    case 'object':
      return Object.fromEntries(value.value.map(([key, inner]) => [key, fromBiDiValue(inner)]));
    default:
      throw new Error(`unexpected ${value.type} from the page`);
  }
}

// Starts Firefox with a fresh profile and resolves with it and its WebDriver BiDi address.
function launchFirefox(executable, profile) {
  // Nothing of Firefox's own background traffic, which this network refuses anyway.
  fs.writeFileSync(
    path.join(profile, 'user.js'),
    [
      'user_pref("browser.shell.checkDefaultBrowser", false);',
      'user_pref("app.update.enabled", false);',
      'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
      'user_pref("toolkit.telemetry.enabled", false);',
      'user_pref("browser.startup.homepage_override.mstone", "ignore");',
      'user_pref("network.captive-portal-service.enabled", false);',
      'user_pref("network.connectivity-service.enabled", false);',
      'user_pref("browser.safebrowsing.update.enabled", false);',
      'user_pref("extensions.update.enabled", false);',
      '',
    ].join('\n'),
  );
  const child = spawn(executable, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0', 'about:blank'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`Firefox did not start:\n${output}`)), 60_000);
    const look = (data) => {
      output += data;
      const found = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve({ child, address: found[1] });
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.once('exit', (code) => reject(new Error(`Firefox ended (${code}):\n${output}`)));
  });
}

// WebKitGTK over classic WebDriver: plain HTTP requests to WebKitWebDriver.
class WebKitTab {
  static async open(driverAddress) {
    const answer = await webDriver(driverAddress, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', '--full-screen'] },
        },
      },
    });
    const tab = new WebKitTab(driverAddress, answer.sessionId);
    await webDriver(driverAddress, 'POST', `/session/${tab.sessionId}/timeouts`, { script: STEP_MS, pageLoad: 60_000 });
    return tab;
  }

  constructor(driverAddress, sessionId) {
    this.driverAddress = driverAddress;
    this.sessionId = sessionId;
  }

  command(method, route, body) {
    return webDriver(this.driverAddress, method, `/session/${this.sessionId}${route}`, body);
  }

  evaluate(expression) {
    return this.command('POST', '/execute/async', {
      script: `const done = arguments[0]; Promise.resolve(${expression}).then(done, (e) => done({ pageError: String(e) }));`,
      args: [],
    }).then((value) => {
      if (value && value.pageError) throw new Error(`${expression}: ${value.pageError}`);
      return value;
    });
  }

  async navigate(url, readySelector) {
    await this.command('POST', '/url', { url });
    await waitForSelector(this, url, readySelector);
  }

  async setInputFile(selector, file) {
    const element = await this.command('POST', '/element', { using: 'css selector', value: selector });
    const id = Object.values(element)[0];
    await this.command('POST', `/element/${id}/value`, { text: file });
  }

  close() {
    return this.command('DELETE', '', undefined);
  }
}

async function webDriver(address, method, route, body) {
  const response = await fetch(`${address}${route}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${method} ${route}: ${value?.error} ${value?.message}`);
  return value;
}

// Starts WebKitWebDriver on a free port and resolves once it answers.
async function launchWebKitDriver(executable) {
  const port = await new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
  const child = spawn(executable, [`--port=${port}`, '--host=127.0.0.1'], { stdio: 'ignore' });
  const address = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 30_000;
  for (;;) {
    const ready = await fetch(`${address}/status`).then((r) => r.ok, () => false);
    if (ready) return { child, address };
    if (child.exitCode !== null || Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Waits until the page at url has loaded and shows the selector.
async function waitForSelector(tab, url, readySelector) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const ready = await tab
      .evaluate(
        `document.readyState === 'complete' && location.href === ${JSON.stringify(url)} && !!document.querySelector(${JSON.stringify(readySelector)})`,
      )
      .catch(() => false);
    if (ready) return;
    if (Date.now() > deadline) throw new Error(`${url} did not load`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// One browser of the engine with a tab and what ends it.
async function launchEngine(options, profile) {
  if (options.engine === 'chromium') {
    const { child, address } = await launchChromium(options.browser, profile);
    const devTools = await DevTools.connect(address);
    const tab = await Tab.open(devTools);
    return {
      tab,
      close: async () => {
        await devTools.send('Browser.close').catch(() => {});
        devTools.close();
        await stopBrowser(child);
      },
    };
  }
  if (options.engine === 'firefox') {
    const { child, address } = await launchFirefox(options.browser, profile);
    const bidi = await BiDi.connect(address);
    const tab = await FirefoxTab.open(bidi);
    return {
      tab,
      close: async () => {
        await bidi.send('browser.close').catch(() => {});
        await stopBrowser(child);
      },
    };
  }
  const { child, address } = await launchWebKitDriver(options.browser);
  try {
    const tab = await WebKitTab.open(address);
    return {
      tab,
      close: async () => {
        await tab.close().catch(() => {});
        child.kill();
        await stopBrowser(child);
      },
    };
  } catch (error) {
    child.kill();
    throw error;
  }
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

// Waits up to 10 s for the browser to end after it was asked to close, then kills it.
async function stopBrowser(child) {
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
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `qm-bench-${options.engine}-`));
  const sink = await CountingSink.start({
    uploaderScriptPath: options.uploader ?? new URL('../static/uploader.js', import.meta.url),
  });
  const browser = await launchEngine(options, profile);
  try {
    const { tab } = browser;
    const times = { qmhost: [], stream: [], slices: [], ceiling: [], put: [], nostore: [] };
    for (let run = 0; run < options.runs; run += 1) {
      const file = options.files[run];
      const sides = [
        ['qmhost', () => uploadThroughFolderPage(tab, options.qmhostPage, file), options.qmhostDir],
        ['stream', () => uploadToCeiling(tab, sink, file, 'stream'), null],
        ['slices', () => uploadToCeiling(tab, sink, file, 'slices'), null],
        ['put', () => uploadWithPut(tab, options, sink, file), options.putDir ?? null],
      ];
      // Alternating the order keeps page-cache and disk write-back effects from favouring one side.
      if (options.pageWithoutServer) {
        sides.push(['nostore', () => uploadThroughFolderPage(tab, `${sink.baseUrl}/uploader-page?run=${run}`, file), null]);
      }
      if (run % 2 === 1) sides.reverse();
      for (const [side, upload, folder] of sides.filter(([side]) => !options.sides || options.sides.split(',').includes(side))) {
        const seconds = await upload();
        if (folder) checkAndRemove(folder, file);
        times[side].push(seconds);
        console.log(`run ${run + 1} ${side} ${seconds.toFixed(3)} s`);
      }
      if (times.stream[run] && times.slices[run]) times.ceiling.push(Math.min(times.stream[run], times.slices[run]));
    }
    for (const side of ['qmhost', 'ceiling', 'stream', 'slices', 'put', 'nostore']) {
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
