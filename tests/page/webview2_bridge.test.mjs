// The host bridge's WebView2 flavour, as the program injects it, in Chromium with a stand-in for
// WebView2's message channel: its calls, answers and events, and that the call key reaches the top
// document of the private origin only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import {
  contentSecurityPolicy, dist, installWebView2StandIn, launchBrowser, libraryState, status, test,
  webview2BridgeScripts,
} from './harness.mjs';

const PRIVATE = 'http://kelmor.localhost';
const ELSEWHERE = 'https://elsewhere.example';
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.webp': 'image/webp' };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A page whose addresses are answered here, as the program answers the private origin, with the
// bridge scripts injected into every document in the program's order.
async function openPage() {
  const context = await browser.newContext();
  await context.route(`${PRIVATE}/**`, (route) => {
    const name = new URL(route.request().url()).pathname;
    const file = fs.existsSync(path.join(dist, name)) && name !== '/' ? name : '/index.html';
    const headers = { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = contentSecurityPolicy();
    return route.fulfill({ status: 200, headers, body: fs.readFileSync(path.join(dist, file)) });
  });
  await context.route(`${ELSEWHERE}/**`, (route) => route.fulfill({
    status: 200,
    headers: { 'Content-Type': 'text/html' },
    body: `<!doctype html><title>elsewhere</title><iframe src="${PRIVATE}/index.html"></iframe>`,
  }));
  const scripts = webview2BridgeScripts();
  await context.addInitScript(installWebView2StandIn);
  await context.addInitScript(scripts.keyed);
  await context.addInitScript(scripts.keyless);
  const page = await context.newPage();
  return { context, page };
}

// The calls the document sent so far, parsed.
const sent = (frame) => frame.evaluate(() => window.__webview.sent.map((text) => JSON.parse(text)));

async function waitForCall(frame, command, matches = () => true) {
  for (let i = 0; i < 500; i++) {
    const call = (await sent(frame)).find((c) => c.command === command && matches(c));
    if (call) return call;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`no call of ${command}`);
}

describe('the WebView2 bridge', () => {
  test('the private page calls with the key and gets its answers by number', async () => {
    const { context, page } = await openPage();
    try {
      await page.goto(`${PRIVATE}/index.html`);
      // The page's own first calls, answered as the program answers them: its two subscriptions,
      // one after the other, then the library.
      for (const event of ['launcher-progress', 'launcher-selection']) {
        const listen = await waitForCall(page, 'framework:event|listen', (c) => c.args.event === event);
        assert.equal(listen.key, 'test-call-key');
        await page.evaluate((reply) => window.__webview.reply(reply), { id: listen.id, ok: listen.args.handler });
      }
      const library = await waitForCall(page, 'library');
      assert.equal(library.key, 'test-call-key');
      assert.equal(typeof library.id, 'number');
      await page.evaluate((reply) => window.__webview.reply(reply),
        { id: library.id, ok: libraryState([status('quib', '1.0.0', '1.0.0')]) });
      await page.waitForFunction(() => document.getElementById('installed').textContent !== '');

      const outcome = page.evaluate(() => Promise.allSettled([
        window.__KELMOR_HOST__.invoke('start', { product: 'quib' }),
        window.__KELMOR_HOST__.invoke('install', { product: 'quib' }),
      ]).then((results) => results.map((r) => r.status === 'fulfilled' ? { ok: r.value } : { err: r.reason })));
      const start = await waitForCall(page, 'start');
      const install = await waitForCall(page, 'install');
      assert.deepEqual([start.args, install.args], [{ product: 'quib' }, { product: 'quib' }]);
      // Answers in another order than the calls, and one for no call at all.
      await page.evaluate(([a, b]) => {
        window.__webview.reply({ id: 999, ok: 'stray' });
        window.__webview.reply({ id: b, err: 'Eine andere Aktion läuft.' });
        window.__webview.reply({ id: a, ok: null });
      }, [start.id, install.id]);
      assert.deepEqual(await outcome, [{ ok: null }, { err: 'Eine andere Aktion läuft.' }]);
    } finally {
      await context.close();
    }
  });

  test('events reach the listeners the page subscribed', async () => {
    const { context, page } = await openPage();
    try {
      await page.goto(`${PRIVATE}/index.html`);
      const listening = page.evaluate(() => window.__KELMOR_HOST__.listen('test-event', (event) => {
        window.__seen = event;
      }).then(() => 'listening'));
      const listen = await waitForCall(page, 'framework:event|listen', (c) => c.args.event === 'test-event');
      assert.deepEqual(listen.args, { event: 'test-event', handler: listen.args.handler });
      await page.evaluate((id) => window.__webview.reply({ id, ok: 1 }), listen.id);
      assert.equal(await listening, 'listening');
      // The program's event script.
      await page.evaluate(() => window.__KELMOR_HOST_EMIT__ && window.__KELMOR_HOST_EMIT__('test-event', 'quib'));
      assert.deepEqual(await page.evaluate(() => window.__seen), { event: 'test-event', payload: 'quib' });
    } finally {
      await context.close();
    }
  });

  test('no other document gets the key: another origin, nor a frame of the private origin in it', async () => {
    const { context, page } = await openPage();
    try {
      await page.goto(`${ELSEWHERE}/page.html`);
      const frame = page.frames().find((f) => f.url().startsWith(PRIVATE)) ??
        await page.waitForEvent('frameattached').then(() => page.frames().find((f) => f.url().startsWith(PRIVATE)));
      for (const document of [page.mainFrame(), frame]) {
        await document.waitForFunction(() => !!window.__KELMOR_HOST__);
        await document.evaluate(() => { window.__KELMOR_HOST__.invoke('library', {}).catch(() => {}); });
        const call = await waitForCall(document, 'library');
        assert.equal(call.key, '', document.url());
      }
    } finally {
      await context.close();
    }
  });
});
