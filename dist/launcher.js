// The launcher's page: draws the library from the native answers, turns clicks into command calls,
// shows download progress and keeps the view current with a poll. Every text is set as plain text.

const products = {
  tavisk: {
    name: 'Kelmor Tavisk',
    description: 'Streams produzieren, Szenen steuern und Aufnahmen direkt auf deinem PC verwalten.',
    artwork: 'tavisk.png',
  },
  quib: {
    name: 'KelmorQUIB',
    description: 'Verwalte Chatbot, Befehle und Stream-Overlays direkt auf deinem Desktop.',
    artwork: 'quib.webp',
  },
  ossriventa: {
    name: 'OssriVenta',
    description:
      'Gestalte deinen Twitch-Ossriventa und exportiere ihn passend für deine Social-Media-Kanäle.',
    artwork: 'ossriventa-preview.png',
  },
};

const POLL_INTERVAL_MS = 5000;

let library = null;
let tab = 'library';
let selection = 'tavisk';
let busy = false;
let launcherVersion = null;

// The host places its bridge before this module runs; without both operations we are outside the program.
const host = window.__KELMOR_HOST__;
const bridged =
  host !== null &&
  typeof host === 'object' &&
  typeof host.invoke === 'function' &&
  typeof host.listen === 'function';
const invoke = bridged ? host.invoke.bind(host) : null;
const listen = bridged ? host.listen.bind(host) : null;

const element = (id) => document.getElementById(id);
const tabs = { library: element('library-tab'), updates: element('updates-tab') };
const manage = element('manage-dialog');
const manageButton = element('manage');
const rail = element('products');
const primary = element('primary');
const refreshButton = element('refresh');
const selfUpdate = element('self-update');
const feedbackLine = element('feedback');
const progressBox = element('progress-box');
const progressLabel = element('progress-label');
const progressBar = element('progress');

const present = (value) => value !== null && value !== undefined;
const recordOf = (id) => (library ? library.products.find((record) => record.id === id) : undefined);
const asText = (reason) => String(reason);

const successText = {
  start: ' wurde geöffnet.',
  install: ' ist bereit.',
  uninstall: ' wurde deinstalliert.',
};

const progressText = {
  install: 'Paket wird vorbereitet',
  uninstall: 'Anwendung wird deinstalliert',
};

function currentStatus(record, compact = false) {
  if (!record) return 'Installationen werden gesucht';
  if (record.running && present(record.installed)) return 'Läuft';
  if (record.update_available) return 'Update verfügbar';
  if (present(record.installed)) return 'Installiert';
  if (present(record.available)) return compact ? 'Verfügbar' : 'Bereit zur Installation';
  return 'Noch kein Installationspaket';
}

function needsUpdate(record) {
  return record.update_available;
}

function createButton(text, onClick, className = '') {
  const button = document.createElement('button');
  button.textContent = text;
  if (className) button.className = className;
  button.addEventListener('click', onClick);
  return button;
}

function railButton(id, entry) {
  const button = createButton('', () => choose(id, true), 'product');
  button.id = 'product-' + id;
  if (id === selection && tab === 'library') button.setAttribute('aria-current', 'page');
  const icon = document.createElement('img');
  icon.src = 'kelmor-emblem.png';
  icon.alt = '';
  const label = document.createElement('span');
  const name = document.createElement('strong');
  name.textContent = entry.name;
  const status = document.createElement('small');
  status.textContent = currentStatus(recordOf(id), true);
  label.append(name, status);
  button.append(icon, label);
  return button;
}

function updateRow(record) {
  const row = document.createElement('article');
  row.className = 'update-row';
  const copy = document.createElement('div');
  const title = document.createElement('h2');
  title.textContent = products[record.id].name;
  const versions = document.createElement('p');
  versions.textContent = record.installed + ' → ' + record.available;
  copy.append(title, versions);
  const button = createButton(
    record.running ? 'Anwendung läuft' : 'Aktualisieren',
    () => operate('install', record.id),
    'primary',
  );
  button.disabled = busy || Boolean(record.running);
  row.append(copy, button);
  return row;
}

function render() {
  const record = recordOf(selection);
  const entry = products[selection];
  const update = Boolean(record && record.update_available);
  const installed = Boolean(record && present(record.installed));
  const available = Boolean(record && present(record.available));

  // The rail is rebuilt, so keyboard focus on one of its buttons has to be carried over.
  const focused = document.activeElement;
  const focusedId = focused && focused.id.startsWith('product-') ? focused.id : null;
  rail.replaceChildren(...Object.entries(products).map(([id, item]) => railButton(id, item)));
  if (focusedId) element(focusedId)?.focus({ preventScroll: true });

  element('product-status').textContent = currentStatus(record);
  element('product-title').textContent = entry.name;
  element('product-summary').textContent = entry.description;
  const preview = element('preview');
  if (preview.getAttribute('src') !== entry.artwork) preview.src = entry.artwork;

  element('installed').textContent = installed ? record.installed : '–';
  element('available').textContent = available ? record.available : '–';

  if (installed && (!update || record.running)) primary.textContent = 'Starten';
  else primary.textContent = update ? 'Aktualisieren' : 'Installieren';
  primary.disabled = busy || !record || (!installed && !available);

  manageButton.hidden = !installed;
  manageButton.disabled = busy;

  refreshButton.disabled = busy || !bridged;
  selfUpdate.disabled = busy || !bridged;

  selfUpdate.textContent = present(launcherVersion) ? 'Launcher aktualisieren' : 'Nach Update suchen';
  element('launcher-update-description').textContent = present(launcherVersion)
    ? 'Version ' + launcherVersion + ' ist verfügbar.'
    : 'Updates für den Launcher';

  const pending = library ? library.products.filter(needsUpdate) : [];
  const badge = element('update-count');
  badge.hidden = pending.length === 0;
  badge.textContent = pending.length === 0 ? '' : String(pending.length);
  element('update-list').replaceChildren(...pending.map(updateRow));

  let catalog = 'Installationen werden gesucht';
  if (library) {
    catalog = library.catalog_available
      ? 'Paketkatalog geprüft'
      : 'Paketkatalog derzeit nicht verfügbar';
  }
  element('catalog-status').textContent = catalog;
}

function showTab(next) {
  tab = next;
  for (const [key, button] of Object.entries(tabs)) {
    element(key).hidden = key !== tab;
    if (key === tab) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
}

function choose(id, restoreFocus = false) {
  if (typeof id !== 'string' || !Object.hasOwn(products, id)) return;
  if (!busy && id !== selection) feedback('');
  selection = id;
  showTab('library');
  render();
  if (restoreFocus) element('product-' + id).focus();
}

function feedback(message, error = false) {
  feedbackLine.textContent = message;
  feedbackLine.classList.toggle('error', error === true);
}

function showProgress(message) {
  progressBox.hidden = false;
  progressLabel.textContent = message;
  progressBar.removeAttribute('value');
}

async function loadLibrary(refresh) {
  const answer = await invoke('library', { refresh });
  library = answer;
  if (present(answer.selection)) choose(answer.selection);
  render();
}

async function operate(command, product) {
  if (busy) return;
  busy = true;
  feedback('');
  if (progressText[command]) showProgress(progressText[command]);
  render();
  try {
    await invoke(command, { product });
    feedback(products[product].name + successText[command]);
  } catch (reason) {
    feedback(asText(reason), true);
  }
  try {
    await loadLibrary(false);
  } catch (reason) {
    feedback(asText(reason), true);
  }
  busy = false;
  progressBox.hidden = true;
  render();
}

function updateProgress(event) {
  if (!busy) return;
  const { downloaded, total, installing } = event.payload;
  progressLabel.textContent = installing
    ? 'Das geprüfte Paket wird installiert.'
    : 'Paket wird geladen · ' + Math.round((downloaded * 100) / total) + ' %';
  progressBar.max = total;
  progressBar.value = downloaded;
}

function poll() {
  if (busy || document.hidden || manage.open) return;
  invoke('library', { refresh: false }).then(
    (answer) => {
      if (busy || manage.open) return;
      const current = library ? JSON.stringify(library.products) : undefined;
      if (JSON.stringify(answer.products) === current) return;
      library = answer;
      render();
    },
    () => {},
  );
}

for (const [key, button] of Object.entries(tabs)) {
  button.addEventListener('click', () => {
    showTab(key);
    render();
  });
}

primary.addEventListener('click', () => {
  const record = recordOf(selection);
  const startable = record && present(record.installed) && (record.running || !record.update_available);
  operate(startable ? 'start' : 'install', selection);
});

manageButton.addEventListener('click', () => {
  const record = recordOf(selection);
  element('dialog-title').textContent = products[selection].name + ' verwalten';
  element('start-installed').hidden = !(record && record.update_available);
  manage.showModal();
});

element('manage-cancel').addEventListener('click', () => manage.close());

element('uninstall').addEventListener('click', () => {
  manage.close();
  operate('uninstall', selection);
});

element('start-installed').addEventListener('click', () => {
  manage.close();
  operate('start', selection);
});

refreshButton.addEventListener('click', async () => {
  busy = true;
  render();
  feedback('Installationen und Paketkatalog werden geprüft.');
  try {
    await loadLibrary(true);
    feedback('');
  } catch (reason) {
    feedback(asText(reason), true);
  }
  busy = false;
  render();
});

selfUpdate.addEventListener('click', async () => {
  const install = present(launcherVersion);
  busy = true;
  render();
  showProgress(install ? 'Launcher-Update wird installiert' : 'Launcher-Updates werden geprüft');
  feedback('');
  try {
    const answer = await invoke('launcher_update', { install });
    launcherVersion = present(answer) ? answer : null;
    if (!present(answer)) feedback('Der Launcher ist auf dem neuesten Stand.');
  } catch (reason) {
    feedback(asText(reason), true);
  }
  busy = false;
  progressBox.hidden = true;
  render();
});

async function start() {
  try {
    await listen('launcher-progress', updateProgress);
    await listen('launcher-selection', (event) => choose(event.payload));
    await loadLibrary(false);
    await loadLibrary(true);
    setInterval(poll, POLL_INTERVAL_MS);
  } catch (reason) {
    feedback(asText(reason), true);
  }
}

render();
if (bridged) {
  start();
} else {
  refreshButton.disabled = true;
  selfUpdate.disabled = true;
  feedback('Zum Verwalten deiner Installationen öffne die Windows-Anwendung.');
}
