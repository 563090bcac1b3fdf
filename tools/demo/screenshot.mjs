// The demo without a display: opens the launcher (KELMOR_LAUNCHER) under WebDriver with the
// environment of the demo's stand-in machine, waits until the page has checked the catalog and
// drawn it, and writes the window's picture to the path given as the only argument.
import { writeFileSync } from 'node:fs';
import { paintedScreenshot, startLauncher, waitFor } from '../../tests/e2e/launcher.mjs';

const [output] = process.argv.slice(2);
if (!output) throw new Error('usage: screenshot.mjs OUTPUT.png');

// The demo's machine, not a private one of the test harness.
const machine = {};
for (const name of ['KELMOR_REGISTRY_ROOT', 'TMPDIR', 'KELMOR_STANDIN_INSTALL_ROOT', 'KELMOR_STANDIN_REPORT_DIR'])
  if (process.env[name]) machine[name] = process.env[name];

const launcher = await startLauncher(['--product', 'tavisk'], { extraEnv: machine });
try {
  await waitFor(launcher, 'document.getElementById("catalog-status").textContent === "Paketkatalog geprüft"'
    + ' && [...document.images].every((image) => image.complete)', 30_000);
  writeFileSync(output, await paintedScreenshot(launcher));
} finally {
  await launcher.close();
}
