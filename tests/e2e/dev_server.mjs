// The development update server on the dev port with the dev build's certificate, and the page
// steps that the tests against it share.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { sleep, waitFor } from './launcher.mjs';

export const DEV_DIR = process.env.KELMOR_DEV_DIR;
export const DEV_PORT = process.env.KELMOR_DEV_PORT;
export const PYTHON = process.env.KELMOR_PYTHON ?? 'python3';
const SERVER_SCRIPT = process.env.KELMOR_UPDATE_SERVER_SCRIPT;

// Serves the folder `root`; `faults` names a faults file of the server (see server.py). Other test
// runs on this machine may hold the port for a while; the server is started again until it gets it.
export async function startServer(root, { faults } = {}) {
  const args = [SERVER_SCRIPT, '--root', root, '--cert', join(DEV_DIR, 'server.pem'),
    '--key', join(DEV_DIR, 'server.key'), '--port', DEV_PORT, '--exit-with-parent'];
  if (faults) args.push('--faults', faults);
  for (const end = Date.now() + 60_000; ;) {
    const child = spawn(PYTHON, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const started = await new Promise((resolve) => {
      child.stdout.once('data', () => resolve(true));
      child.once('exit', () => resolve(false));
    });
    if (started) {
      return {
        async stop() {
          const exited = new Promise((resolve) => child.once('exit', resolve));
          child.kill();
          await exited;
        },
      };
    }
    if (!stderr.includes('Address already in use') || Date.now() > end)
      throw new Error(`the update server did not start: ${stderr}`);
    await sleep(500);
  }
}

// The page has read the library (and taken a preselection) once the catalog state is known.
export function libraryShown(launcher) {
  return waitFor(launcher,
    'document.getElementById("catalog-status").textContent !== "Installationen werden gesucht"', 20_000);
}

export async function click({ session }, selector) {
  const element = await session.command('POST', '/element', { using: 'css selector', value: selector });
  await session.command('POST', `/element/${Object.values(element)[0]}/click`, {});
}
