/*
 * QM WebAccess uploader: the browser half of the upload protocol.
 *
 * A folder page that accepts uploads carries a hidden "parentId" input, an element with the id
 * given to the constructor (normally "uploader") and an element "FileUploadError", then calls
 * `new Uploader("uploader").render()`. The person picks or drops files; each file goes over its
 * own WebSocket to "/ws" on this page's origin:
 *
 *   -> {"filename": ..., "parentId": ..., "size": ...}     <- "0"
 *   -> binary data, at most 1 MiB per message               <- running total stored, e.g. "1048576"
 *   -> {"action": "complete"}                               <- "DONE"
 *   any refusal                                             <- "ERR: " and the reason
 *
 * Gecko hands the socket Blob slices of the file, which it reads without the page (see
 * SENDS_BLOBS_FASTER); elsewhere the file is read in large blocks (as a stream in Blink, in 8 MiB
 * slices in the rest) and cut into data messages, and the next message is read while earlier ones
 * are on their way, because each read has a fixed cost that would otherwise stall the socket. Up to
 * MAX_UNCONFIRMED_BYTES may be sent and not yet confirmed as stored, and every running-total
 * reply makes room for more. The server stores a message before it answers, so this window
 * follows the speed of its disk and bounds what is queued anywhere.
 *
 * A same-origin WebSocket carries the sign-in by itself: the browser's credentials where the
 * engine sends them with the handshake, and the session cookie that the signed-in pages set
 * where it does not. A password-protected share needs nothing extra here. No libraries, no
 * build step.
 */
(() => {
  'use strict';

  const MESSAGE_BYTES = 1024 * 1024; // the largest data message the server accepts
  // Slices cost the browser a fixed 10-16 ms each whatever their size, so browsers without
  // Blob.stream read few large ones.
  const SLICE_BYTES = 8 * MESSAGE_BYTES;
  // The window has to cover what is sent during one reply's round trip: about 10 MB at 200 MB/s
  // with 50 ms replies (a busy computer, Wi-Fi). Measured over loopback (bench/compare.sh),
  // 4, 16 and 64 MiB gave the same rate within the noise of a loaded machine, so the window is
  // not what limits; 16 MiB keeps that margin. Two files at a time keep at most twice this in
  // memory.
  const MAX_UNCONFIRMED_BYTES = 16 * MESSAGE_BYTES;
  const PARALLEL_FILES = 2;
  const SPEED_WINDOW_MS = 5000;
  const STATUS_INTERVAL_MS = 250;
  const LISTING_RETRIES = 3;
  const CANCELLED = 'Cancelled.';
  const FILE_CHANGED = 'The file changed while it was sent. Try again.';
  const FILE_UNREADABLE = 'The file could not be read. It may have been moved or deleted.';

  // ---- words for people ----------------------------------------------------------------------

  const SIZE_UNITS = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];

  // The same form as the Size column of the listing.
  function formatBytes(bytes) {
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit + 1 < SIZE_UNITS.length) {
      value /= 1024;
      unit += 1;
    }
    return unit === 0 ? `${value} ${SIZE_UNITS[0]}` : `${oneDecimal(value)} ${SIZE_UNITS[unit]}`;
  }

  // As the listing's printf does it: an exact tie goes to the even digit. The only exact ties
  // are whole quarters, and toFixed rounds x.25 up to x.3 where the listing shows x.2.
  function oneDecimal(value) {
    const quarters = value * 4; // exact, being a power-of-two scaling
    return Number.isInteger(quarters) && quarters % 4 === 1 ? `${Math.floor(value)}.2` : value.toFixed(1);
  }

  function formatDuration(totalSeconds) {
    const seconds = Math.max(1, Math.round(totalSeconds));
    if (seconds < 60) return `${seconds} s`;
    const minutes = Math.floor(seconds / 60);
    if (minutes < 60) return `${minutes} min ${seconds % 60} s`;
    return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
  }

  // The server's reasons, as the person uploading would say them.
  const SERVER_REASONS = {
    'Upload cancelled by the sharing host': 'The person sharing this folder cancelled the upload.',
    'File already exists': 'A file with this name is already in this folder. Rename your file and try again.',
    'Could not finish upload; a file may already exist':
      'A file with this name appeared in the folder meanwhile. Nothing was replaced; rename your file and try again.',
    'Invalid filename': 'This file name cannot be used in the shared folder. Rename the file and try again.',
    'Destination is not a writable shared folder': 'This folder does not accept uploads (any more).',
    'The share is no longer writable': 'This folder no longer accepts uploads.',
    'The share is no longer available': 'This shared folder is no longer available.',
    'Upload metadata is too large': 'The file name is too long.',
    'Upload is incomplete': 'Not all of the file arrived. It may have changed while it was sent; try again.',
    'Unexpected upload data': 'The file changed while it was sent. Try again.',
    'Could not write all upload data': 'The computer sharing this folder could not save the file. Its disk may be full.',
    'Could not save upload data': 'The computer sharing this folder could not save the file. Its disk may be full.',
    'Upload destination changed': 'The shared folder was moved while the file was sent.',
    'Upload destination is outside the shared folder': 'This folder cannot receive uploads.',
  };

  function describeServerReason(reason) {
    return SERVER_REASONS[reason] || `The upload was refused: ${reason}.`;
  }

  // ---- reading the file ----------------------------------------------------------------------

  // Blob.arrayBuffer is missing from older phone browsers; FileReader does the same job there.
  function readBlob(blob) {
    if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(blob);
    });
  }

  // The file ended before its declared size or read differently than it was measured.
  class FileChangedError extends Error {}

  // Hands out a file's first `size` bytes as data messages of at most MESSAGE_BYTES, in order,
  // from the file's stream. The stream's own pieces have no useful size, so they are gathered
  // into whole messages.
  class StreamMessages {
    constructor(file, size) {
      this.reader = file.stream().getReader();
      this.remaining = size;
      this.piece = null; // the part of the last stream piece not handed out yet
    }

    async next() {
      if (this.remaining === 0) return null;
      const length = Math.min(MESSAGE_BYTES, this.remaining);
      if (!this.piece || this.piece.byteLength === 0) this.piece = await this.readPiece();
      // Pieces of a megabyte or more are sent from where they are, without a copy.
      let message = this.take(length);
      if (message.byteLength < length) {
        const whole = new Uint8Array(length);
        whole.set(message);
        for (let filled = message.byteLength; filled < length; ) {
          if (this.piece.byteLength === 0) this.piece = await this.readPiece();
          const part = this.take(length - filled);
          whole.set(part, filled);
          filled += part.byteLength;
        }
        message = whole;
      }
      this.remaining -= length;
      return message;
    }

    async readPiece() {
      const { done, value } = await this.reader.read();
      if (done) throw new FileChangedError();
      return value;
    }

    // Up to `bytes` from the front of the current piece.
    take(bytes) {
      const part = this.piece.subarray(0, Math.min(bytes, this.piece.byteLength));
      this.piece = this.piece.subarray(part.byteLength);
      return part;
    }

    cancel() {
      this.reader.cancel().catch(() => {});
    }
  }

  // The same from slices of SLICE_BYTES (see messagesOf for where). The slice after the current
  // one is already being read while the current one is handed out.
  class SliceMessages {
    constructor(file, size) {
      this.file = file;
      this.size = size;
      this.nextSliceStart = 0;
      this.nextSlice = this.readSlice(0);
      this.slice = null;
      this.offset = 0; // within this.slice
    }

    readSlice(start) {
      const end = Math.min(start + SLICE_BYTES, this.size);
      const reading = readBlob(this.file.slice(start, end)).then((buffer) => {
        if (buffer.byteLength !== end - start) throw new FileChangedError();
        return new Uint8Array(buffer);
      });
      reading.catch(() => {}); // seen when awaited; until then it must not count as unhandled
      return reading;
    }

    async next() {
      if (!this.slice || this.offset === this.slice.byteLength) {
        if (this.nextSliceStart >= this.size) return null;
        this.slice = await this.nextSlice;
        this.offset = 0;
        this.nextSliceStart += this.slice.byteLength;
        this.nextSlice = this.nextSliceStart < this.size ? this.readSlice(this.nextSliceStart) : null;
      }
      const length = Math.min(MESSAGE_BYTES, this.slice.byteLength - this.offset);
      const message = this.slice.subarray(this.offset, this.offset + length);
      this.offset += length;
      return message;
    }

    cancel() {}
  }

  // Hands out the file's first `size` bytes as Blob slices of at most MESSAGE_BYTES, in order,
  // for the socket to read itself (see SENDS_BLOBS_FASTER): nothing of the file enters the page.
  class BlobMessages {
    constructor(file, size) {
      this.file = file;
      this.size = size;
      this.offset = 0;
    }

    async next() {
      if (this.offset === this.size) return null;
      const end = Math.min(this.offset + MESSAGE_BYTES, this.size);
      const message = this.file.slice(this.offset, end);
      this.offset = end;
      return message;
    }

    cancel() {}
  }

  // Which source uploads faster depends on the engine (bench/browser-upload.mjs measures each
  // against a server that stores nothing). Gecko's content process gets a file's bytes from
  // its parent process at about 10 ms per MiB, by stream or by slice, while a Blob handed to
  // the socket is read by the parent itself and never copied through the page: 256 MiB went
  // in 1.7-2.6 s that way against 2.7-3.6 s only to read them into the page. Blink and WebKit
  // read a Blob for the socket several times slower than the page reads it (6-8 s for the same
  // file against 3 s). Blink's Blob.stream hands out pieces of up to 2 MiB and reads a file a
  // third faster than slices; WebKit's hands out 512 KiB pieces at half the speed of slices,
  // whose messages are views into the slice, without a copy. The engines are told apart by what
  // they name themselves: Gecko puts "Gecko/" and a version in its user agent (the others only
  // say "like Gecko"), Blink browsers give Google as their vendor. Any other browser sends from
  // slices, which work everywhere, and a wrong guess only costs speed.
  const SENDS_BLOBS_FASTER = typeof navigator !== 'undefined' && / Gecko\/\d/.test(navigator.userAgent);
  const READS_STREAM_FASTER = typeof navigator !== 'undefined' && navigator.vendor === 'Google Inc.';

  function messagesOf(file, size) {
    if (SENDS_BLOBS_FASTER) return new BlobMessages(file, size);
    return READS_STREAM_FASTER && typeof file.stream === 'function'
      ? new StreamMessages(file, size)
      : new SliceMessages(file, size);
  }

  function byteLengthOf(message) {
    return message instanceof Blob ? message.size : message.byteLength;
  }

  function uploadSocketUrl() {
    const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
    return `${scheme}//${window.location.host}/ws`;
  }

  // ---- speed ---------------------------------------------------------------------------------

  // Average speed over the last few seconds, so a stall shows quickly and a burst does not last.
  class SpeedMeter {
    constructor(windowMs) {
      this.windowMs = windowMs;
      this.samples = [];
    }

    add(bytes, time = performance.now()) {
      this.samples.push({ bytes, time });
      // Keep one sample older than the window as the baseline.
      while (this.samples.length > 2 && time - this.samples[1].time > this.windowMs) this.samples.shift();
    }

    bytesPerSecond(now = performance.now()) {
      if (this.samples.length < 2) return 0;
      const first = this.samples[0];
      const last = this.samples[this.samples.length - 1];
      const seconds = (now - first.time) / 1000;
      return seconds > 0 ? (last.bytes - first.bytes) / seconds : 0;
    }
  }

  // ---- one file over one WebSocket -----------------------------------------------------------

  // Sends one file. run() resolves once it has ended: with null when the file was saved, or
  // with the reason in plain words. Never sends more than the size declared at the start.
  class FileUpload {
    constructor(file, parentId) {
      this.file = file;
      this.parentId = parentId;
      this.size = file.size;
      this.sent = 0;
      this.stored = 0;
      this.accepted = false;
      this.sending = false;
      this.ended = false;
      this.socket = null;
      this.messages = null;
      this.wakeSender = null; // set while the sender waits for room in the window
      this.onProgress = () => {};
    }

    run() {
      return new Promise((resolve) => {
        this.resolve = resolve;
        try {
          this.socket = new WebSocket(uploadSocketUrl());
        } catch (error) {
          this.end('Could not connect to the computer sharing this folder.');
          return;
        }
        this.socket.onopen = () => this.sendMetadata();
        this.socket.onmessage = (event) => this.handleReply(event.data);
        // An error is always followed by a close, so the close alone decides.
        this.socket.onclose = () => this.endOnClose();
      });
    }

    async endOnClose() {
      if (this.ended) return;
      if (!this.accepted) return this.end('Could not connect to the computer sharing this folder.');
      // A socket that reads Blob messages itself closes when the file can no longer be read.
      const problem = await this.fileProblem();
      this.end(problem || 'The connection was lost.');
    }

    // Why the file no longer reads as it did when it was picked, or null.
    async fileProblem() {
      if (this.size === 0) return null;
      try {
        const last = await readBlob(this.file.slice(this.size - 1, this.size));
        return last.byteLength === 1 ? null : FILE_CHANGED;
      } catch (error) {
        return FILE_UNREADABLE;
      }
    }

    cancel() {
      this.end(CANCELLED);
    }

    // Ends the upload once; closing the socket makes the server drop its temporary file.
    end(reason) {
      if (this.ended) return;
      this.ended = true;
      if (this.socket && this.socket.readyState <= WebSocket.OPEN) this.socket.close(1000);
      if (this.messages) this.messages.cancel();
      this.wake();
      if (this.resolve) this.resolve(reason);
    }

    sendMetadata() {
      this.socket.send(JSON.stringify({ filename: this.file.name, parentId: this.parentId, size: this.size }));
    }

    handleReply(reply) {
      if (this.ended) return;
      if (typeof reply !== 'string') return this.end('The computer sharing this folder sent an unexpected answer.');
      if (reply.startsWith('ERR: ')) return this.end(describeServerReason(reply.slice(5)));
      if (reply === 'DONE') return this.end(null);
      const stored = /^\d+$/.test(reply) ? Number(reply) : NaN;
      if (!(stored >= this.stored && stored <= this.sent)) {
        return this.end('The computer sharing this folder sent an unexpected answer.');
      }
      this.accepted = true;
      this.stored = stored;
      this.onProgress(stored);
      if (stored === this.size) {
        this.socket.send(JSON.stringify({ action: 'complete' }));
      } else if (this.sending) {
        this.wake();
      } else {
        this.sendData();
      }
    }

    wake() {
      const wake = this.wakeSender;
      this.wakeSender = null;
      if (wake) wake();
    }

    hasRoomFor(bytes) {
      return this.sent - this.stored + bytes <= MAX_UNCONFIRMED_BYTES;
    }

    async waitForRoom(bytes) {
      while (!this.ended && !this.hasRoomFor(bytes)) {
        await new Promise((resolve) => {
          this.wakeSender = resolve;
        });
      }
    }

    // Runs once, from the first reply to the end of the data: the next message is read while
    // the window is full and while earlier messages are on their way.
    async sendData() {
      this.sending = true;
      try {
        this.messages = messagesOf(this.file, this.size);
        let reading = this.messages.next();
        while (!this.ended) {
          const message = await reading;
          if (this.ended || message === null) break;
          const bytes = byteLengthOf(message);
          reading = this.sent + bytes < this.size ? this.messages.next() : Promise.resolve(null);
          reading.catch(() => {}); // seen at the next turn of the loop
          await this.waitForRoom(bytes);
          if (this.ended) break;
          this.sent += bytes;
          this.socket.send(message);
        }
      } catch (error) {
        this.end(error instanceof FileChangedError ? FILE_CHANGED : FILE_UNREADABLE);
      }
    }
  }

  // ---- one file's row on the page ------------------------------------------------------------

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  class UploadRow {
    constructor(file, onCancel) {
      this.size = file.size;
      this.speed = new SpeedMeter(SPEED_WINDOW_MS);
      this.stored = 0;
      this.lastStatusAt = 0;
      this.statusTimer = null;

      this.node = element('li', 'qm-upload');
      const head = element('div', 'qm-upload-head');
      head.append(element('span', 'qm-upload-name', file.name));
      this.cancelButton = element('button', 'qm-upload-cancel', 'Cancel');
      this.cancelButton.type = 'button';
      this.cancelButton.setAttribute('aria-label', `Cancel ${file.name}`);
      this.cancelButton.addEventListener('click', onCancel);
      head.append(this.cancelButton);
      this.bar = element('progress');
      this.bar.max = Math.max(this.size, 1);
      this.bar.value = 0;
      this.bar.setAttribute('aria-label', `Upload of ${file.name}`);
      this.status = element('div', 'qm-upload-status', `Waiting · ${formatBytes(this.size)}`);
      this.node.append(head, this.bar, this.status);
    }

    showStarted() {
      this.speed.add(0);
      this.status.textContent = `Starting · ${formatBytes(this.size)}`;
    }

    showProgress(stored) {
      const now = performance.now();
      this.speed.add(stored, now);
      this.stored = stored;
      // Replies can come hundreds of times a second; people read a steadier line, and every
      // change of the bar costs the page a layout and a repaint on the thread that also feeds
      // the socket. Bar and line change together at most every STATUS_INTERVAL_MS; a skipped
      // reply is shown once the interval has passed, so neither lags while replies pause.
      const wait = this.lastStatusAt + STATUS_INTERVAL_MS - now;
      if (wait > 0 && stored < this.size) {
        if (!this.statusTimer) this.statusTimer = setTimeout(() => this.showStatus(performance.now()), wait);
        return;
      }
      this.showStatus(now);
    }

    showStatus(now) {
      clearTimeout(this.statusTimer);
      this.statusTimer = null;
      this.lastStatusAt = now;
      const stored = this.stored;
      this.bar.value = stored;
      const perSecond = this.speed.bytesPerSecond(now);
      const parts = [`${formatBytes(stored)} of ${formatBytes(this.size)}`];
      if (perSecond > 0) {
        parts.push(`${formatBytes(Math.round(perSecond))}/s`);
        if (stored < this.size) parts.push(`${formatDuration((this.size - stored) / perSecond)} left`);
      }
      this.status.textContent = parts.join(' · ');
    }

    showEnded(reason) {
      clearTimeout(this.statusTimer);
      this.cancelButton.remove();
      if (reason === null) {
        this.bar.value = this.bar.max;
        this.status.textContent = `Uploaded · ${formatBytes(this.size)}`;
        this.node.classList.add('qm-done');
      } else {
        this.status.textContent = reason;
        this.node.classList.add('qm-failed');
      }
    }
  }

  // ---- the listing ---------------------------------------------------------------------------

  // Fetches this page again and swaps in its file table, so the new files show while the
  // upload rows and their messages stay. A page being refreshed answers 503 for a moment.
  async function refreshListing() {
    for (let attempt = 0; attempt < LISTING_RETRIES; attempt += 1) {
      const response = await fetch(window.location.href, { cache: 'no-store', credentials: 'same-origin' });
      if (response.status === 503) {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        continue;
      }
      if (!response.ok) break;
      const page = new DOMParser().parseFromString(await response.text(), 'text/html');
      const fresh = page.querySelector('table.styled-table');
      const current = document.querySelector('table.styled-table');
      if (!fresh || !current) break;
      current.replaceWith(document.importNode(fresh, true));
      return true;
    }
    return false;
  }

  // ---- the panel -----------------------------------------------------------------------------

  const STYLE = `
    .qm-drop { border: 2px dashed var(--border, #bbb); border-radius: 6px; padding: 1rem; text-align: center; }
    .qm-drop.qm-over { border-color: var(--accent, #0b5cad); background: var(--hover, #e8f0fe); }
    .qm-drop-hint { display: block; margin-bottom: 0.5rem; color: var(--muted, #555); }
    .qm-drop button { min-height: 44px; min-width: 44px; }
    @media (hover: none) { .qm-drop-hint { display: none; } .qm-drop { border-style: solid; } }
    .qm-uploads { list-style: none; margin: 0.75rem 0 0; padding: 0; }
    .qm-upload { padding: 0.5rem 0; border-top: 1px solid var(--border, #ddd); }
    .qm-upload-head { display: flex; align-items: center; justify-content: space-between; gap: 0.5rem; }
    .qm-upload-name { overflow-wrap: anywhere; font-weight: 500; }
    .qm-upload-cancel { flex: none; min-height: 36px; background: transparent; color: var(--link, #0b5cad);
                        border: 1px solid var(--border, #bbb); }
    .qm-upload progress { display: block; margin: 0.35rem 0 0.2rem; }
    .qm-upload-status { font-size: 0.85rem; color: var(--muted, #555); font-variant-numeric: tabular-nums; }
    .qm-upload.qm-failed .qm-upload-status { color: var(--error, #b3261e); }
    #FileUploadError ul { margin: 0.5rem 0 0; padding-left: 1.2rem; }
  `;

  function installStyle() {
    if (document.getElementById('qm-uploader-style')) return;
    const style = element('style', '', STYLE);
    style.id = 'qm-uploader-style';
    document.head.append(style);
  }

  // Dropped folders arrive as files that cannot be read; they are named and left out.
  function filesOfDrop(dataTransfer) {
    const files = [];
    const folders = [];
    const items = Array.from(dataTransfer.items || []);
    Array.from(dataTransfer.files || []).forEach((file, index) => {
      const item = items[index];
      const entry = item && typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) folders.push(file.name);
      else files.push(file);
    });
    return { files, folders };
  }

  class Uploader {
    constructor(elementId) {
      this.elementId = elementId;
      this.parentId = '';
      this.waiting = [];
      this.running = new Set();
      this.batchFailures = 0;
      this.batchSaved = 0;
    }

    render() {
      this.root = document.getElementById(this.elementId);
      this.errorBox = document.getElementById('FileUploadError');
      if (!this.root) return this;
      const parentInput = document.getElementById('parentId');
      this.parentId = parentInput ? parentInput.value : '';
      if (this.errorBox) this.errorBox.setAttribute('role', 'alert');
      if (typeof WebSocket === 'undefined') {
        this.showErrors(['This browser cannot upload files.']);
        return this;
      }
      installStyle();
      this.list = element('ul', 'qm-uploads');
      this.root.textContent = '';
      this.root.append(this.buildDropZone(), this.list);
      window.addEventListener('beforeunload', (event) => {
        if (this.running.size === 0 && this.waiting.length === 0) return;
        event.preventDefault();
        event.returnValue = '';
      });
      // A file dropped just beside the zone would otherwise replace the page and its uploads.
      window.addEventListener('dragover', (event) => event.preventDefault());
      window.addEventListener('drop', (event) => event.preventDefault());
      return this;
    }

    buildDropZone() {
      const zone = element('div', 'qm-drop');
      const input = element('input');
      input.type = 'file';
      input.multiple = true;
      input.hidden = true;
      input.addEventListener('change', () => {
        this.add(Array.from(input.files || []), []);
        input.value = ''; // so picking the same file again uploads it again
      });
      const pick = element('button', '', 'Choose files');
      pick.type = 'button';
      pick.addEventListener('click', () => input.click());
      zone.append(element('span', 'qm-drop-hint', 'Drop files here, or'), pick, input);

      const over = (event) => {
        event.preventDefault();
        zone.classList.add('qm-over');
      };
      zone.addEventListener('dragenter', over);
      zone.addEventListener('dragover', over);
      zone.addEventListener('dragleave', () => zone.classList.remove('qm-over'));
      zone.addEventListener('drop', (event) => {
        event.preventDefault();
        zone.classList.remove('qm-over');
        const { files, folders } = filesOfDrop(event.dataTransfer);
        this.add(files, folders);
      });
      return zone;
    }

    add(files, folders) {
      if (this.running.size === 0 && this.waiting.length === 0) {
        this.showErrors([]);
        this.batchFailures = 0;
        this.batchSaved = 0;
      }
      if (folders.length > 0) {
        this.addError(`Folders cannot be uploaded (${folders.join(', ')}). Open a folder and drop its files instead.`);
      }
      files.forEach((file) => this.enqueue(file));
      this.startWaiting();
    }

    enqueue(file) {
      const job = { upload: new FileUpload(file, this.parentId), row: null };
      job.row = new UploadRow(file, () => this.cancel(job));
      this.list.append(job.row.node);
      this.waiting.push(job);
    }

    cancel(job) {
      const index = this.waiting.indexOf(job);
      if (index >= 0) {
        this.waiting.splice(index, 1);
        job.row.showEnded(CANCELLED);
        this.finishIfIdle();
      } else {
        job.upload.cancel();
      }
    }

    startWaiting() {
      while (this.running.size < PARALLEL_FILES && this.waiting.length > 0) {
        const job = this.waiting.shift();
        this.running.add(job);
        const ended = () => {
          this.running.delete(job);
          this.startWaiting();
          this.finishIfIdle();
        };
        this.run(job).then(ended, ended);
      }
    }

    async run(job) {
      job.row.showStarted();
      job.upload.onProgress = (stored) => job.row.showProgress(stored);
      const reason = await job.upload.run();
      job.row.showEnded(reason);
      if (reason === null) {
        this.batchSaved += 1;
      } else if (reason !== CANCELLED) {
        this.batchFailures += 1;
        this.addError(`${job.upload.file.name}: ${reason}`);
      }
    }

    async finishIfIdle() {
      if (this.running.size > 0 || this.waiting.length > 0 || this.batchSaved === 0) return;
      this.batchSaved = 0;
      let refreshed = false;
      try {
        refreshed = await refreshListing();
      } catch (error) {
        refreshed = false;
      }
      // A whole reload would wipe the messages, so it is only the fallback when there are none.
      if (!refreshed && this.batchFailures === 0) window.location.reload();
    }

    showErrors(messages) {
      if (!this.errorBox) return;
      this.errorBox.textContent = '';
      messages.forEach((message) => this.addError(message));
    }

    addError(message) {
      if (!this.errorBox) return;
      let list = this.errorBox.querySelector('ul');
      if (!list) {
        list = element('ul');
        this.errorBox.append(list);
      }
      list.append(element('li', '', message));
    }
  }

  // What the uploader promises the server, for tests that check it keeps to it.
  Uploader.limits = Object.freeze({ messageBytes: MESSAGE_BYTES, maxUnconfirmedBytes: MAX_UNCONFIRMED_BYTES });
  window.Uploader = Uploader;
})();
