// Start-up failures of the real program end it with status 101 and one English line on stderr.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { PROGRAM } from './launcher.mjs';

test('without a display the program ends with 101 and says why', () => {
  const runtime = mkdtempSync(join(tmpdir(), 'kelmor-e2e-run-'));
  try {
    const env = { ...process.env, XDG_RUNTIME_DIR: runtime };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(PROGRAM, [], { env, encoding: 'utf8', timeout: 60_000 });
    assert.equal(run.status, 101, run.stderr);
    assert.equal(run.stderr, 'KELMOR Launcher: cannot open the display\n');
  } finally {
    rmSync(runtime, { recursive: true, force: true });
  }
});
