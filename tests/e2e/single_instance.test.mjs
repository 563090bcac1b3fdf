// A second start of the real launcher while the first runs: it hands its command line over and
// ends with 0; the first tells its page which product to select and brings its window back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { launcherWindow, screenshot, secondStart, sleep, startLauncher, waitFor } from './launcher.mjs';

let launcher;
before(async () => {
  launcher = await startLauncher();
  await subscribe('launcher-selection');
});
after(async () => {
  if (launcher?.pid) try { process.kill(launcher.pid, 'SIGCONT'); } catch {}
  await launcher?.close();
});

// Records every event of that name in window.__seen[name]; window.__unlisten[name] ends that.
async function subscribe(name) {
  const answer = await launcher.session.executeAsync(`
    const [name, done] = arguments;
    window.__seen ??= {};
    window.__unlisten ??= {};
    window.__seen[name] = [];
    window.__KELMOR_HOST__.listen(name, (event) => window.__seen[name].push(event))
      .then((unlisten) => { window.__unlisten[name] = unlisten; done('subscribed'); }, done);`, name);
  assert.equal(answer, 'subscribed');
}

const seen = (name) => launcher.session.execute(`return window.__seen[${JSON.stringify(name)}];`);

function mapState() {
  const info = execFileSync('xwininfo', ['-id', launcherWindow()]).toString();
  return info.match(/Map State: (\w+)/)[1];
}

// The X server may take a moment to map or unmap the window after the page has noticed.
async function waitForMapState(expected) {
  for (let i = 0; i < 100 && mapState() !== expected; ++i) await sleep(50);
  return mapState();
}

async function minimize() {
  await launcher.session.command('POST', '/window/minimize', {});
  await waitFor(launcher, 'document.visibilityState === "hidden"');
  assert.equal(await waitForMapState('IsUnMapped'), 'IsUnMapped');
}

// Shown, unminimised and mapped again.
async function expectPresented() {
  await waitFor(launcher, 'document.visibilityState === "visible"');
  assert.equal(await waitForMapState('IsViewable'), 'IsViewable');
}

test('a second start naming a product hands over, selects it and presents the window', async () => {
  await minimize();

  const second = await secondStart(launcher, ['--product', 'quib']);
  assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
  // Far below the hand-over time-out: the first instance answered at once.
  assert.ok(second.ms < 5000, `second start took ${second.ms} ms`);

  assert.deepEqual(await seen('launcher-selection'), [{ event: 'launcher-selection', payload: 'quib' }]);
  await expectPresented();
  await screenshot(launcher, 'second-start-quib');
});

test('a second start naming no product only presents the window', async () => {
  const cases = [[], ['--product'], ['--product=quib'], ['--product', 'Quib'], ['--product', 'x', '--product', 'quib']];
  for (const args of cases) {
    const second = await secondStart(launcher, args);
    assert.equal(second.code, 0, `${args}: ${second.stderr}`);
  }
  await sleep(200);
  assert.equal((await seen('launcher-selection')).length, 1);
});

test('a second start without a product still brings the window to the front', async () => {
  await minimize();

  const second = await secondStart(launcher, []);
  assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
  await expectPresented();
  assert.equal((await seen('launcher-selection')).length, 1);
});

test('after unlisten the listener gets no more events', async () => {
  const ended = await launcher.session.executeAsync(`
    const done = arguments[0];
    window.__unlisten['launcher-selection']().then(() => done('ended'), done);`);
  assert.equal(ended, 'ended');
  await subscribe('launcher-progress');
  assert.equal((await secondStart(launcher, ['--product', 'tavisk'])).code, 0);
  await sleep(300);
  assert.deepEqual(await seen('launcher-selection'), [{ event: 'launcher-selection', payload: 'quib' }]);
  assert.deepEqual(await seen('launcher-progress'), []);
});

test('a second start whose first instance hangs gives up after the hand-over time-out', async () => {
  await subscribe('launcher-selection');
  process.kill(launcher.pid, 'SIGSTOP');
  let second;
  try {
    second = await secondStart(launcher, ['--product', 'ossriventa']);
  } finally {
    process.kill(launcher.pid, 'SIGCONT');
  }
  assert.deepEqual([second.code, second.signal], [0, null]);
  assert.ok(second.ms >= 10_000 && second.ms < 20_000, `second start took ${second.ms} ms`);
  assert.match(second.stderr, /did not take the hand-over within 10000 ms/);

  // The first instance runs on; the hand-over its sender gave up on is not acted upon.
  assert.equal((await secondStart(launcher, ['--product', 'tavisk'])).code, 0);
  await waitFor(launcher, 'window.__seen["launcher-selection"].length > 0');
  await sleep(200);
  assert.deepEqual(await seen('launcher-selection'), [{ event: 'launcher-selection', payload: 'tavisk' }]);
});
