// What the page does: statuses and buttons drawn from library answers, actions with busy handling,
// progress, feedback, the launcher's own update, selection events, the poll and the start sequence.

import assert from 'node:assert/strict';
import { after, before, describe } from 'node:test';
import { libraryState, pageFixture, status, test } from './harness.mjs';

const fixture = pageFixture();
before(fixture.setUp);
after(fixture.tearDown);

const mixed = libraryState([
  status('tavisk', '1.4.0', '1.5.0', true, false),
  status('quib', '2.0.1', '2.0.1', false, true),
  status('ossriventa', null, '0.9.0'),
]);
const answers = (library) => ({ auto: { library: { value: library } } });

async function started(view) {
  await view.waitForCalls('library', 2);
  await view.settle();
}

describe('without the host bridge', { concurrency: 3 }, () => {
  const notice = 'Zum Verwalten deiner Installationen öffne die Windows-Anwendung.';
  const searching = 'Installationen werden gesucht';
  for (const mode of ['absent', 'no-invoke', 'no-listen']) {
    test(`bridge ${mode}: notice, start texts, refresh and launcher update stay disabled`, () =>
      fixture.run({ host: { mode } }, async (view) => {
        const start = await view.view();
        assert.deepStrictEqual(start.feedback, { text: notice, error: false });
        assert.equal(start.status, searching);
        assert.equal(start.title, 'Kelmor Tavisk');
        assert.deepStrictEqual([start.installed, start.available], ['–', '–']);
        assert.deepStrictEqual(start.primary, { text: 'Installieren', disabled: true, hidden: false });
        assert.equal(start.manage.hidden, true);
        assert.equal(start.catalog, searching);
        assert.deepStrictEqual(start.rail.map((b) => b.status), [searching, searching, searching]);
        assert.deepStrictEqual([start.refresh.disabled, start.selfUpdate.disabled], [true, true]);

        await view.click('#updates-tab');
        await view.click('#library-tab');
        await view.click('#product-quib');
        const after = await view.view();
        assert.equal(after.title, 'KelmorQUIB');
        assert.equal(after.preview, 'quib.webp');
        assert.equal(after.status, searching);
        assert.deepStrictEqual([after.refresh.disabled, after.selfUpdate.disabled], [true, true]);
        assert.deepStrictEqual(after.feedback, { text: '', error: false }, 'choosing another product clears the line');
      }));
  }
});

describe('start sequence', { concurrency: 3 }, () => {
  test('subscribes both events, loads without and then with a catalog refresh, never busy', () =>
    fixture.run({ host: { hold: ['library'] } }, async (view) => {
      await view.waitForCalls('library', 1);
      assert.deepStrictEqual(await view.page.evaluate(() => window.__fake.listens), [
        'launcher-progress',
        'launcher-selection',
      ]);
      const first = libraryState([status('tavisk', '1.4.0'), status('quib')], false);
      await view.release('library', { value: first });
      const cached = await view.view();
      assert.equal(cached.catalog, 'Paketkatalog derzeit nicht verfügbar');
      assert.equal(cached.rail[1].status, 'Noch kein Installationspaket');
      assert.equal(cached.primary.disabled, false, 'the user can act before the refreshed answer');
      await view.click('#product-quib');
      assert.deepStrictEqual((await view.view()).primary, { text: 'Installieren', disabled: true, hidden: false });

      assert.deepStrictEqual(await view.callsOf('library'), [{ refresh: false }, { refresh: true }]);
      await view.release('library', { value: mixed });
      const refreshed = await view.view();
      assert.equal(refreshed.catalog, 'Paketkatalog geprüft');
      assert.equal(refreshed.rail[1].status, 'Läuft');
      assert.deepStrictEqual(refreshed.feedback, { text: '', error: false });
    }));

  test('a selection handed over at start is shown', () =>
    fixture.run({ host: answers({ ...mixed, selection: 'ossriventa' }) }, async (view) => {
      await started(view);
      const shown = await view.view();
      assert.equal(shown.title, 'OssriVenta');
      assert.equal(shown.preview, 'ossriventa-preview.png');
      assert.equal(shown.rail[2].current, 'page');
    }));

  const failures = [
    { step: 'progress subscription', host: { listenError: { 'launcher-progress': 'Abo fehlgeschlagen' } }, libraryCalls: 0 },
    { step: 'selection subscription', host: { listenError: { 'launcher-selection': 'Abo fehlgeschlagen' } }, libraryCalls: 0 },
    { step: 'first library call', host: { queue: { library: [{ error: 'Registry nicht lesbar.' }] } }, libraryCalls: 1 },
    { step: 'refreshed library call', host: { queue: { library: [{ value: mixed }, { error: 'Paketkatalog abgelaufen.' }] } }, libraryCalls: 2 },
  ];
  for (const { step, host, libraryCalls } of failures) {
    test(`a failing ${step} shows its text and starts no poll`, () =>
      fixture.run({ host: { ...host, auto: { library: { value: mixed } } } }, async (view) => {
        const expected = host.listenError ? 'Abo fehlgeschlagen' : host.queue.library.at(-1).error;
        await view.until((v) => v.feedback, { text: expected, error: true });
        await view.page.clock.runFor(20000);
        await view.settle();
        assert.equal((await view.callsOf('library')).length, libraryCalls);
      }));
  }
});

describe('statuses and the main button', { concurrency: 3 }, () => {
  // record of the selected product -> hero status, rail status, main button, manage, badge, update row
  const cases = [
    {
      name: 'installed, update available, running',
      record: status('tavisk', '1.4.0', '1.5.0', true, true),
      hero: 'Läuft', rail: 'Läuft', primary: 'Starten', primaryDisabled: false, sends: 'start',
      manage: true, row: { text: 'Anwendung läuft', disabled: true },
    },
    {
      name: 'installed, update available, not running',
      record: status('tavisk', '1.4.0', '1.5.0', true, false),
      hero: 'Update verfügbar', rail: 'Update verfügbar', primary: 'Aktualisieren', primaryDisabled: false,
      sends: 'install', manage: true, row: { text: 'Aktualisieren', disabled: false },
    },
    {
      name: 'installed and current, running',
      record: status('tavisk', '1.5.0', '1.5.0', false, true),
      hero: 'Läuft', rail: 'Läuft', primary: 'Starten', primaryDisabled: false, sends: 'start', manage: true,
    },
    {
      name: 'installed, nothing offered',
      record: status('tavisk', '1.5.0', null),
      hero: 'Installiert', rail: 'Installiert', primary: 'Starten', primaryDisabled: false, sends: 'start', manage: true,
    },
    {
      name: 'not installed, offered',
      record: status('tavisk', null, '1.5.0'),
      hero: 'Bereit zur Installation', rail: 'Verfügbar', primary: 'Installieren', primaryDisabled: false,
      sends: 'install', manage: false,
    },
    {
      name: 'not installed but running, offered',
      record: status('tavisk', null, '1.5.0', false, true),
      hero: 'Bereit zur Installation', rail: 'Verfügbar', primary: 'Installieren', primaryDisabled: false,
      sends: 'install', manage: false,
    },
    {
      name: 'not installed but running, nothing offered',
      record: status('tavisk', null, null, false, true),
      hero: 'Noch kein Installationspaket', rail: 'Noch kein Installationspaket', primary: 'Installieren',
      primaryDisabled: true, manage: false,
    },
  ];
  for (const c of cases) {
    test(c.name, () =>
      fixture.run({ host: { ...answers(libraryState([c.record])), hold: ['start', 'install'] } }, async (view) => {
        await started(view);
        const v = await view.view();
        assert.equal(v.status, c.hero);
        assert.equal(v.rail[0].status, c.rail);
        assert.deepStrictEqual(v.primary, { text: c.primary, disabled: c.primaryDisabled, hidden: false });
        assert.equal(v.manage.hidden, !c.manage);
        assert.equal(v.installed, c.record.installed ?? '–');
        assert.equal(v.available, c.record.available ?? '–');
        assert.deepStrictEqual(v.badge, c.row ? { hidden: false, text: '1' } : { hidden: true, text: '' });
        assert.deepStrictEqual(
          v.updateRows,
          c.row ? [{ name: 'Kelmor Tavisk', versions: `${c.record.installed} → ${c.record.available}`, button: { ...c.row, hidden: false } }] : [],
        );
        if (c.sends) {
          await view.click('#primary');
          assert.deepStrictEqual(await view.callsOf(c.sends), [{ product: 'tavisk' }]);
        }
      }));
  }

  test('update rows list every pending update in product order, and their buttons install', () =>
    fixture.run(
      { host: { ...answers(libraryState([status('tavisk', '1.0.0', '1.1.0', true), status('ossriventa', '3.0.0-rc.1', '3.0.0', true)])), hold: ['install'] } },
      async (view) => {
        await started(view);
        await view.click('#updates-tab');
        const v = await view.view();
        assert.equal(v.tab, 'updates');
        assert.deepStrictEqual(v.tabsCurrent, ['updates-tab']);
        assert.deepStrictEqual(v.rail.map((b) => b.current), [null, null, null]);
        assert.deepStrictEqual(v.badge, { hidden: false, text: '2' });
        assert.deepStrictEqual(v.updateRows.map((r) => [r.name, r.versions]), [
          ['Kelmor Tavisk', '1.0.0 → 1.1.0'],
          ['OssriVenta', '3.0.0-rc.1 → 3.0.0'],
        ]);
        await view.click('#update-list .update-row:nth-child(2) button');
        assert.deepStrictEqual(await view.callsOf('install'), [{ product: 'ossriventa' }]);
        await view.until((s) => s.updateRows.map((r) => r.button.disabled), [true, true]);
      },
    ));

  test('texts from the native side are shown as text, never as markup', () =>
    fixture.run({ host: answers(libraryState([status('tavisk', '<img src=x id=injected>', '<b>2</b>', true)])) }, async (view) => {
      await started(view);
      await view.click('#updates-tab');
      const v = await view.view();
      assert.equal(v.updateRows[0].versions, '<img src=x id=injected> → <b>2</b>');
      assert.equal(await view.page.locator('#injected, #update-list b, #installed *').count(), 0);
    }));
});

describe('product actions', { concurrency: 3 }, () => {
  const progressCases = [
    { downloaded: 524288, total: 4194304, label: 'Paket wird geladen · 13 %' },
    { downloaded: 1, total: 2, label: 'Paket wird geladen · 50 %' },
    { downloaded: 1, total: 3, label: 'Paket wird geladen · 33 %' },
    { downloaded: 2, total: 3, label: 'Paket wird geladen · 67 %' },
    { downloaded: 0, total: 4194304, label: 'Paket wird geladen · 0 %' },
  ];

  test('an install shows its progress, blocks every action and ends with the success line', () =>
    fixture.run({ host: { ...answers(mixed), hold: ['install'] } }, async (view) => {
      await started(view);
      await view.click('#primary');
      const busy = await view.view();
      assert.deepStrictEqual(busy.progress, { hidden: false, label: 'Paket wird vorbereitet', value: null, max: 1 });
      assert.deepStrictEqual(
        [busy.primary.disabled, busy.manage.disabled, busy.refresh.disabled, busy.selfUpdate.disabled],
        [true, true, true, true],
      );
      assert.deepStrictEqual(busy.updateRows.map((r) => r.button.disabled), [true]);

      for (const { downloaded, total, label } of progressCases) {
        await view.emit('launcher-progress', { product: 'tavisk', downloaded, total, installing: false });
        const p = (await view.view()).progress;
        assert.deepStrictEqual([p.label, p.value, p.max], [label, String(downloaded), total]);
      }
      await view.emit('launcher-progress', { product: 'tavisk', downloaded: 4194304, total: 4194304, installing: true });
      const installing = await view.page.evaluate(() => {
        const bar = document.getElementById('progress');
        return { label: document.getElementById('progress-label').textContent, full: bar.value === bar.max };
      });
      assert.deepStrictEqual(installing, { label: 'Das geprüfte Paket wird installiert.', full: true });

      // A second action while one runs is not sent, even when the button is forced.
      await view.page.evaluate(() => document.getElementById('primary').removeAttribute('disabled'));
      await view.click('#primary');
      assert.equal((await view.calls()).filter((c) => c.command !== 'library').length, 1);

      await view.release('install', { value: null });
      await view.until((v) => v.feedback, { text: 'Kelmor Tavisk ist bereit.', error: false });
      const done = await view.view();
      assert.equal(done.progress.hidden, true);
      assert.equal(done.primary.disabled, false);
      assert.deepStrictEqual((await view.callsOf('library')).at(-1), { refresh: false });
    }));

  test('a progress event while no action runs changes nothing', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      const before = await view.view();
      await view.emit('launcher-progress', { product: 'tavisk', downloaded: 5, total: 10, installing: true });
      assert.deepStrictEqual(await view.view(), before);
    }));

  // How the action is triggered, its answer and the reload's answer -> the final feedback line.
  const outcomes = [
    { via: 'start', answer: { value: null }, reload: 'ok', feedback: { text: 'KelmorQUIB wurde geöffnet.', error: false } },
    { via: 'uninstall', answer: { value: null }, reload: 'ok', feedback: { text: 'KelmorQUIB wurde deinstalliert.', error: false } },
    { via: 'install', answer: { value: null }, reload: 'ok', feedback: { text: 'KelmorQUIB ist bereit.', error: false } },
    { via: 'install', answer: { error: 'Eine andere Aktion läuft.' }, reload: 'ok', feedback: { text: 'Eine andere Aktion läuft.', error: true } },
    { via: 'start', answer: { value: null }, reload: 'fails', feedback: { text: 'Registry nicht lesbar.', error: true } },
    { via: 'uninstall', answer: { error: 'Deinstallation abgebrochen.' }, reload: 'fails', feedback: { text: 'Registry nicht lesbar.', error: true } },
  ];
  const quibStates = {
    start: status('quib', '2.0.1', '2.0.1'),
    uninstall: status('quib', '2.0.1', '2.0.1'),
    install: status('quib', null, '2.0.1'),
  };
  for (const o of outcomes) {
    test(`${o.via}: answer ${'error' in o.answer ? 'fails' : 'ok'}, reload ${o.reload}`, () =>
      fixture.run({ host: { ...answers(libraryState([quibStates[o.via]])), hold: [o.via] } }, async (view) => {
        await started(view);
        await view.click('#product-quib');
        if (o.via === 'uninstall') {
          await view.click('#manage');
          await view.click('#uninstall');
        } else {
          await view.click('#primary');
        }
        const running = await view.view();
        const panel = { install: 'Paket wird vorbereitet', uninstall: 'Anwendung wird deinstalliert' }[o.via];
        assert.deepStrictEqual(
          { hidden: running.progress.hidden, label: running.progress.label },
          panel ? { hidden: false, label: panel } : { hidden: true, label: 'Wird vorbereitet' },
        );
        assert.equal(running.dialogOpen, false);
        assert.deepStrictEqual(await view.callsOf(o.via), [{ product: 'quib' }]);
        if (o.reload === 'fails') await view.setAuto('library', { error: 'Registry nicht lesbar.' });
        await view.release(o.via, o.answer);
        await view.until((v) => v.feedback, o.feedback);
        await view.until((v) => [v.progress.hidden, v.primary.disabled, v.refresh.disabled], [true, false, false]);
        assert.equal((await view.callsOf('library')).length, 3);
      }));
  }

  test('the manage dialog names the product, offers the installed version only with an update, and cancels', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      for (const [product, title, startShown] of [
        ['tavisk', 'Kelmor Tavisk verwalten', true],
        ['quib', 'KelmorQUIB verwalten', false],
      ]) {
        await view.click(`#product-${product}`);
        await view.click('#manage');
        const open = await view.page.evaluate(() => ({
          open: document.getElementById('manage-dialog').open,
          title: document.getElementById('dialog-title').textContent,
          startHidden: document.getElementById('start-installed').hidden,
          focused: document.activeElement.id,
        }));
        assert.deepStrictEqual(open, { open: true, title, startHidden: !startShown, focused: 'manage-cancel' });
        await view.page.keyboard.press(product === 'tavisk' ? 'Escape' : 'Enter');
        await view.settle();
        assert.equal((await view.view()).dialogOpen, false);
      }
      assert.deepStrictEqual((await view.calls()).filter((c) => c.command !== 'library'), []);
    }));

  test('"Installierte Version starten" starts the selected product', () =>
    fixture.run({ host: { ...answers(mixed), hold: ['start'] } }, async (view) => {
      await started(view);
      await view.click('#manage');
      await view.click('#start-installed');
      assert.equal((await view.view()).dialogOpen, false);
      assert.deepStrictEqual(await view.callsOf('start'), [{ product: 'tavisk' }]);
    }));
});

describe('refresh and the launcher update', { concurrency: 3 }, () => {
  test('refresh reloads with the catalog and clears its line on success', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      await view.setHold('library', true);
      await view.click('#refresh');
      const busy = await view.view();
      assert.deepStrictEqual(busy.feedback, { text: 'Installationen und Paketkatalog werden geprüft.', error: false });
      assert.deepStrictEqual([busy.refresh.disabled, busy.primary.disabled, busy.selfUpdate.disabled], [true, true, true]);
      assert.equal(busy.progress.hidden, true);
      assert.deepStrictEqual((await view.callsOf('library')).at(-1), { refresh: true });
      await view.release('library', { value: libraryState([status('tavisk', '1.5.0', '1.5.0')]) });
      const done = await view.view();
      assert.deepStrictEqual(done.feedback, { text: '', error: false });
      assert.deepStrictEqual([done.status, done.refresh.disabled], ['Installiert', false]);
    }));

  test('a failing refresh shows its text and keeps the previous view', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      const before = await view.view();
      await view.setAuto('library', { error: 'Paketkatalog nicht erreichbar.' });
      await view.click('#refresh');
      await view.until((v) => v.feedback, { text: 'Paketkatalog nicht erreichbar.', error: true });
      const after = await view.view();
      assert.deepStrictEqual({ ...after, feedback: before.feedback, focused: before.focused }, before);
    }));

  test('a newer launcher is named, then installed on the next click', () =>
    fixture.run({ host: { ...answers(mixed), hold: ['launcher_update'] } }, async (view) => {
      await started(view);
      await view.click('#updates-tab');
      await view.click('#self-update');
      let v = await view.view();
      assert.deepStrictEqual([v.progress.hidden, v.progress.label, v.progress.value], [false, 'Launcher-Updates werden geprüft', null]);
      assert.deepStrictEqual([v.selfUpdate.disabled, v.refresh.disabled, v.primary.disabled], [true, true, true]);
      await view.release('launcher_update', { value: '0.2.0' });
      v = await view.view();
      assert.deepStrictEqual(v.feedback, { text: '', error: false });
      assert.deepStrictEqual([v.selfUpdate.text, v.selfUpdate.disabled], ['Launcher aktualisieren', false]);
      assert.equal(v.launcherDescription, 'Version 0.2.0 ist verfügbar.');
      assert.equal(v.progress.hidden, true);

      await view.click('#self-update');
      assert.equal((await view.view()).progress.label, 'Launcher-Update wird installiert');
      assert.deepStrictEqual(await view.callsOf('launcher_update'), [{ install: false }, { install: true }]);
      await view.release('launcher_update', { error: 'Signatur des Launcher-Updates ungültig.' });
      v = await view.view();
      assert.deepStrictEqual(v.feedback, { text: 'Signatur des Launcher-Updates ungültig.', error: true });
      assert.equal(v.selfUpdate.text, 'Launcher aktualisieren', 'a failure keeps the offered version');
      assert.equal(v.progress.hidden, true);

      await view.click('#self-update');
      await view.release('launcher_update', { value: null });
      v = await view.view();
      assert.deepStrictEqual(v.feedback, { text: 'Der Launcher ist auf dem neuesten Stand.', error: false });
      assert.deepStrictEqual([v.selfUpdate.text, v.launcherDescription], ['Nach Update suchen', 'Updates für den Launcher']);
      assert.deepStrictEqual((await view.callsOf('launcher_update')).at(-1), { install: true });
    }));
});

describe('product selection', { concurrency: 3 }, () => {
  // Starts on the updates tab with the error line of a failed launcher update check.
  const failedCheck = { host: { ...answers(mixed), queue: { launcher_update: [{ error: 'Server antwortet nicht.' }] } } };
  async function onUpdatesTabWithError(view) {
    await started(view);
    await view.click('#updates-tab');
    await view.click('#self-update');
    await view.until((v) => v.feedback.error, true);
  }

  test('a selection event picks the product, returns to the library and clears the line', () =>
    fixture.run(failedCheck, async (view) => {
      await onUpdatesTabWithError(view);
      await view.emit('launcher-selection', 'quib');
      const v = await view.view();
      assert.deepStrictEqual([v.title, v.tab, v.tabsCurrent, v.rail[1].current], ['KelmorQUIB', 'library', ['library-tab'], 'page']);
      assert.deepStrictEqual(v.feedback, { text: '', error: false });
    }));

  for (const payload of ['paint', 'Quib', 'toString', 42, null, { id: 'quib' }, ['quib']]) {
    test(`an unknown selection ${JSON.stringify(payload)} changes nothing`, () =>
      fixture.run(failedCheck, async (view) => {
        await onUpdatesTabWithError(view);
        const before = await view.view();
        await view.emit('launcher-selection', payload);
        assert.deepStrictEqual(await view.view(), before);
      }));
  }

  test('choosing the selected product keeps the line; a rail click keeps keyboard focus on the rail', () =>
    fixture.run(failedCheck, async (view) => {
      await onUpdatesTabWithError(view);
      await view.click('#product-tavisk');
      let v = await view.view();
      assert.deepStrictEqual(v.feedback, { text: 'Server antwortet nicht.', error: true });
      assert.equal(v.focused, 'product-tavisk');
      await view.page.keyboard.press('Tab');
      await view.page.keyboard.press('Enter');
      await view.settle();
      v = await view.view();
      assert.deepStrictEqual([v.title, v.focused, v.feedback.text], ['KelmorQUIB', 'product-quib', '']);
    }));

  test('a selection while the catalog is checked keeps the line of the check', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      await view.setHold('library', true);
      await view.click('#refresh');
      const checking = { text: 'Installationen und Paketkatalog werden geprüft.', error: false };
      await view.emit('launcher-selection', 'quib');
      let v = await view.view();
      assert.deepStrictEqual([v.title, v.feedback], ['KelmorQUIB', checking]);
      await view.click('#product-ossriventa');
      v = await view.view();
      assert.deepStrictEqual([v.title, v.feedback], ['OssriVenta', checking]);
      await view.release('library', { value: mixed });
      assert.deepStrictEqual((await view.view()).feedback, { text: '', error: false });
    }));

  test('a selection during an action keeps the line and the action keeps its product', () =>
    fixture.run({ host: { ...answers(mixed), hold: ['install'] } }, async (view) => {
      await started(view);
      await view.click('#primary');
      await view.emit('launcher-progress', { product: 'tavisk', downloaded: 1, total: 4, installing: false });
      await view.emit('launcher-selection', 'ossriventa');
      let v = await view.view();
      assert.deepStrictEqual([v.title, v.progress.label, v.primary.disabled], ['OssriVenta', 'Paket wird geladen · 25 %', true]);
      await view.release('install', { value: null });
      v = await view.view();
      assert.deepStrictEqual(v.feedback, { text: 'Kelmor Tavisk ist bereit.', error: false });
      assert.equal(v.title, 'OssriVenta');
      assert.deepStrictEqual(await view.callsOf('install'), [{ product: 'tavisk' }]);
    }));
});

describe('library poll', { concurrency: 3 }, () => {
  const changed = libraryState([
    status('tavisk', '1.5.0', '1.5.0'),
    status('quib', '2.0.1', '2.0.1', false, true),
    status('ossriventa', null, '0.9.0'),
  ]);
  // Marks the drawn rail so that a redraw (which rebuilds it) can be told from no redraw.
  const mark = (view) => view.page.evaluate(() => { document.getElementById('product-tavisk').dataset.mark = 'kept'; });
  const marked = (view) => view.page.evaluate(() => document.getElementById('product-tavisk').dataset.mark === 'kept');
  const tick = async (view) => {
    await view.page.clock.runFor(5000);
    await view.settle();
  };

  test('every 5 s it asks without refresh and redraws only when the products changed', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      await mark(view);
      await view.page.clock.runFor(4999);
      await view.settle();
      assert.equal((await view.callsOf('library')).length, 2);
      await view.page.clock.runFor(1);
      await view.settle();
      assert.deepStrictEqual((await view.callsOf('library')).slice(2), [{ refresh: false }]);
      assert.equal(await marked(view), true, 'an equal answer draws nothing');

      await view.setAuto('library', { value: { ...mixed, catalog_available: false, selection: 'quib' } });
      await tick(view);
      assert.equal(await marked(view), true, 'a change of the catalog flag alone draws nothing');
      assert.equal((await view.view()).catalog, 'Paketkatalog geprüft');

      await view.setAuto('library', { value: { ...changed, selection: 'quib' } });
      await tick(view);
      const v = await view.view();
      assert.equal(await marked(view), false);
      assert.deepStrictEqual([v.status, v.title], ['Installiert', 'Kelmor Tavisk'], 'a poll never applies a selection');
    }));

  test('ticks follow the timer while a call is still open; a failing poll shows nothing', () =>
    fixture.run({ host: answers(mixed) }, async (view) => {
      await started(view);
      await view.setHold('library', true);
      await tick(view);
      await tick(view);
      assert.equal((await view.callsOf('library')).length, 4);
      await view.release('library', { error: 'Registry nicht lesbar.' });
      await view.release('library', { error: 'Registry nicht lesbar.' });
      assert.deepStrictEqual((await view.view()).feedback, { text: '', error: false });
    }));

  const skips = [
    {
      name: 'an action runs',
      host: { hold: ['install'] },
      enter: (view) => view.click('#primary'),
    },
    {
      name: 'the page is hidden',
      enter: (view) =>
        view.page.evaluate(() => {
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
          Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
          document.dispatchEvent(new Event('visibilitychange'));
        }),
    },
    {
      name: 'the dialog is open',
      enter: (view) => view.click('#manage'),
    },
  ];
  for (const s of skips) {
    test(`no poll while ${s.name}`, () =>
      fixture.run({ host: { ...answers(mixed), ...s.host } }, async (view) => {
        await started(view);
        await s.enter(view);
        const before = (await view.callsOf('library')).length;
        await tick(view);
        await tick(view);
        assert.equal((await view.callsOf('library')).length, before);
      }));
  }

  const drops = [
    { name: 'the dialog opened', host: {}, enter: (view) => view.click('#manage') },
    { name: 'an action started', host: { hold: ['start'] }, enter: (view) => view.click('#product-quib').then(() => view.click('#primary')) },
  ];
  for (const d of drops) {
    test(`a changed poll answer is dropped when ${d.name} meanwhile`, () =>
      fixture.run({ host: { ...answers(mixed), ...d.host } }, async (view) => {
        await started(view);
        await view.setHold('library', true);
        await tick(view);
        await d.enter(view);
        await mark(view);
        await view.release('library', { value: changed });
        assert.equal(await marked(view), true);
        assert.equal((await view.view()).rail[0].status, 'Update verfügbar');
      }));
  }
});
