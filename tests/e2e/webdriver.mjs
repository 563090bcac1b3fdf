// A small W3C WebDriver client over fetch, enough to drive the launcher through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.value = value;
  }
}

// Starts WebKitWebDriver with `env` (the program it launches inherits it). Its stderr, and with it
// the program's, is collected in `driver.stderr`.
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const driver = { child, port, stderr: '', base: `http://127.0.0.1:${port}` };
  child.stderr.on('data', (chunk) => { driver.stderr += chunk; });
  child.stdout.on('data', () => {});
  for (let attempt = 0; attempt < 100; ++attempt) {
    try {
      const response = await fetch(`${driver.base}/status`);
      if (response.ok) return driver;
    } catch {}
    await sleep(50);
  }
  child.kill();
  throw new Error('WebKitWebDriver did not come up');
}

async function request(base, method, path, body, timeoutMs = 60_000) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(response.status, parsed.value);
  return parsed.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  // A new session runs `binary` with `args`; a program that does not allow automation never
  // answers, hence the time-out.
  static async create(driver, browserName, binary, args) {
    const value = await request(driver.base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName,
          'webkitgtk:browserOptions': { binary, args },
        },
      },
    }, 30_000);
    return new Session(driver.base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() { return this.command('GET', '/url'); }
  navigate(url) { return this.command('POST', '/url', { url }); }
  title() { return this.command('GET', '/title'); }
  windowRect() { return this.command('GET', '/window/rect'); }
  execute(script, ...args) { return this.command('POST', '/execute/sync', { script, args }); }
  // `script` gets its arguments and, last, the callback that ends it.
  executeAsync(script, ...args) { return this.command('POST', '/execute/async', { script, args }); }
  async screenshot() { return Buffer.from(await this.command('GET', '/screenshot'), 'base64'); }
  close() { return request(this.base, 'DELETE', `/session/${this.id}`); }
}
