// The three browser engines Debian ships, each behind the same small driver interface, so one
// test runs unchanged in all of them:
//   chromium  Debian's chromium, headless, over playwright-core
//   firefox   Debian's firefox-esr, headless, over WebDriver BiDi with puppeteer-core
//   webkit    WebKitGTK's MiniBrowser through Debian's WebKitWebDriver, with selenium-webdriver;
//             it has no headless mode, so it needs a display (the CTest entry runs it under
//             xvfb-run)
// No browser is downloaded: every engine is a Debian binary, and a missing one is reported by
// missingPieces() for the test to skip (or fail in CI).
//
// Clicks and keys go through each driver's own input, as a person's would: press() takes one of
// the key names in WEBDRIVER_KEYS.
//
// A session signs in the way a person does in that engine: Chromium with the credentials its
// sign-in dialog would take, the others with them written into the first address opened (the
// engines then send them with every later request of the site, as after their own dialog).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import net from 'node:net';

import { CHROMIUM_ARGS } from './ChromiumFlags.mjs';

export const ENGINE_NAMES = ['chromium', 'firefox', 'webkit'];

const BINARIES = {
  chromium: process.env.QM_CHROMIUM || '/usr/bin/chromium',
  firefox: process.env.QM_FIREFOX || '/usr/bin/firefox-esr',
  webkit: process.env.QM_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver',
};
const MINIBROWSER = process.env.QM_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const PACKAGES = { chromium: 'playwright-core', firefox: 'puppeteer-core', webkit: 'selenium-webdriver' };

// What the engine needs and this machine lacks, in words for the skip message.
export async function missingPieces(engine) {
  if (!ENGINE_NAMES.includes(engine)) return [`an engine named "${engine}" (one of ${ENGINE_NAMES.join(', ')})`];
  const missing = [];
  if (!existsSync(BINARIES[engine])) missing.push(`${BINARIES[engine]} (apt-get install; see script/bootstrap)`);
  if (engine === 'webkit') {
    if (!existsSync(MINIBROWSER)) missing.push(`${MINIBROWSER} (apt-get install libwebkit2gtk-4.1-0)`);
    if (!process.env.DISPLAY) missing.push('a display for MiniBrowser (run under xvfb-run)');
  }
  try {
    await import(PACKAGES[engine]);
  } catch {
    missing.push(`${PACKAGES[engine]} (run script/bootstrap)`);
  }
  return missing;
}

// The address with the sign-in written into it.
function withCredentials(url, { username, password }) {
  const address = new URL(url);
  address.username = username;
  address.password = password;
  return address.href;
}

// Runs `fn` in the page with one JSON-able argument and resolves with its JSON-able result;
// the driver's own form of this differs per engine.
const wrapForWebDriver = (fn) => `
  const done = arguments[arguments.length - 1];
  Promise.resolve().then(() => (${fn})(arguments[0])).then(
    (value) => done({ value: value === undefined ? null : value }),
    (error) => done({ error: String(error && error.stack || error) }));`;

class ChromiumSession {
  static async launch({ profileDir, credentials, timeoutMs }) {
    const { chromium } = await import('playwright-core');
    const context = await chromium.launchPersistentContext(profileDir, {
      executablePath: BINARIES.chromium,
      args: CHROMIUM_ARGS,
      httpCredentials: credentials ?? undefined,
      viewport: { width: 1280, height: 900 },
      timeout: timeoutMs,
    });
    context.setDefaultTimeout(timeoutMs);
    const page = context.pages()[0] ?? (await context.newPage());
    return new ChromiumSession(context, page);
  }

  constructor(context, page) {
    this.context = context;
    this.page = page;
  }

  async open(url) {
    const answer = await this.page.goto(url);
    return answer.status();
  }

  evaluate(fn, argument = null) {
    return this.page.evaluate(fn, argument);
  }

  setFiles(selector, paths) {
    return this.page.setInputFiles(selector, paths);
  }

  click(selector) {
    return this.page.locator(selector).click();
  }

  press(selector, key) {
    return this.page.locator(selector).press(key);
  }

  type(selector, text) {
    return this.page.locator(selector).pressSequentially(text);
  }

  // Clicks the link and saves what the browser downloads; Chromium only. A link whose answer
  // the browser shows as a page instead fails at once, with that page's text.
  async downloadByClicking(selector, file) {
    const downloading = this.page.waitForEvent('download');
    const shownAsPage = this.page.waitForEvent('load').then(async () => {
      const text = await this.page.evaluate(() => document.body?.innerText ?? '');
      throw new Error(`the link opened a page instead of a download: ${text.slice(0, 200)}`);
    });
    shownAsPage.catch(() => {}); // seen in the race below, or not at all once the download came
    await this.page.locator(selector).click();
    const download = await Promise.race([downloading, shownAsPage]);
    const failure = await download.failure();
    if (failure) throw new Error(`the download failed: ${failure}`);
    await download.saveAs(file);
  }

  setViewport(width, height) {
    return this.page.setViewportSize({ width, height });
  }

  screenshot(file) {
    return this.page.screenshot({ path: file, fullPage: true });
  }

  close() {
    return this.context.close();
  }
}

class FirefoxSession {
  static async launch({ profileDir, credentials, timeoutMs }) {
    const { default: puppeteer } = await import('puppeteer-core');
    const browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: BINARIES.firefox,
      headless: true,
      userDataDir: profileDir,
      protocolTimeout: timeoutMs,
      timeout: timeoutMs,
      extraPrefsFirefox: {
        // No "You are about to log in to the site" question for credentials in the address.
        'network.http.phishy-userpass-length': 255,
      },
    });
    // The tab Firefox starts with never has the focus, and without it a key on a focused
    // button does nothing (document.hasFocus() is false); a tab opened later has it.
    const [first] = await browser.pages();
    const page = await browser.newPage();
    await first?.close();
    page.setDefaultTimeout(timeoutMs);
    await page.setViewport({ width: 1280, height: 900 });
    return new FirefoxSession(browser, page, credentials);
  }

  constructor(browser, page, credentials) {
    this.browser = browser;
    this.page = page;
    this.credentials = credentials;
  }

  async open(url) {
    const signedIn = this.credentials ? withCredentials(url, this.credentials) : url;
    this.credentials = null;
    const answer = await this.page.goto(signedIn, { waitUntil: 'load' });
    return answer.status();
  }

  evaluate(fn, argument = null) {
    return this.page.evaluate(fn, argument);
  }

  async setFiles(selector, paths) {
    const input = await this.page.$(selector);
    await input.uploadFile(...paths);
  }

  click(selector) {
    return this.page.click(selector);
  }

  async press(selector, key) {
    await this.page.focus(selector);
    await this.page.keyboard.press(key === 'Space' ? ' ' : key);
  }

  type(selector, text) {
    return this.page.type(selector, text);
  }

  setViewport(width, height) {
    return this.page.setViewport({ width, height });
  }

  screenshot(file) {
    return this.page.screenshot({ path: file, fullPage: true });
  }

  close() {
    return this.browser.close();
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Resolves once something accepts connections on the port; fails at the deadline.
async function waitForListener(port, deadlineMs, driver) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    const connected = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (connected) return;
    if (driver.exitCode !== null || Date.now() > deadline) throw new Error(`WebKitWebDriver did not listen on ${port}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A MiniBrowser that fails to come up leaves the new-session request unanswered for ever;
// each start gets a deadline, and a second driver and browser get one more.
const WEBKIT_START_ATTEMPTS = 2;
const WEBKIT_START_MS = 30_000;

class WebKitSession {
  static async launch(options) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await WebKitSession.launchOnce(options);
      } catch (error) {
        if (attempt === WEBKIT_START_ATTEMPTS) throw error;
        console.error(`WebKit did not start (${error.message}); trying once more`);
      }
    }
  }

  static async launchOnce({ credentials, timeoutMs }) {
    const { Builder } = await import('selenium-webdriver');
    const port = await freePort();
    const driver = spawn(BINARIES.webkit, [`--port=${port}`, '--host=127.0.0.1'], { stdio: 'ignore' });
    let timer;
    try {
      await waitForListener(port, timeoutMs, driver);
      const starting = new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'MiniBrowser',
          // --full-screen hides the toolbar, so the page gets the whole window.
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', '--full-screen'] },
        })
        .build();
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no session within ${WEBKIT_START_MS} ms`)), WEBKIT_START_MS);
      });
      const session = await Promise.race([starting, late]);
      await session.manage().setTimeouts({ script: timeoutMs, pageLoad: timeoutMs });
      const webkit = new WebKitSession(driver, session, credentials);
      await webkit.setViewport(1280, 900);
      return webkit;
    } catch (error) {
      // The driver ends its browser with it.
      driver.kill();
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  constructor(driver, session, credentials) {
    this.driver = driver;
    this.session = session;
    this.credentials = credentials;
  }

  // WebDriver has no status of the answer; the page reads it from its own navigation entry.
  async open(url) {
    const signedIn = this.credentials ? withCredentials(url, this.credentials) : url;
    this.credentials = null;
    await this.session.get(signedIn);
    return this.evaluate(() => performance.getEntriesByType('navigation')[0]?.responseStatus ?? 200);
  }

  async evaluate(fn, argument = null) {
    const result = await this.session.executeAsyncScript(wrapForWebDriver(fn.toString()), argument);
    if (result.error) throw new Error(`in the page: ${result.error}`);
    return result.value;
  }

  async setFiles(selector, paths) {
    const input = await this.session.findElement({ css: selector });
    await input.sendKeys(paths.join('\n'));
  }

  async click(selector) {
    await (await this.session.findElement({ css: selector })).click();
  }

  async press(selector, key) {
    const { Key } = await import('selenium-webdriver');
    await (await this.session.findElement({ css: selector })).sendKeys(Key[WEBDRIVER_KEYS[key]]);
  }

  async type(selector, text) {
    await (await this.session.findElement({ css: selector })).sendKeys(text);
  }

  // The window is the viewport: the toolbar is hidden. The page learns of the new size a
  // little after the window has it, so this waits until the page has it too.
  async setViewport(width, height) {
    await this.session.manage().window().setRect({ width, height });
    await waitInPage(this, (expected) => window.innerWidth === expected, width, {
      deadlineMs: 10_000,
      what: `the page ${width} px wide`,
    });
  }

  async screenshot(file) {
    await fs.writeFile(file, Buffer.from(await this.session.takeScreenshot(), 'base64'));
  }

  async close() {
    try {
      await this.session.quit();
    } finally {
      this.driver.kill();
    }
  }
}

// The keys press() knows, with their names in selenium-webdriver's Key table.
const WEBDRIVER_KEYS = { Enter: 'ENTER', Space: 'SPACE', Backspace: 'BACK_SPACE' };

const SESSIONS = { chromium: ChromiumSession, firefox: FirefoxSession, webkit: WebKitSession };

// A new browser with a fresh profile. credentials ({ username, password }) or null.
export function launchEngine(engine, options) {
  return SESSIONS[engine].launch(options);
}

// Polls the page until fn(argument) is truthy and returns that value; fails at the deadline
// with `what` and the last value seen.
export async function waitInPage(session, fn, argument, { deadlineMs, what }) {
  const deadline = Date.now() + deadlineMs;
  let last;
  for (;;) {
    try {
      last = await session.evaluate(fn, argument);
      if (last) return last;
    } catch (error) {
      // A page being replaced by a navigation cannot answer; the next poll asks the new one.
      last = error.message;
    }
    if (Date.now() > deadline) throw new Error(`${what}: not within ${deadlineMs} ms (last: ${JSON.stringify(last)})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
