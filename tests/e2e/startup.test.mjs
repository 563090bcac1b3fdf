// Start-up failures of the real program end it with status 101 and one English line on stderr.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chownSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { PROGRAM } from './launcher.mjs';

// Runs the program without a display in a runtime folder of its own; `options` go to spawnSync.
function startWithoutDisplay(command, args, options = {}) {
  const runtime = mkdtempSync(join(tmpdir(), 'kelmor-e2e-run-'));
  try {
    if (options.uid !== undefined) chownSync(runtime, options.uid, options.gid);
    const env = { ...process.env, XDG_RUNTIME_DIR: runtime };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return spawnSync(command, args, { env, encoding: 'utf8', timeout: 60_000, ...options });
  } finally {
    rmSync(runtime, { recursive: true, force: true });
  }
}

const NO_DISPLAY = 'KELMOR Launcher: cannot open the display\n';

test('without a display the program ends with 101 and says why', () => {
  const run = startWithoutDisplay(PROGRAM, []);
  assert.equal(run.status, 101, run.stderr);
  assert.equal(run.stderr, NO_DISPLAY);
});

// A process limit refuses the start-up's threads one after the other until the program gets as far
// as the display. Root ignores the limit, so the program runs as a user id that no other process
// of the machine has. The limit starts at two: the web view's allocator starts a thread of its own
// while the libraries load, before any code of the program runs, and cannot do without it.
test('each thread the system refuses at start-up ends the program with 101 and its line', () => {
  const uid = 40000 + (process.pid % 20000);
  const reports = [];
  for (let limit = 2; reports.at(-1) !== NO_DISPLAY; ++limit) {
    assert.ok(limit <= 64, `still no display report at a limit of ${limit - 1} threads`);
    const run = startWithoutDisplay('prlimit', [`--nproc=${limit}`, PROGRAM], { uid, gid: uid });
    const ending = `limit ${limit}: status ${run.status}, signal ${run.signal}, stderr ${JSON.stringify(run.stderr)}`;
    assert.equal(run.status, 101, ending);
    assert.match(run.stderr, /^[^\n]+\n$/, ending);
    if (reports.at(-1) !== run.stderr) reports.push(run.stderr);
  }
  assert.deepEqual(reports, [
    'Launcher HTTP client: network thread: Resource temporarily unavailable\n',
    'KELMOR Launcher: cannot start the asynchronous runtime: Resource temporarily unavailable\n',
    'unable to create thread with 8MiB stack: Resource temporarily unavailable\n',
    NO_DISPLAY,
  ]);
});
