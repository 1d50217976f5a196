// The far end of an upload that costs nothing: an HTTP server on 127.0.0.1 that serves a blank
// page, answers a PUT by counting its body, and takes WebSocket connections whose only job is to
// count the bytes of the binary messages. A connection's first text message is the number of
// bytes to expect; once they have arrived it answers "DONE". What a browser reaches with it is
// the most the browser itself can send, the ceiling for any page that uploads.
//
// Given the uploader script, it also serves "/uploader-page", a folder page's upload panel, and
// answers a connection whose first message is upload metadata as the real server does (a
// running total per data message, "DONE" on completion) without storing anything: the page's
// own cost, without the server's.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';

const BLANK_PAGE = '<!DOCTYPE html><title>sink</title><body></body>';
const WEBSOCKET_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// A server frame: FIN, the opcode, an unmasked payload of at most 125 bytes.
function smallFrame(opcode, payload) {
  return Buffer.concat([Buffer.from([0x80 | opcode, payload.length]), payload]);
}

// Reads frame headers and skips payloads by arithmetic; only text payloads are kept (unmasked).
class CountingConnection {
  constructor(socket) {
    this.socket = socket;
    this.header = Buffer.alloc(0);
    this.payloadLeft = 0;
    this.frame = null; // { opcode, mask, text: [] } of the frame whose payload is arriving
    this.expected = null;
    this.counted = 0;
    this.speaksUploadProtocol = false;
    socket.on('data', (chunk) => this.read(chunk));
    socket.on('error', () => socket.destroy());
  }

  read(chunk) {
    let offset = 0;
    while (offset < chunk.length) {
      if (this.payloadLeft > 0) {
        const take = Math.min(this.payloadLeft, chunk.length - offset);
        if (this.frame.opcode === 0x1) this.frame.text.push(chunk.subarray(offset, offset + take));
        else if (this.frame.opcode === 0x0 || this.frame.opcode === 0x2) this.counted += take;
        this.payloadLeft -= take;
        offset += take;
        if (this.payloadLeft === 0) this.frameEnded();
        continue;
      }
      // A header has at most 14 bytes and may arrive split between chunks.
      const before = this.header.length;
      this.header = Buffer.concat([this.header, chunk.subarray(offset, offset + 14 - before)]);
      const used = this.parseHeader();
      if (used === 0) {
        offset += this.header.length - before;
        continue;
      }
      offset += used - before;
      this.header = Buffer.alloc(0);
      if (this.payloadLeft === 0) this.frameEnded();
    }
  }

  // The length of a complete header at the front of this.header, or 0 while it is incomplete.
  parseHeader() {
    const h = this.header;
    if (h.length < 2) return 0;
    const masked = (h[1] & 0x80) !== 0;
    let length = h[1] & 0x7f;
    let used = 2;
    if (length === 126) {
      if (h.length < 4) return 0;
      length = h.readUInt16BE(2);
      used = 4;
    } else if (length === 127) {
      if (h.length < 10) return 0;
      length = Number(h.readBigUInt64BE(2));
      used = 10;
    }
    if (masked) {
      if (h.length < used + 4) return 0;
      this.frame = { opcode: h[0] & 0x0f, fin: (h[0] & 0x80) !== 0, mask: h.subarray(used, used + 4), text: [] };
      used += 4;
    } else {
      this.frame = { opcode: h[0] & 0x0f, fin: (h[0] & 0x80) !== 0, mask: null, text: [] };
    }
    this.payloadLeft = length;
    return used;
  }

  frameEnded() {
    const { opcode, mask, text } = this.frame;
    if (opcode === 0x8) {
      this.socket.end(smallFrame(0x8, Buffer.alloc(0)));
      return;
    }
    if (opcode === 0x1) {
      const payload = Buffer.concat(text);
      if (mask) for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i % 4];
      this.readText(payload.toString());
      return;
    }
    if (this.speaksUploadProtocol) {
      if (this.frame.fin) this.socket.write(textFrame(String(this.counted)));
      return;
    }
    if (this.expected !== null && this.counted === this.expected) {
      this.socket.write(smallFrame(0x1, Buffer.from('DONE')));
    }
  }

  readText(text) {
    if (/^\d+$/.test(text)) {
      this.expected = Number(text);
      return;
    }
    this.speaksUploadProtocol = true;
    this.socket.write(textFrame(JSON.parse(text).action === 'complete' ? 'DONE' : '0'));
  }
}

// A server text frame of any length up to 64 KiB.
function textFrame(text) {
  const payload = Buffer.from(text);
  if (payload.length < 126) return smallFrame(0x1, payload);
  const head = Buffer.from([0x81, 126, 0, 0]);
  head.writeUInt16BE(payload.length, 2);
  return Buffer.concat([head, payload]);
}

function uploaderPage() {
  return `<!DOCTYPE html><meta charset="utf-8"><title>uploader</title>
<script src="/static/uploader.js"></script>
<input type="hidden" name="parentId" id="parentId" value="00000000-0000-0000-0000-000000000000" />
<div id="uploader"></div><div id="FileUploadError"></div>
<table class="styled-table"></table>
<script>new Uploader("uploader").render();</script>`;
}

export class CountingSink {
  // uploaderScriptPath: the uploader script to serve with "/uploader-page" (optional).
  static async start({ uploaderScriptPath = null } = {}) {
    const server = http.createServer((request, response) => {
      if (uploaderScriptPath && request.url === '/static/uploader.js') {
        response.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-cache' });
        response.end(readFileSync(uploaderScriptPath));
        return;
      }
      if (uploaderScriptPath && request.url.startsWith('/uploader-page')) {
        response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
        response.end(uploaderPage());
        return;
      }
      if (request.method === 'PUT') {
        let counted = 0;
        request.on('data', (chunk) => {
          counted += chunk.length;
        });
        request.on('end', () => {
          response.writeHead(201, { 'Content-Type': 'text/plain', 'X-Counted-Bytes': String(counted) });
          response.end();
        });
        return;
      }
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(BLANK_PAGE);
    });
    server.on('upgrade', (request, socket) => {
      const accept = createHash('sha1')
        .update(request.headers['sec-websocket-key'] + WEBSOCKET_GUID)
        .digest('base64');
      socket.setNoDelay(true);
      socket.write(
        `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
      );
      new CountingConnection(socket);
    });
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', resolve);
    });
    return new CountingSink(server);
  }

  constructor(server) {
    this.server = server;
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.server.address().port}`;
  }

  close() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(resolve));
  }
}
