// The three engines the benchmarks drive, each over its plainest protocol, with network
// monitoring never switched on: with network events on, Chromium copies every WebSocket frame
// to the driver and the page runs several times slower. Chromium: the DevTools protocol
// without the Network domain; Firefox: WebDriver BiDi with no event subscribed; WebKit:
// classic WebDriver (WebKitWebDriver and MiniBrowser, which needs a display: run under
// xvfb-run). launchEngine() hands out a tab with evaluate(expression) and
// navigate(url, readySelector), and what ends the browser.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { CHROMIUM_ARGS } from '../../tests/browser/support/ChromiumFlags.mjs';

const STEP_MS = 600_000;

export const DEFAULT_BROWSERS = {
  chromium: '/usr/bin/chromium',
  firefox: '/usr/bin/firefox-esr',
  webkit: '/usr/bin/WebKitWebDriver',
};
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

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
    case 'array':
      return value.value.map(fromBiDiValue);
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
export async function launchEngine(options, profile) {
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


// Waits up to 10 s for the browser to end after it was asked to close, then kills it.
async function stopBrowser(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
  await ended;
  clearTimeout(timer);
}
