// Starts the real launcher under WebDriver in a private runtime folder and offers the steps the
// end-to-end tests share.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session, startDriver } from './webdriver.mjs';

export const PROGRAM = process.env.KELMOR_LAUNCHER;
export const DIST = process.env.KELMOR_DIST;
// The name under which the program offers itself to WebDriver.
const BROWSER_NAME = 'kelmor-launcher';
export const START_PAGE = 'kelmor://localhost/index.html';

if (!PROGRAM) throw new Error('KELMOR_LAUNCHER must name the launcher program');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function artifactsDir() {
  const repository = fileURLToPath(new URL('../..', import.meta.url));
  const dir = join(process.env.KELMOR_ARTIFACTS ?? join(repository, 'artifacts'), 'e2e');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// An environment of its own: runtime folder (single instance), data folders and registry root.
function privateEnvironment() {
  const root = mkdtempSync(join(tmpdir(), 'kelmor-e2e-'));
  const env = { ...process.env };
  for (const [name, folder] of [['XDG_RUNTIME_DIR', 'run'], ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'], ['XDG_CONFIG_HOME', 'config'], ['KELMOR_REGISTRY_ROOT', 'registry']]) {
    mkdirSync(join(root, folder), { mode: 0o700 });
    env[name] = join(root, folder);
  }
  // Xvfb has no graphics processor: the web view would draw every frame of the page's endless
  // emblem animation in software, three to four busy processors per running program, idle or
  // not. With animations off (GTK's setting, which the web view reports as
  // prefers-reduced-motion; the page tests measure both kinds of motion) less than half of one.
  // Drawing without compositing as well would save the rest, but then a window snapshot waits
  // for the page's next change.
  mkdirSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0'));
  writeFileSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
    '[Settings]\ngtk-enable-animations=0\n');
  return { root, env };
}

// The pid of the launcher that the driver started.
function childPid(parent) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === parent && basename(readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0]) === basename(PROGRAM))
        return Number(entry);
    } catch {}
  }
  return undefined;
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

// `program` may be a wrapper that starts PROGRAM itself; `extraEnv` is added to its environment.
export async function startLauncher(args = [], { program = PROGRAM, extraEnv = {} } = {}) {
  const { root, env } = privateEnvironment();
  Object.assign(env, extraEnv);
  const driver = await startDriver(env);
  let session;
  try {
    session = await Session.create(driver, BROWSER_NAME, program, ['--automation', ...args]);
  } catch (error) {
    driver.child.kill();
    throw new Error(`${error.message}\n${driver.stderr}`);
  }
  const launcher = {
    session,
    driver,
    env,
    pid: childPid(driver.child.pid),
    stderr: () => driver.stderr,
    async close() {
      try { await session.close(); } catch {}
      if (driver.child.exitCode === null && driver.child.signalCode === null) {
        const exited = new Promise((resolve) => driver.child.once('exit', resolve));
        driver.child.kill();
        await exited;
      }
      // Deleting the session closes the window, which ends the program.
      for (let i = 0; launcher.pid && alive(launcher.pid) && i < 100; ++i) await sleep(50);
      if (launcher.pid && alive(launcher.pid)) process.kill(launcher.pid, 'SIGKILL');
      // The web view's helper processes may still be writing their caches for a moment.
      for (let i = 0; i < 40; ++i) {
        try {
          rmSync(root, { recursive: true, force: true });
          break;
        } catch {
          await sleep(100);
        }
      }
    },
  };
  await waitFor(launcher, 'document.readyState === "complete" && !!window.__KELMOR_HOST__');
  return launcher;
}

// Waits until `expression` is truthy in the page.
export async function waitFor({ session }, expression, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await session.execute(`return (${expression});`);
      if (value) return value;
    } catch {}
    if (Date.now() > end) {
      // What the page says instead tells a slow step from a wrong one.
      let shown = '';
      try {
        shown = await session.execute('return document.getElementById("feedback")?.textContent ?? "";');
      } catch {}
      throw new Error(`timed out waiting for ${expression}; the feedback line reads "${shown}"`);
    }
    await sleep(50);
  }
}

// Calls the host bridge in the page; {ok} or {err} with the value the promise settled with.
export function invoke({ session }, command, args) {
  return session.executeAsync(`
    const [command, args, done] = arguments;
    window.__KELMOR_HOST__.invoke(command, args).then(
      (value) => done({ ok: value === undefined ? '(undefined)' : value }),
      (error) => done({ err: error }));`, command, args);
}

// The window's picture as a PNG. The view is captured as it was last painted, so the page first
// gets to paint what it shows now.
export async function paintedScreenshot({ session }) {
  await session.executeAsync(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await sleep(300);
  return session.screenshot();
}

export async function screenshot(launcher, name) {
  writeFileSync(join(artifactsDir(), `${name}.png`), await paintedScreenshot(launcher));
}

// Starts the program once more, as a user would, and reports how it ended and how long it took.
export function secondStart(launcher, args) {
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(PROGRAM, args, { env: launcher.env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('exit', (code, signal) => resolve({ code, signal, ms: Date.now() - started, stderr }));
  });
}

// The X window of the launcher: the widest top-level window titled KELMOR (GTK also keeps a small,
// never mapped leader window of that name).
export function launcherWindow() {
  const tree = execFileSync('xwininfo', ['-root', '-tree']).toString();
  const windows = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "KELMOR":.*?\s(\d+)x\d+[+-]/gm)]
    .sort((a, b) => Number(b[2]) - Number(a[2]));
  if (windows.length === 0) throw new Error('no window titled KELMOR');
  return windows[0][1];
}
