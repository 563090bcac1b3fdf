// A person's way through the launcher on a fresh stand-in machine: the catalog is checked, a product
// is installed with its progress shown, updated when the catalog offers a newer version, started,
// refused for uninstalling while it runs and uninstalled once it has ended.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { click, DEV_DIR, libraryShown, PYTHON, startServer } from './dev_server.mjs';
import { alive, screenshot, sleep, startLauncher, waitFor } from './launcher.mjs';

const STANDIN_PACK = process.env.KELMOR_STANDIN_PACK;
const PUBLISH_SCRIPT = process.env.KELMOR_PUBLISH;
const QUIB_PATH = (version) => `/kelmorquib/KelmorQUIB_${version}_x64-setup.exe`;

// A machine of its own: the update server's folder, the installers, a home, a temporary directory,
// the products' install root, the installers' log and the started products' reports.
function machine() {
  const dir = mkdtempSync(join(tmpdir(), 'kelmor-e2e-products-'));
  const folders = {};
  for (const name of ['root', 'installers', 'home', 'tmp', 'programs', 'reports'])
    mkdirSync((folders[name] = join(dir, name)));
  return {
    dir,
    ...folders,
    faults: join(dir, 'faults.json'),
    log: join(dir, 'runs.log'),
    env: {
      HOME: folders.home,
      TMPDIR: folders.tmp,
      KELMOR_STANDIN_INSTALL_ROOT: folders.programs,
      KELMOR_STANDIN_REPORT_DIR: folders.reports,
      KELMOR_STANDIN_LOG: join(dir, 'runs.log'),
    },
  };
}

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(result.status, 0, `${program} ${args.join(' ')}: ${result.stderr}`);
}

// Offers stand-in installers of the given versions ({product: [version, ...pack options]}) in a
// catalog signed with the dev key.
function publish(m, offers) {
  const args = [PUBLISH_SCRIPT, '--root', m.root, '--secret-key', join(DEV_DIR, 'minisign.key')];
  for (const [product, [version, ...options]] of Object.entries(offers)) {
    const installer = join(m.installers, `${product}-${version}.exe`);
    run(STANDIN_PACK, ['--product', product, '--version', version, '-o', installer, ...options]);
    args.push('--package', product, version, installer);
  }
  run(PYTHON, args);
}

const text = ({ session }, id) =>
  session.execute('return document.getElementById(arguments[0]).textContent;', id);

async function textIs(launcher, id, expected, timeoutMs = 30_000) {
  try {
    await waitFor(launcher,
      `document.getElementById(${JSON.stringify(id)}).textContent === ${JSON.stringify(expected)}`, timeoutMs);
  } catch {
    const feedback = await text(launcher, 'feedback');
    assert.fail(`#${id} shows ${JSON.stringify(await text(launcher, id))}, not ${JSON.stringify(expected)}`
      + ` (feedback: ${JSON.stringify(feedback)})`);
  }
}

function startedProducts(m) {
  return readdirSync(m.reports).filter((name) => name.endsWith('.txt')).map((name) =>
    Object.fromEntries(readFileSync(join(m.reports, name), 'utf8').trim().split('\n')
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)])));
}

function installerRuns(m) {
  if (!existsSync(m.log)) return [];
  return readFileSync(m.log, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

test('install, update, start and uninstall a product from the development update server', async () => {
  const m = machine();
  // The download is spread over two seconds and the installer takes three, so the progress shows.
  writeFileSync(m.faults, JSON.stringify({ [QUIB_PATH('2.4.10')]: { chunk_size: 262144, trickle_seconds: 2 } }));
  publish(m, { tavisk: ['1.2.0'], quib: ['2.4.10', '--delay-ms', '3000'], ossriventa: ['3.1.0'] });
  const server = await startServer(m.root, { faults: m.faults });
  const launcher = await startLauncher(['--product', 'quib'], { extraEnv: m.env });
  let product;
  try {
    await libraryShown(launcher);
    await textIs(launcher, 'catalog-status', 'Paketkatalog geprüft');
    await textIs(launcher, 'available', '2.4.10');
    assert.equal(await text(launcher, 'product-title'), 'KelmorQUIB');
    assert.equal(await text(launcher, 'product-status'), 'Bereit zur Installation');
    await screenshot(launcher, 'products-1-catalog-checked');

    // Install: the progress panel shows the download, then the installation.
    await click(launcher, '#primary');
    await waitFor(launcher, '/^Paket wird geladen · \\d+ %$/.test(document.getElementById("progress-label").textContent)'
      + ' && !document.getElementById("progress-box").hidden');
    await screenshot(launcher, 'products-2-downloading');
    // Both at one moment: on a busy machine the three-second installer may end between two reads.
    await waitFor(launcher, 'document.getElementById("progress-label").textContent === "Das geprüfte Paket wird installiert."'
      + ' && !document.getElementById("progress-box").hidden', 30_000);
    await screenshot(launcher, 'products-3-installing');
    await textIs(launcher, 'feedback', 'KelmorQUIB ist bereit.');
    await textIs(launcher, 'installed', '2.4.10');
    assert.equal(await text(launcher, 'product-status'), 'Installiert');
    assert.equal(await launcher.session.execute('return document.getElementById("progress-box").hidden;'), true);
    await screenshot(launcher, 'products-4-installed');

    // The catalog now offers a newer quib: the update row appears and updates it.
    publish(m, { tavisk: ['1.2.0'], quib: ['2.5.0'], ossriventa: ['3.1.0'] });
    await click(launcher, '#refresh');
    await textIs(launcher, 'update-count', '1');
    await click(launcher, '#updates-tab');
    await waitFor(launcher, 'document.querySelector("#update-list .update-row p")?.textContent === "2.4.10 → 2.5.0"');
    await screenshot(launcher, 'products-5-update-offered');
    await click(launcher, '#update-list .update-row button');
    await textIs(launcher, 'feedback', 'KelmorQUIB ist bereit.');
    await waitFor(launcher, 'document.getElementById("update-list").childElementCount === 0');
    await click(launcher, '#library-tab');
    await textIs(launcher, 'installed', '2.5.0');
    assert.deepEqual(installerRuns(m).map((entry) => [entry.role, entry.version, entry.args]),
      [['installer', '2.4.10', []], ['installer', '2.5.0', []]]);
    await screenshot(launcher, 'products-6-updated');

    // Start: the product runs with its id, and the page says so.
    assert.equal(await text(launcher, 'primary'), 'Starten');
    await click(launcher, '#primary');
    await textIs(launcher, 'feedback', 'KelmorQUIB wurde geöffnet.');
    for (let i = 0; i < 100 && startedProducts(m).length === 0; ++i) await sleep(50);
    [product] = startedProducts(m);
    assert.equal(product.product, 'quib');
    assert.equal(product.product_set, '1');
    assert.ok(alive(Number(product.pid)));
    await textIs(launcher, 'product-status', 'Läuft', 15_000);
    await screenshot(launcher, 'products-7-running');

    // Uninstalling is refused while it runs ...
    await click(launcher, '#manage');
    await click(launcher, '#uninstall');
    await textIs(launcher, 'feedback',
      'Beende die Anwendung zuerst. Aktive Streams und Aufnahmen laufen weiter.');
    assert.equal(await launcher.session.execute('return document.getElementById("feedback").classList.contains("error");'), true);
    await screenshot(launcher, 'products-8-uninstall-refused');

    // ... and accepted once the product has ended.
    process.kill(Number(product.pid), 'SIGTERM');
    await textIs(launcher, 'product-status', 'Installiert', 15_000);
    await click(launcher, '#manage');
    await click(launcher, '#uninstall');
    await textIs(launcher, 'feedback', 'KelmorQUIB wurde deinstalliert.');
    await textIs(launcher, 'installed', '–');
    assert.equal(await text(launcher, 'product-status'), 'Bereit zur Installation');
    assert.deepEqual(installerRuns(m).at(-1).args, ['/S']);
    await screenshot(launcher, 'products-9-uninstalled');

    // No download folder outlives its installation.
    assert.deepEqual(readdirSync(m.tmp).filter((name) => name.startsWith('kelmor-package-')), []);
  } finally {
    if (product && alive(Number(product.pid))) process.kill(Number(product.pid), 'SIGKILL');
    await launcher.close();
    await server.stop();
    rmSync(m.dir, { recursive: true, force: true });
  }
});
