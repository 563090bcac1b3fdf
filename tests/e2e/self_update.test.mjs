// The launcher updates itself from the development update server: the first click finds the newer
// launcher, the second installs it, which ends the launcher with status 0 while the installer runs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { click, DEV_DIR, DEV_PORT, libraryShown, PYTHON, startServer } from './dev_server.mjs';
import { PROGRAM, screenshot, sleep, startLauncher, waitFor } from './launcher.mjs';

const PUBLISH_SCRIPT = process.env.KELMOR_PUBLISH_LAUNCHER;

// Publishes a launcher release, signed with the dev key, into the server folder `root`.
function publish(root, version) {
  const run = spawnSync(PYTHON, [PUBLISH_SCRIPT, '--root', root, '--version', version,
    '--base-url', `https://127.0.0.1:${DEV_PORT}`, '--secret-key', join(DEV_DIR, 'minisign.key')],
  { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

async function fileWhenThere(path, timeoutMs = 20_000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) {
    if (existsSync(path)) return readFileSync(path, 'utf8');
  }
  throw new Error(`${path} did not appear`);
}

// A folder with the server's files, a wrapper that reports how the launcher ended, and the file in
// which the stand-in installer records its arguments.
function workspace() {
  const dir = mkdtempSync(join(tmpdir(), 'kelmor-e2e-self-update-'));
  const wrapper = join(dir, 'launcher-wrapper');
  writeFileSync(wrapper, '#!/bin/sh\n"$KELMOR_E2E_PROGRAM" "$@"\necho $? > "$KELMOR_E2E_EXIT_STATUS"\n');
  chmodSync(wrapper, 0o755);
  return {
    dir,
    root: join(dir, 'root'),
    wrapper,
    env: {
      KELMOR_E2E_PROGRAM: PROGRAM,
      KELMOR_E2E_EXIT_STATUS: join(dir, 'exit-status'),
      KELMOR_TEST_INSTALLER_RECORD: join(dir, 'installer-arguments'),
    },
  };
}

// Publishes launcher `version`, starts the server and the launcher with `args`, opens the updates
// tab and clicks the self-update button once; then runs `body` and cleans up whatever happens.
async function onUpdatesTab(version, args, body) {
  const work = workspace();
  publish(work.root, version);
  const server = await startServer(work.root);
  const launcher = await startLauncher(args, { program: work.wrapper, extraEnv: work.env });
  try {
    await libraryShown(launcher);
    await click(launcher, '#updates-tab');
    await click(launcher, '#self-update');
    await body(launcher, work);
  } finally {
    await launcher.close();
    await server.stop();
    rmSync(work.dir, { recursive: true, force: true });
  }
}

const buttonText = (launcher) =>
  launcher.session.execute('return document.getElementById("self-update").textContent;');

test('a newer launcher is offered and the next click installs it', () =>
  onUpdatesTab('0.2.0', ['--product', 'quib'], async (launcher, work) => {
    await waitFor(launcher,
      'document.getElementById("launcher-update-description").textContent === "Version 0.2.0 ist verfügbar."',
      20_000);
    assert.equal(await buttonText(launcher), 'Launcher aktualisieren');
    await screenshot(launcher, 'self-update-offered');

    await click(launcher, '#self-update');
    assert.equal((await fileWhenThere(work.env.KELMOR_E2E_EXIT_STATUS)).trim(), '0');
    const recorded = (await fileWhenThere(work.env.KELMOR_TEST_INSTALLER_RECORD)).split('\n');
    assert.deepEqual(recorded.slice(0, 4), ['/P', '/UPDATE', '/R', '/ARGS']);
    // The installer is to start the launcher again with the arguments it had.
    assert.deepEqual(recorded.slice(4).filter((line) => line !== '' && line !== '--automation'),
      ['--product', 'quib']);
  }));

test('without a newer launcher the page says it is up to date', () =>
  onUpdatesTab('0.1.1', [], async (launcher, work) => {
    await waitFor(launcher,
      'document.getElementById("feedback").textContent === "Der Launcher ist auf dem neuesten Stand."',
      20_000);
    assert.equal(await buttonText(launcher), 'Nach Update suchen');
    await screenshot(launcher, 'self-update-up-to-date');
    assert.equal(existsSync(work.env.KELMOR_E2E_EXIT_STATUS), false);
  }));
