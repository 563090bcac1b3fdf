// The real launcher under Xvfb: its window and page, the served policy and content types, and the
// host bridge's refusals, from the page's own origin and from another.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DIST, START_PAGE, invoke, launcherWindow, screenshot, startLauncher, waitFor } from './launcher.mjs';

let launcher;
before(async () => { launcher = await startLauncher(); });
after(async () => { await launcher?.close(); });

test('the program starts and shows its page in a 1280 x 760 window', async () => {
  const { session } = launcher;
  assert.equal(await session.url(), START_PAGE);
  assert.equal(await session.title(), 'KELMOR');
  // The page script ran and drew the library.
  await waitFor(launcher, 'document.body.innerText.includes("Bibliothek")');
  assert.deepEqual(await session.execute('return [innerWidth, innerHeight];'), [1280, 760]);
  // The window's icon is the application icon's image at the standard icon size.
  const icon = execFileSync('xprop', ['-id', launcherWindow(), '_NET_WM_ICON']).toString();
  assert.match(icon, /^_NET_WM_ICON\(CARDINAL\) = \s*Icon \(32 x 32\):/);
  await screenshot(launcher, 'start');
});

test('the window cannot be made smaller than 850 x 600, and larger without limit', async () => {
  const { session } = launcher;
  const resize = async (width, height) => {
    await session.command('POST', '/window/rect', { width, height });
    return session.execute('return [innerWidth, innerHeight];');
  };
  try {
    assert.deepEqual(await resize(500, 400), [850, 600]);
    assert.deepEqual(await resize(849, 900), [850, 900]);
    assert.deepEqual(await resize(1500, 950), [1500, 950]);
  } finally {
    await resize(1280, 760);
  }
});

describe('served files', () => {
  test('the page carries the configured policy with the hash of its script', async () => {
    const policy = await launcher.session.executeAsync(`
      const done = arguments[0];
      document.addEventListener('securitypolicyviolation',
        (event) => done({ directive: event.effectiveDirective, policy: event.originalPolicy }),
        { once: true });
      fetch('https://127.0.0.1:47443/launcher/catalog.json').catch(() => {});`);
    const hash = createHash('sha256').update(readFileSync(join(DIST, 'launcher.js'))).digest('base64');
    assert.equal(policy.directive, 'connect-src');
    const directives = new Map(policy.policy.split(/;\s*/).map((d) => {
      const [name, ...sources] = d.trim().split(/\s+/);
      return [name, sources.join(' ')];
    }));
    assert.deepEqual(Object.fromEntries(directives), {
      'default-src': "'self'",
      'connect-src': 'kelmor-ipc: kelmor-ipc://localhost',
      'img-src': "'self'",
      'style-src': "'self'",
      'object-src': "'none'",
      'frame-src': "'none'",
      'base-uri': "'none'",
      'form-action': "'none'",
      'script-src': `'self' 'sha256-${hash}'`,
    });
  });

  test('the policy blocks every other address', async () => {
    const blocked = await launcher.session.executeAsync(`
      const done = arguments[0];
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
      const image = new Image();
      image.src = 'http://127.0.0.1:9/x.png';
      const attempts = [
        fetch('http://127.0.0.1:9/').then(() => 'fetched', () => 'refused'),
        new Promise((resolve) => { image.onerror = () => resolve('refused'); image.onload = () => resolve('loaded'); }),
      ];
      Promise.all(attempts).then((results) => setTimeout(() => done({ results, seen }), 100));`);
    assert.deepEqual(blocked.results, ['refused', 'refused']);
    assert.deepEqual([...blocked.seen].sort(), ['connect-src', 'img-src']);
  });

  test('each file comes with its content type', async () => {
    const { session } = launcher;
    const types = [
      ['index.html', 'text/html'],
      ['launcher.js', 'text/javascript'],
      ['launcher.css', 'text/css'],
      ['tavisk.png', 'image/png'],
      ['quib.webp', 'image/webp'],
    ];
    try {
      for (const [file, type] of types) {
        await session.navigate(`kelmor://localhost/${file}`);
        assert.equal(await session.execute('return document.contentType;'), type, file);
      }
    } finally {
      await session.navigate(START_PAGE);
      await waitFor(launcher, '!!window.__KELMOR_HOST__');
    }
  });
});

describe('calls the framework refuses before any command runs', () => {
  const cases = [
    ['an unknown command', 'nope', {}, 'Command nope not found'],
    ['a name that differs in case', 'Library', {}, 'Command Library not found'],
    ['a hyphen for the underscore', 'launcher-update', { install: false }, 'Command launcher-update not found'],
    ['a missing product', 'install', {},
      'invalid args `product` for command `install`: command install missing required key product'],
    ['a window command', 'framework:window|close', {}, 'Command framework:window|close not allowed by ACL'],
    ['an updater command', 'framework:updater|check', {}, 'Command framework:updater|check not allowed by ACL'],
  ];
  for (const [what, command, args, message] of cases) {
    test(what, async () => {
      assert.deepEqual(await invoke(launcher, command, args), { err: message });
    });
  }

  test('refresh given as a text', async () => {
    const answer = await invoke(launcher, 'library', { refresh: 'true' });
    assert.match(answer.err, /^invalid args `refresh` for command `library`: ./);
  });

  test('the window is still there', async () => {
    assert.equal(await launcher.session.url(), START_PAGE);
  });
});

test('a call without the call key is dropped unanswered, with a line on stderr', async () => {
  const state = await launcher.session.executeAsync(`
    const done = arguments[0];
    let state = 'pending';
    window.webkit.messageHandlers.kelmor
      .postMessage(JSON.stringify({ key: 'guess', command: 'library', args: {} }))
      .then(() => { state = 'answered'; }, () => { state = 'refused'; });
    setTimeout(() => done(state), 500);`);
  assert.equal(state, 'pending');
  assert.match(launcher.stderr(), /dropped a host bridge call without a valid call key/);
});

// The key a call of the page's bridge carries, read off the message as the bridge encodes it:
// any script of a document can watch JSON.stringify, so whatever key the bridge holds is the
// document's to read.
function keyOfACall({ session }) {
  return session.execute(`
    const stringify = JSON.stringify;
    let key = '(no call)';
    JSON.stringify = function (value, ...rest) {
      if (value !== null && typeof value === 'object' && 'command' in value) key = value.key;
      return stringify.call(this, value, ...rest);
    };
    try {
      window.__KELMOR_HOST__.invoke('nope', {}).catch(() => {});
    } finally {
      JSON.stringify = stringify;
    }
    return key;`);
}

describe('pages of other origins', () => {
  let elsewhere;
  before(async () => {
    elsewhere = createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
  });
  after(() => new Promise((resolve) => elsewhere.close(resolve)));

  test("the private page holds this start's call key", async () => {
    assert.match(await keyOfACall(launcher), /^[0-9a-f]{64}$/);
  });

  const pages = [
    ['a data: page', () => 'data:text/html,<title>elsewhere</title><p>elsewhere</p>'],
    ['a page served on 127.0.0.1', () => `http://127.0.0.1:${elsewhere.address().port}/elsewhere.html`],
  ];
  for (const [what, address] of pages) {
    test(`${what} gets no call key, no command and no event`, async () => {
      const { session } = launcher;
      try {
        await session.navigate(address());
        await waitFor(launcher, 'document.title === "elsewhere"');
        // It has a bridge, without the key, so the origin check is what refuses its calls.
        assert.equal(await session.execute('return typeof window.__KELMOR_HOST__;'), 'object');
        assert.equal(await keyOfACall(launcher), '');
        assert.deepEqual(await invoke(launcher, 'library', { refresh: false }),
          { err: 'Command library not allowed by ACL' });
        assert.deepEqual(await invoke(launcher, 'install', { product: 'quib' }),
          { err: 'Command install not allowed by ACL' });
        const listen = await session.executeAsync(`
          const done = arguments[0];
          window.__KELMOR_HOST__.listen('launcher-selection', () => {}).then(() => done('subscribed'), done);`);
        assert.equal(listen, 'Command framework:event|listen not allowed by ACL');
      } finally {
        await session.navigate(START_PAGE);
        await waitFor(launcher, '!!window.__KELMOR_HOST__');
      }
      // Back on the private page, the bridge works again.
      assert.deepEqual(await invoke(launcher, 'Library', {}), { err: 'Command Library not found' });
    });
  }
});
