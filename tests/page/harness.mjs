// Shared fixture of the page tests: serves dist/ on 127.0.0.1 with the page's content security policy,
// drives Debian's Chromium through playwright-core and puts a scripted host bridge into the page.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test as runnerTest } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const dist = process.env.KELMOR_DIST ?? path.join(repo, 'dist');
export const artifacts = path.join(process.env.KELMOR_ARTIFACTS ?? path.join(repo, 'artifacts'), 'page');

// KELMOR_PAGE_SHARD="<index>/<count>": this process runs every count-th case of the file, from
// the index-th on (counted from 0), so that CTest can run the parts of a long file side by side,
// each with a server and browser of its own. Unset: every case.
function readShard(value) {
  if (value === undefined) return { index: 0, count: 1 };
  const match = /^(\d+)\/(\d+)$/.exec(value);
  const [index, count] = match ? [Number(match[1]), Number(match[2])] : [NaN, NaN];
  if (!(count > 0 && index < count)) throw new Error(`KELMOR_PAGE_SHARD must read <index>/<count>, not "${value}"`);
  return { index, count };
}
const shard = readShard(process.env.KELMOR_PAGE_SHARD);
let casesSeen = 0;

// node:test's test() for the cases of this process's shard; the others are left out.
export function test(name, body) {
  if (casesSeen++ % shard.count === shard.index) runnerTest(name, body);
}

async function loadPlaywright() {
  try {
    return await import('playwright-core');
  } catch (error) {
    throw new Error(
      'playwright-core is not installed: tests/node_modules is missing. ' +
        'Run scripts/setup (it runs "npm ci" in tests/). Cause: ' + error.message,
    );
  }
}

const contentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.webp': 'image/webp',
};

export function scriptHash() {
  const digest = createHash('sha256').update(fs.readFileSync(path.join(dist, 'launcher.js')));
  return `'sha256-${digest.digest('base64')}'`;
}

// The launcher's policy with the bridge endpoints left out: the fake bridge lives inside the page.
export function contentSecurityPolicy() {
  return [
    "default-src 'self'",
    "connect-src 'none'",
    "img-src 'self'",
    "style-src 'self'",
    "object-src 'none'",
    "frame-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    `script-src 'self' ${scriptHash()}`,
  ].join('; ');
}

function listen(server) {
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`)),
  );
}

// Like the program's asset server: the seven files by exact path, anything else answered with the page.
export async function startPageServer() {
  const policy = contentSecurityPolicy();
  const assets = new Map(
    fs.readdirSync(dist).map((name) => [`/${name}`, fs.readFileSync(path.join(dist, name))]),
  );
  let origin = '';
  const server = http.createServer((request, response) => {
    const requested = request.url.split(/[?#]/)[0];
    const key = assets.has(requested) ? requested : '/index.html';
    const headers = {
      'Content-Type': contentTypes[path.extname(key)] ?? 'application/octet-stream',
      'Access-Control-Allow-Origin': origin,
    };
    if (key.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    response.writeHead(200, headers);
    response.end(assets.get(key));
  });
  origin = await listen(server);
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}

// A server on another origin, to show that the page may load nothing from it.
export async function startForeignServer() {
  const server = http.createServer((request, response) => {
    const type = request.url.endsWith('.css') ? 'text/css' : request.url.endsWith('.js') ? 'text/javascript' : 'image/png';
    response.writeHead(200, { 'Content-Type': type, 'Access-Control-Allow-Origin': '*' });
    response.end(type === 'image/png' ? fs.readFileSync(path.join(dist, 'kelmor-emblem.png')) : '');
  });
  const origin = await listen(server);
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Debian's headless shell is the same engine without the desktop browser around it: every fresh
// context (one per case) costs about a third of the CPU time there. Chromium itself where the
// shell is not installed.
const BROWSERS = ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'];

export async function launchBrowser() {
  const { chromium } = await loadPlaywright();
  // playwright-core gives every launch a fresh temporary profile directory.
  return chromium.launch({
    executablePath: BROWSERS.find((file) => fs.existsSync(file)) ?? BROWSERS.at(-1),
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
}

// Runs in the page before its script. `config.mode`: "bridge" (default), "absent", "no-invoke" or
// "no-listen". Every call is recorded; its answer is taken from `queue[command]` (consumed in order),
// else from `auto[command]`; a command in `hold`, or one without any answer, stays pending until the
// test releases it. An answer is {value} or {error}; values are copied as the bridge parses JSON anew.
function installFakeHost(config) {
  const violations = [];
  window.__violations = violations;
  document.addEventListener('securitypolicyviolation', (event) =>
    violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI }),
  );
  if (config.mode === 'absent') return;
  const calls = [];
  const held = [];
  const handlers = {};
  const fake = {
    calls,
    held,
    listens: [],
    auto: config.auto ?? {},
    queue: config.queue ?? {},
    hold: new Set(config.hold ?? []),
    emit(event, payload) {
      for (const handler of handlers[event] ?? []) handler({ event, id: 1, payload });
    },
    release(command, answer) {
      const index = held.findIndex((call) => call.command === command);
      if (index < 0) throw new Error(`no pending call of ${command}`);
      const [call] = held.splice(index, 1);
      if ('error' in answer) call.reject(answer.error);
      else call.resolve(structuredClone(answer.value));
    },
  };
  window.__fake = fake;
  const host = {};
  if (config.mode !== 'no-invoke') {
    host.invoke = (command, args) => {
      calls.push({ command, args: structuredClone(args) });
      let answer = fake.hold.has(command) ? 'hold' : fake.auto[command] ?? 'hold';
      if (fake.queue[command]?.length) answer = fake.queue[command].shift();
      if (answer === 'hold') return new Promise((resolve, reject) => held.push({ command, resolve, reject }));
      return 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(structuredClone(answer.value));
    };
  }
  if (config.mode !== 'no-listen') {
    host.listen = (event, handler) => {
      fake.listens.push(event);
      (handlers[event] ??= []).push(handler);
      const failure = config.listenError?.[event];
      return failure === undefined ? Promise.resolve(() => {}) : Promise.reject(failure);
    };
  }
  window.__KELMOR_HOST__ = host;
}

// Records as the native side writes them: every key, in its fixed order.
export function status(id, installed = null, available = null, update_available = false, running = false) {
  return { id, installed, available, update_available, running };
}

export function libraryState(products, catalog_available = true, selection = null) {
  const byId = new Map(products.map((record) => [record.id, record]));
  const all = ['tavisk', 'quib', 'ossriventa'].map((id) => byId.get(id) ?? status(id));
  return { products: all, catalog_available, selection };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Everything the user can read off the page, in one snapshot.
function readView() {
  const get = (id) => document.getElementById(id);
  const button = (b) => ({ text: b.textContent, disabled: b.disabled, hidden: b.hidden });
  const progress = get('progress');
  return {
    tab: get('library').hidden ? (get('updates').hidden ? 'none' : 'updates') : 'library',
    tabsCurrent: ['library-tab', 'updates-tab'].filter((id) => get(id).hasAttribute('aria-current')),
    rail: [...get('products').children].map((b) => ({
      id: b.id,
      current: b.getAttribute('aria-current'),
      name: b.querySelector('strong')?.textContent,
      status: b.querySelector('small')?.textContent,
    })),
    status: get('product-status').textContent,
    title: get('product-title').textContent,
    summary: get('product-summary').textContent,
    preview: get('preview').getAttribute('src'),
    installed: get('installed').textContent,
    available: get('available').textContent,
    primary: button(get('primary')),
    manage: button(get('manage')),
    refresh: button(get('refresh')),
    selfUpdate: button(get('self-update')),
    launcherDescription: get('launcher-update-description').textContent,
    badge: { hidden: get('update-count').hidden, text: get('update-count').textContent },
    updateRows: [...get('update-list').children].map((row) => ({
      name: row.querySelector('h2')?.textContent,
      versions: row.querySelector('p')?.textContent,
      button: button(row.querySelector('button')),
    })),
    catalog: get('catalog-status').textContent,
    feedback: { text: get('feedback').textContent, error: get('feedback').classList.contains('error') },
    progress: {
      hidden: get('progress-box').hidden,
      label: get('progress-label').textContent,
      value: progress.getAttribute('value'),
      max: progress.max,
    },
    dialogOpen: get('manage-dialog').open,
    focused: document.activeElement?.id ?? null,
  };
}

// One page under test with its fake bridge, and the helpers to drive and read it.
export class PageUnderTest {
  constructor(page) {
    this.page = page;
    this.errors = [];
    page.on('pageerror', (error) => this.errors.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') this.errors.push(`console: ${message.text()}`);
    });
  }

  static async open(browser, origin, { host = {}, viewport, reducedMotion, setup } = {}) {
    const context = await browser.newContext({
      viewport: viewport ?? { width: 1280, height: 760 },
      reducedMotion: reducedMotion ?? 'no-preference',
    });
    const page = await context.newPage();
    const view = new PageUnderTest(page);
    view.context = context;
    // Paused from the start: no timer of the page (the library poll) fires unless a case advances
    // the clock, however slow the machine.
    await page.clock.install({ time: new Date('2025-01-01T12:00:00Z') });
    await page.clock.pauseAt(new Date('2025-01-01T12:01:00Z'));
    await page.addInitScript(installFakeHost, host);
    if (setup) await setup(page);
    await page.goto(`${origin}/index.html`);
    return view;
  }

  async close() {
    await this.context.close();
  }

  view() {
    return this.page.evaluate(readView);
  }

  calls() {
    return this.page.evaluate(() => window.__fake.calls);
  }

  async callsOf(command) {
    return (await this.calls()).filter((call) => call.command === command).map((call) => call.args);
  }

  // Lets the page run its pending promise reactions and one more task.
  async settle() {
    for (let i = 0; i < 3; i++) {
      await this.page.evaluate(
        () =>
          new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve();
            channel.port2.postMessage(null);
          }),
      );
    }
  }

  // Polls a condition on the view snapshot; on time-out asserts the last snapshot against `expected`.
  async until(pick, expected, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const actual = pick(await this.view());
      try {
        assert.deepStrictEqual(actual, expected);
        return;
      } catch (error) {
        if (Date.now() > end) throw error;
      }
      await sleep(15);
    }
  }

  async waitForCalls(command, count, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const calls = await this.callsOf(command);
      if (calls.length >= count) return calls;
      if (Date.now() > end) assert.fail(`expected ${count} calls of ${command}, saw ${calls.length}`);
      await sleep(15);
    }
  }

  async release(command, answer) {
    const end = Date.now() + 15000;
    for (;;) {
      const pending = await this.page.evaluate((c) => window.__fake.held.some((call) => call.command === c), command);
      if (pending) break;
      if (Date.now() > end) assert.fail(`no pending call of ${command}`);
      await sleep(15);
    }
    await this.page.evaluate(([c, a]) => window.__fake.release(c, a), [command, answer]);
    await this.settle();
  }

  async emit(event, payload) {
    await this.page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
    await this.settle();
  }

  setAuto(command, answer) {
    return this.page.evaluate(([c, a]) => { window.__fake.auto[c] = a; }, [command, answer]);
  }

  setHold(command, on) {
    return this.page.evaluate(([c, h]) => { if (h) window.__fake.hold.add(c); else window.__fake.hold.delete(c); }, [command, on]);
  }

  async click(selector) {
    await this.page.click(selector);
    await this.settle();
  }

  assertNoErrors() {
    assert.deepStrictEqual(this.errors, []);
  }
}

// Starts one server and one browser per test file (per shard of it), and opens a fresh browser
// context per case.
export function pageFixture() {
  const fixture = {};
  fixture.setUp = async () => {
    fixture.server = await startPageServer();
    fixture.browser = await launchBrowser();
  };
  fixture.tearDown = async () => {
    await fixture.browser?.close();
    await fixture.server?.close();
  };
  // Opens the page, runs `body`, and fails the case on any script error or console error.
  fixture.run = async (options, body) => {
    const view = await PageUnderTest.open(fixture.browser, fixture.server.origin, options);
    try {
      await body(view);
      await view.settle();
      view.assertNoErrors();
    } finally {
      await view.close();
    }
  };
  return fixture;
}


// The program's own WebView2 bridge scripts (keyed with "test-call-key", and keyless), written by
// the build (print_bridge_script) into KELMOR_BRIDGE_SCRIPTS.
export function webview2BridgeScripts() {
  const folder = process.env.KELMOR_BRIDGE_SCRIPTS;
  if (!folder) throw new Error('KELMOR_BRIDGE_SCRIPTS is not set: run the suite through CTest');
  return {
    keyed: fs.readFileSync(path.join(folder, 'webview2-keyed.js'), 'utf8'),
    keyless: fs.readFileSync(path.join(folder, 'webview2-keyless.js'), 'utf8'),
  };
}

// A stand-in for WebView2's message channel, in every frame before the bridge scripts:
// window.chrome.webview with postMessage and 'message' listeners. What the page sends is kept in
// window.__webview.sent; window.__webview.reply(data) answers as the program's PostWebMessageAsJson.
export function installWebView2StandIn() {
  const listeners = [];
  const sent = [];
  window.chrome = window.chrome ?? {};
  window.chrome.webview = {
    postMessage: (message) => sent.push(message),
    addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
    removeEventListener: () => {},
  };
  window.__webview = {
    sent,
    reply: (data) => { for (const listener of listeners) listener({ data }); },
  };
}
