// A loopback TCP relay in front of the server. It passes everything through until the test
// asks it to hold the browser's bytes after a given amount, and lets them go on release().
// This stops an upload half-way at a known point, so the page can be looked at mid-transfer
// without depending on how fast this machine happens to be.
import net from 'node:net';

export class HoldingRelay {
  constructor(server, targetPort) {
    this.server = server;
    this.targetPort = targetPort;
    this.allowance = Infinity;
    this.connections = new Set();
  }

  static async start(targetPort) {
    const server = net.createServer();
    const relay = new HoldingRelay(server, targetPort);
    server.on('connection', (client) => relay.connect(client));
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', resolve);
    });
    return relay;
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.server.address().port}`;
  }

  // From now on, only `bytes` more bytes from the browser reach the server.
  holdAfter(bytes) {
    this.allowance = bytes;
  }

  release() {
    this.allowance = Infinity;
    for (const connection of this.connections) this.flush(connection);
  }

  async close() {
    for (const { client, upstream } of this.connections) {
      client.destroy();
      upstream.destroy();
    }
    await new Promise((resolve) => this.server.close(resolve));
  }

  connect(client) {
    const upstream = net.connect(this.targetPort, '127.0.0.1');
    const connection = { client, upstream, held: [], clientEnded: false };
    this.connections.add(connection);
    const drop = () => {
      client.destroy();
      upstream.destroy();
      this.connections.delete(connection);
    };
    client.on('error', drop).on('close', drop);
    upstream.on('error', drop).on('close', drop);
    upstream.pipe(client);
    client.on('data', (chunk) => this.forward(connection, chunk));
    client.on('end', () => {
      connection.clientEnded = true;
      this.flush(connection);
    });
    upstream.on('drain', () => {
      if (connection.held.length === 0) client.resume();
    });
  }

  forward(connection, chunk) {
    if (connection.held.length > 0) {
      connection.held.push(chunk);
      return;
    }
    const passed = Math.min(this.allowance, chunk.length);
    this.allowance -= passed;
    if (passed < chunk.length) {
      connection.held.push(chunk.subarray(passed));
      connection.client.pause();
    }
    if (passed > 0 && !connection.upstream.write(chunk.subarray(0, passed))) connection.client.pause();
  }

  flush(connection) {
    if (connection.held.length > 0 && this.allowance !== Infinity) return;
    const { client, upstream, held } = connection;
    let ready = true;
    while (held.length > 0) ready = upstream.write(held.shift());
    if (connection.clientEnded) upstream.end();
    else if (ready) client.resume();
  }
}
