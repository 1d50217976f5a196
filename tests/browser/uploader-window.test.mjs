// The uploader's pacing in headless Chromium, against a stand-in WebSocket that answers the way
// the server does (a running total after each data message, "DONE" after completion) and lets
// the test hold its answers to data: the uploader never has more than its window of unconfirmed bytes in
// flight, never sends a data message over the server's limit, keeps several messages in flight,
// sends exactly the file's bytes in order, from a stream, from slices (browsers without
// Blob.stream) and as Blob slices for the socket to read (what Gecko is given), and stops sending
// once cancelled.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, rmSync } from 'node:fs';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { CHROMIUM_ARGS } from './support/ChromiumFlags.mjs';

const CHROMIUM = process.env.QM_CHROMIUM || '/usr/bin/chromium';
const UPLOADER = fileURLToPath(new URL('../../static/uploader.js', import.meta.url));
const SKIP_EXIT_CODE = 77;

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  chromium = null;
}
if (!chromium || !existsSync(CHROMIUM)) {
  console.error('uploader window test: needs playwright-core (script/bootstrap) and Chromium (apt-get install chromium)');
  process.exit(process.env.CI === 'true' ? 1 : SKIP_EXIT_CODE);
}

const STEP_MS = 60_000;
const MIB = 1024 * 1024;

// A folder page as the server builds it, reduced to what the uploader uses. The table lets the
// uploader's listing refresh succeed instead of reloading the page.
const PAGE = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><script src="/uploader.js"></script></head>
<body><main>
<table class="styled-table"><tbody></tbody></table>
<input type="hidden" name="parentId" id="parentId" value="00000000-0000-0000-0000-000000000001" />
<div id="uploader"></div><div id="FileUploadError"></div>
<script>new Uploader("uploader").render();</script>
</main></body></html>`;

// Replaces the page's WebSocket before any script runs. Answers come in order, each after
// `replyDelayMs`; while `hold` is set, answers to data wait. Everything seen is recorded on window.fakeUpload.
function installFakeSocket() {
  const record = {
    sockets: [],
    maxMessageBytes: 0,
    maxUnconfirmedBytes: 0,
    blobMessages: 0,
    hold: false,
    replyDelayMs: 2,
  };
  window.fakeUpload = record;

  class FakeSocket {
    static CONNECTING = 0;
    static OPEN = 1;
    static CLOSING = 2;
    static CLOSED = 3;

    constructor(url) {
      this.url = url;
      this.readyState = FakeSocket.CONNECTING;
      this.declaredSize = 0;
      this.sentBytes = 0; // data bytes the uploader has handed over
      this.confirmedBytes = 0; // data bytes answered with a running total
      this.pieces = [];
      this.messages = [];
      this.dataAfterClose = 0;
      this.answers = Promise.resolve();
      record.sockets.push(this);
      setTimeout(() => {
        this.readyState = FakeSocket.OPEN;
        this.onopen?.();
      }, 0);
    }

    send(data) {
      if (this.readyState !== FakeSocket.OPEN) {
        if (typeof data !== 'string') this.dataAfterClose += data.byteLength;
        return;
      }
      if (typeof data === 'string') {
        const message = JSON.parse(data);
        this.messages.push(message);
        if (message.action === 'complete') {
          this.answer(() => (this.confirmedBytes === this.declaredSize ? 'DONE' : 'ERR: Upload is incomplete'));
        } else {
          this.declaredSize = message.size;
          this.answer(() => '0');
        }
        return;
      }
      // A Blob is read later, as a real socket does; its place in the order is taken now.
      const isBlob = data instanceof Blob;
      const bytes = isBlob ? data.size : data.byteLength;
      if (isBlob) {
        record.blobMessages += 1;
        this.pieces.push(data.arrayBuffer().then((buffer) => new Uint8Array(buffer)));
      } else {
        const view = ArrayBuffer.isView(data)
          ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
          : new Uint8Array(data);
        this.pieces.push(view.slice());
      }
      this.sentBytes += bytes;
      record.maxMessageBytes = Math.max(record.maxMessageBytes, bytes);
      record.maxUnconfirmedBytes = Math.max(record.maxUnconfirmedBytes, this.sentBytes - this.confirmedBytes);
      this.answer(() => {
        this.confirmedBytes += bytes;
        return String(this.confirmedBytes);
      }, record);
    }

    // Queues one answer behind the earlier ones, so they arrive in order.
    answer(makeReply, holder = { hold: false }) {
      this.answers = this.answers.then(async () => {
        while (holder.hold) await new Promise((resolve) => setTimeout(resolve, 5));
        await new Promise((resolve) => setTimeout(resolve, record.replyDelayMs));
        if (this.readyState !== FakeSocket.OPEN) return;
        this.onmessage?.({ data: makeReply() });
      });
    }

    close() {
      if (this.readyState >= FakeSocket.CLOSING) return;
      this.readyState = FakeSocket.CLOSED;
      setTimeout(() => this.onclose?.({ code: 1000 }), 0);
    }

    async digest() {
      const whole = new Uint8Array(this.sentBytes);
      let at = 0;
      for (const piece of await Promise.all(this.pieces)) {
        whole.set(piece, at);
        at += piece.byteLength;
      }
      const hash = await crypto.subtle.digest('SHA-256', whole);
      return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
    }
  }
  window.WebSocket = FakeSocket;
}

function withoutBlobStream() {
  delete Blob.prototype.stream;
}

// What Firefox names itself; the uploader then hands the socket Blob slices.
const GECKO_USER_AGENT = 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0';

describe('the uploader paces its data messages', () => {
  let temp;
  let server;
  let baseUrl;
  let browser;
  const files = {};

  before(async () => {
    temp = await fs.mkdtemp(path.join(os.tmpdir(), 'qm-uploader-window-'));
    process.once('exit', () => rmSync(temp, { recursive: true, force: true }));
    const uploader = await fs.readFile(UPLOADER);
    server = http.createServer((request, response) => {
      const known = request.url === '/uploader.js' ? uploader : PAGE;
      response.writeHead(200, {
        'Content-Type': request.url === '/uploader.js' ? 'text/javascript' : 'text/html; charset=utf-8',
      });
      response.end(known);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    baseUrl = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, timeout: STEP_MS });

    // Not a whole number of messages or slices, so the last message is a short one.
    for (const [name, size] of [
      ['large.bin', 20 * MIB + 12345],
      ['small.bin', 70_000],
    ]) {
      const bytes = randomBytes(size);
      files[name] = { file: path.join(temp, name), size, sha256: createHash('sha256').update(bytes).digest('hex') };
      await fs.writeFile(files[name].file, bytes);
    }
  });

  after(async () => {
    await browser?.close().catch(() => {});
    await new Promise((resolve) => server?.close(resolve));
  });

  async function openPage(initScripts = [], contextOptions = {}) {
    const context = await browser.newContext(contextOptions);
    context.setDefaultTimeout(STEP_MS);
    for (const script of [installFakeSocket, ...initScripts]) await context.addInitScript(script);
    const page = await context.newPage();
    await page.goto(`${baseUrl}/`);
    await page.getByRole('button', { name: 'Choose files' }).waitFor();
    return page;
  }

  async function upload(page, names) {
    await page.setInputFiles(
      '#uploader input[type=file]',
      names.map((name) => files[name].file),
    );
  }

  const readers = [
    { reader: 'from the file stream', initScripts: [], blobs: false },
    { reader: 'from slices where Blob.stream is missing', initScripts: [withoutBlobStream], blobs: false },
    { reader: 'as Blob slices in Gecko', contextOptions: { userAgent: GECKO_USER_AGENT }, blobs: true },
  ];
  for (const { reader, initScripts, contextOptions, blobs } of readers) {
    it(`sends each file whole within the window, ${reader}`, async () => {
      const page = await openPage(initScripts, contextOptions);
      const limits = await page.evaluate(() => window.Uploader.limits);
      assert.equal(limits.messageBytes, MIB, 'the server accepts data messages of at most 1 MiB');
      const names = ['large.bin', 'small.bin'];
      await upload(page, names);
      await page.locator('li.qm-upload.qm-done').nth(1).waitFor();

      const record = await page.evaluate(async () => ({
        maxMessageBytes: window.fakeUpload.maxMessageBytes,
        maxUnconfirmedBytes: window.fakeUpload.maxUnconfirmedBytes,
        blobMessages: window.fakeUpload.blobMessages,
        sockets: await Promise.all(
          window.fakeUpload.sockets.map(async (socket) => ({
            messages: socket.messages,
            sentBytes: socket.sentBytes,
            digest: await socket.digest(),
          })),
        ),
      }));
      assert.ok(record.maxMessageBytes <= limits.messageBytes, `largest message ${record.maxMessageBytes} bytes`);
      assert.ok(
        record.maxUnconfirmedBytes <= limits.maxUnconfirmedBytes,
        `at most ${limits.maxUnconfirmedBytes} unconfirmed bytes, saw ${record.maxUnconfirmedBytes}`,
      );
      assert.ok(record.maxUnconfirmedBytes > 2 * MIB, 'several messages were in flight at once');
      const handedBlobs = record.blobMessages > 0;
      assert.equal(handedBlobs, blobs, blobs ? 'the socket was handed Blobs' : 'the page read the file itself');
      assert.equal(record.sockets.length, names.length);
      for (const socket of record.sockets) {
        const sent = files[socket.messages[0].filename];
        assert.deepEqual(socket.messages, [
          { filename: path.basename(sent.file), parentId: '00000000-0000-0000-0000-000000000001', size: sent.size },
          { action: 'complete' },
        ]);
        assert.equal(socket.sentBytes, sent.size);
        assert.equal(socket.digest, sent.sha256, `${socket.messages[0].filename} arrived byte for byte`);
      }
      await page.context().close();
    });
  }

  it('stops sending once cancelled while the window is full', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      window.fakeUpload.hold = true;
    });
    await upload(page, ['large.bin']);
    const { maxUnconfirmedBytes } = await page.evaluate(() => window.Uploader.limits);
    // With no answers the uploader fills its window and then waits.
    await page.waitForFunction((limit) => window.fakeUpload.sockets[0]?.sentBytes === limit, maxUnconfirmedBytes);

    await page.getByRole('button', { name: 'Cancel large.bin' }).click();
    await page.locator('li.qm-upload.qm-failed .qm-upload-status', { hasText: 'Cancelled.' }).waitFor();
    await page.evaluate(() => {
      window.fakeUpload.hold = false;
    });
    // Answers still queued are dropped by the closed socket; give them time to run out.
    await page.evaluate(() => window.fakeUpload.sockets[0].answers);
    const socket = await page.evaluate(() => ({
      readyState: window.fakeUpload.sockets[0].readyState,
      sentBytes: window.fakeUpload.sockets[0].sentBytes,
      dataAfterClose: window.fakeUpload.sockets[0].dataAfterClose,
      messages: window.fakeUpload.sockets[0].messages.length,
    }));
    assert.deepEqual(socket, { readyState: 3, sentBytes: maxUnconfirmedBytes, dataAfterClose: 0, messages: 1 });
    await page.context().close();
  });
});
