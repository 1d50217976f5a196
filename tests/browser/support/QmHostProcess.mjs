// The stand-in host program run for a browser test: shares the given folders on a free port,
// keeps its activity log, and is always ended, whichever way the test leaves.
import { spawn } from 'node:child_process';
import net from 'node:net';

const READY_LINE = 'Open one of these addresses in a browser:';
const START_ATTEMPTS = 3;

// Every host still running when Node exits, so a crash or an interrupted run of the test
// leaves none behind. A signal's default action would skip the exit handlers, hence the exit.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
for (const [signal, number] of [
  ['SIGINT', 2],
  ['SIGTERM', 15],
  ['SIGHUP', 1],
]) {
  process.on(signal, () => process.exit(128 + number));
}

// QM_HOST_RUNNER names a program that runs the host (the Wine runner for qmhost.exe), and
// QM_HOST_PATHS=windows has the paths handed to it written as Wine maps this file system.
const RUNNER = process.env.QM_HOST_RUNNER || '';
const WINDOWS_HOST = process.env.QM_HOST_PATHS === 'windows';
// QM_HOST_EXTENSION names the folder the host loads the extension from, as the file manager
// loads it from its extensions folder.
const EXTENSION_ARGS = process.env.QM_HOST_EXTENSION ? ['--extension', process.env.QM_HOST_EXTENSION] : [];

// What joins the names of a display path on the host's platform.
export const DISPLAY_SEPARATOR = WINDOWS_HOST ? '\\' : '/';

// A path of this machine as the host program takes it.
export function hostPath(unixPath) {
  return WINDOWS_HOST ? `Z:${unixPath.replaceAll('/', '\\')}` : unixPath;
}

// A port nobody listens on at the moment. The host itself refuses port 0, so the port is chosen
// here; another program may take it before the host binds it, hence the retries in start().
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '0.0.0.0', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function describeExit({ code, signal, error }) {
  if (error) return error.message;
  return signal ? `signal ${signal}` : `exit code ${code}`;
}

export class QmHostProcess {
  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.output = '';
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        running.delete(child);
        resolve({ code, signal });
      });
      // A program that cannot be started never exits.
      child.once('error', (error) => {
        running.delete(child);
        this.output += `qmhost could not be run: ${error.message}\n`;
        resolve({ code: null, signal: null, error });
      });
    });
    this.exitStatus = null;
    this.exited.then((status) => {
      this.exitStatus = status;
    });
    const keep = (chunk) => {
      this.output += chunk;
    };
    child.stdout.setEncoding('utf8').on('data', keep);
    child.stderr.setEncoding('utf8').on('data', keep);
  }

  // Starts `executable` with `args` plus a free port and waits until it prints its addresses.
  static async start(executable, args, { deadlineMs }) {
    let lastFailure = null;
    for (let attempt = 0; attempt < START_ATTEMPTS; attempt += 1) {
      const port = await freePort();
      const command = [executable, '--port', String(port), ...EXTENSION_ARGS, ...args];
      if (RUNNER) command.unshift(RUNNER);
      const child = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
      running.add(child);
      const host = new QmHostProcess(child, port);
      try {
        await host.waitForOutput(READY_LINE, deadlineMs);
        return host;
      } catch (error) {
        lastFailure = error;
        await host.stop({ deadlineMs });
      }
    }
    throw lastFailure;
  }

  // What the host printed, without the QR code drawn in terminal colours.
  get log() {
    return this.output
      .split('\n')
      .filter((line) => !line.includes('\x1b['))
      .join('\n');
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.port}`;
  }

  // Resolves once the output contains `text`; fails when the host ends first or time runs out.
  waitForOutput(text, deadlineMs) {
    return new Promise((resolve, reject) => {
      const finish = (error) => {
        clearTimeout(timer);
        this.child.stdout.off('data', check);
        this.child.stderr.off('data', check);
        if (error) reject(error);
        else resolve();
      };
      const check = () => {
        if (this.output.includes(text)) finish(null);
        else if (this.exitStatus) {
          finish(new Error(`qmhost ended (${describeExit(this.exitStatus)}) before printing "${text}":\n${this.log}`));
        }
      };
      const timer = setTimeout(
        () => finish(new Error(`qmhost did not print "${text}" within ${deadlineMs} ms:\n${this.log}`)),
        deadlineMs,
      );
      this.child.stdout.on('data', check);
      this.child.stderr.on('data', check);
      this.exited.then(check);
      check();
    });
  }

  // Ends the host with SIGTERM, as a person's Ctrl+C would, and with SIGKILL when it does not
  // end by the deadline. Returns how it ended; safe to call more than once. A Windows host under
  // Wine is told to quit on its input instead: a Unix signal would end it without its shutdown.
  async stop({ deadlineMs }) {
    if (!this.exitStatus) {
      if (WINDOWS_HOST) this.child.stdin.end('quit\n');
      else this.child.kill('SIGTERM');
      let timer;
      const late = new Promise((resolve) => {
        timer = setTimeout(resolve, deadlineMs, 'late');
      });
      if ((await Promise.race([this.exited, late])) === 'late') this.child.kill('SIGKILL');
      clearTimeout(timer);
    }
    return this.exited;
  }
}
