// What a browser can measure of the page: start texts, the hidden rule, the narrow-window rules,
// reduced motion, button states, the served content security policy, and screenshots for a human look.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { artifacts, libraryState, pageFixture, startForeignServer, status, test } from './harness.mjs';

const fixture = pageFixture();
before(fixture.setUp);
after(fixture.tearDown);

const library = libraryState(
  [
    status('tavisk', '1.4.0', '1.5.0', true, false),
    status('quib', '2.0.1', '2.0.1', false, true),
    status('ossriventa', null, '0.9.0'),
  ],
  true,
);
const bridged = { auto: { library: { value: library } } };

function rgb(hex) {
  const n = (i) => parseInt(hex.slice(i, i + 2), 16);
  return `rgb(${n(1)}, ${n(3)}, ${n(5)})`;
}

const computed = (view, selector, properties, pseudo = null) =>
  view.page.evaluate(
    ([s, props, p]) => {
      const style = getComputedStyle(document.querySelector(s), p);
      return Object.fromEntries(props.map((name) => [name, style.getPropertyValue(name)]));
    },
    [selector, properties, pseudo],
  );

describe('document', { concurrency: 3 }, () => {
  test('served without its script the page shows its start texts', () =>
    fixture.run(
      {
        host: { mode: 'absent' },
        setup: (page) =>
          page.route('**/launcher.js', (route) =>
            route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }),
          ),
      },
      async (view) => {
        const v = await view.view();
        assert.deepStrictEqual(
          {
            status: v.status, title: v.title, primary: v.primary, installed: v.installed, available: v.available,
            tab: v.tab, progress: v.progress.hidden, rail: v.rail, catalog: v.catalog, badge: v.badge.hidden,
          },
          {
            status: 'Installationen werden gesucht', title: 'Kelmor Tavisk',
            primary: { text: 'Installationen werden gesucht', disabled: true, hidden: false },
            installed: '–', available: '–', tab: 'library', progress: true, rail: [],
            catalog: 'Installationen werden gesucht', badge: true,
          },
        );
        assert.deepStrictEqual(
          await computed(view, '#feedback', ['border-top-width', 'padding-top', 'margin-top']),
          { 'border-top-width': '0px', 'padding-top': '0px', 'margin-top': '0px' },
        );
        const skeleton = await view.page.evaluate(() => ({
          lang: document.documentElement.lang,
          title: document.title,
          inline: document.querySelectorAll('script:not([src]), style, [style]').length,
          module: document.querySelector('script[src="launcher.js"]').type,
          ids: [...document.querySelectorAll('[id]')].map((e) => e.id),
        }));
        assert.deepStrictEqual(skeleton, {
          lang: 'de',
          title: 'KELMOR',
          inline: 0,
          module: 'module',
          ids: [
            'library-tab', 'updates-tab', 'update-count', 'refresh', 'products', 'library', 'hero', 'preview',
            'product-status', 'product-title', 'product-summary', 'primary', 'manage', 'installed', 'available',
            'updates', 'update-list', 'launcher-update-description', 'self-update', 'progress-box',
            'progress-label', 'progress', 'feedback', 'catalog-status', 'manage-dialog', 'dialog-title',
            'manage-cancel', 'start-installed', 'uninstall',
          ],
        });
      },
    ));

  test('the feedback line draws its box only with text, in red in the error style', () =>
    fixture.run({ host: { mode: 'absent' } }, async (view) => {
      const box = ['border-top-width', 'padding-top', 'margin-top', 'color'];
      assert.deepStrictEqual(await computed(view, '#feedback', box), {
        'border-top-width': '1px', 'padding-top': '13px', 'margin-top': '14px', color: rgb('#f2f5f2'),
      });
      await view.page.evaluate(() => document.getElementById('feedback').classList.add('error'));
      assert.equal((await computed(view, '#feedback', ['color'])).color, rgb('#ffd1c9'));
    }));

  // Each of these has a display rule of its own; the hidden attribute must still win.
  for (const selector of ['#update-count', '.update-row', '#progress-box', '#updates', '#manage']) {
    test(`hidden wins over the display rule of ${selector}`, () =>
      fixture.run({ host: { mode: 'absent' } }, async (view) => {
        const display = (hidden) =>
          view.page.evaluate(
            ([s, h]) => {
              const element = document.querySelector(s);
              element.hidden = h;
              element.style.display = 'flex';
              return getComputedStyle(element).display;
            },
            [selector, hidden],
          );
        assert.equal(await display(true), 'none');
        assert.equal(await display(false), 'flex');
      }));
  }
});

describe('narrow windows', { concurrency: 3 }, () => {
  // viewport width -> rail column, rail icon box, icon column, hero text share, preview opacity
  const cases = [
    { width: 931, rail: '219px', icon: [32, 34], iconColumn: '35px', copy: 0.58, preview: '0.65' },
    { width: 930, rail: '182px', icon: [28, 29], iconColumn: '29px', copy: 0.7, preview: '0.32' },
    { width: 850, rail: '182px', icon: [28, 29], iconColumn: '29px', copy: 0.7, preview: '0.32' },
  ];
  for (const c of cases) {
    test(`${c.width} px wide`, () =>
      fixture.run({ host: bridged, viewport: { width: c.width, height: 700 } }, async (view) => {
        await view.waitForCalls('library', 2);
        const m = await view.page.evaluate(() => {
          const icon = document.querySelector('.product img').getBoundingClientRect();
          const hero = document.getElementById('hero');
          const heroStyle = getComputedStyle(hero);
          const inner = hero.clientWidth - parseFloat(heroStyle.paddingLeft) - parseFloat(heroStyle.paddingRight);
          return {
            rail: getComputedStyle(document.querySelector('.shell')).gridTemplateColumns.split(' ')[0],
            icon: [icon.width, icon.height],
            iconColumn: getComputedStyle(document.querySelector('.product')).gridTemplateColumns.split(' ')[0],
            copy: Math.round((document.querySelector('.hero-copy').getBoundingClientRect().width / inner) * 100) / 100,
            preview: getComputedStyle(document.getElementById('preview')).opacity,
          };
        });
        assert.deepStrictEqual(m, { rail: c.rail, icon: c.icon, iconColumn: c.iconColumn, copy: c.copy, preview: c.preview });
      }));
  }
});

describe('motion', { concurrency: 3 }, () => {
  const cases = [
    { reducedMotion: 'no-preference', animations: ['breathe'], emblem: 'breathe', transition: '0.16s, 0.16s' },
    { reducedMotion: 'reduce', animations: [], emblem: 'none', transition: '0s' },
  ];
  for (const c of cases) {
    test(`reduced motion ${c.reducedMotion}`, () =>
      fixture.run({ host: bridged, reducedMotion: c.reducedMotion }, async (view) => {
        await view.waitForCalls('library', 2);
        const m = await view.page.evaluate(() => ({
          animations: document.getAnimations().map((a) => a.animationName ?? a.transitionProperty),
          emblem: getComputedStyle(document.querySelector('.emblem')).animationName,
          transition: getComputedStyle(document.getElementById('refresh')).transitionDuration,
          floor: getComputedStyle(document.querySelector('.art'), '::before').animationName,
        }));
        assert.deepStrictEqual(m, { animations: c.animations, emblem: c.emblem, transition: c.transition, floor: 'none' });
      }));
  }
});

describe('button looks', { concurrency: 3 }, () => {
  // Hover colours and their precedence; measured with transitions off so the end state is read.
  const cases = [
    { name: 'current tab keeps its look under the pointer', selector: '#library-tab', bg: '#25352e', border: '#506f61', color: '#a7e8ce' },
    { name: 'other tab takes the tab hover colours', selector: '#updates-tab', bg: '#282b2a', border: '#494f4c', color: '#f2f5f2' },
    { name: 'current rail button takes the hover colours and keeps mint text and bar', selector: '#product-tavisk', bg: '#333c37', border: '#9ab2a6', color: '#a7e8ce', bar: true },
    { name: 'other rail button takes the hover colours', selector: '#product-quib', bg: '#333c37', border: '#9ab2a6', color: '#f2f5f2' },
    { name: 'primary button takes its own hover colour', selector: '#primary', bg: '#d5f7e9', border: '#d5f7e9', color: '#102218' },
    { name: 'plain button takes the hover colours', selector: '#manage', bg: '#333c37', border: '#9ab2a6', color: '#f2f5f2' },
  ];
  for (const c of cases) {
    test(c.name, () =>
      fixture.run({ host: bridged, reducedMotion: 'reduce' }, async (view) => {
        await view.until((v) => v.primary.disabled, false);
        await view.page.hover(c.selector);
        const look = await computed(view, c.selector, ['background-color', 'border-top-color', 'color', 'box-shadow']);
        assert.deepStrictEqual(
          { bg: look['background-color'], border: look['border-top-color'], color: look.color },
          { bg: rgb(c.bg), border: rgb(c.border), color: rgb(c.color) },
        );
        assert.equal(look['box-shadow'].includes(`${rgb('#a7e8ce')} 3px 0px 0px 0px inset`), Boolean(c.bar));
      }));
  }

  test('a disabled button takes no hover colours and is dimmed', () =>
    fixture.run({ host: { mode: 'absent' }, reducedMotion: 'reduce' }, async (view) => {
      await view.page.hover('#primary', { force: true });
      const look = await computed(view, '#primary', ['background-color', 'opacity', 'cursor']);
      assert.deepStrictEqual(look, { 'background-color': rgb('#a7e8ce'), opacity: '0.63', cursor: 'default' });
    }));
});

describe('content security policy', { concurrency: 3 }, () => {
  let foreign;
  before(async () => {
    foreign = await startForeignServer();
  });
  after(() => foreign.close());

  test('allows the page with all its files, and nothing else', () =>
    fixture.run({ host: bridged }, async (view) => {
      await view.waitForCalls('library', 2);
      const sizes = [];
      for (const id of ['tavisk', 'quib', 'ossriventa']) {
        await view.click(`#product-${id}`);
        await view.page.waitForFunction(() => document.getElementById('preview').complete);
        sizes.push(await view.page.evaluate(() => {
          const image = document.getElementById('preview');
          return [image.getAttribute('src'), image.naturalWidth, image.naturalHeight];
        }));
      }
      assert.deepStrictEqual(sizes, [
        ['tavisk.png', 1684, 1041],
        ['quib.webp', 1560, 878],
        ['ossriventa-preview.png', 960, 540],
      ]);
      const page = await view.page.evaluate(() => ({
        emblem: [...document.querySelectorAll('img[src="kelmor-emblem.png"]')].map((i) => i.naturalWidth),
        styled: getComputedStyle(document.querySelector('.shell')).display,
        violations: window.__violations,
      }));
      assert.deepStrictEqual(page, { emblem: [1254, 1254, 1254, 1254, 1254], styled: 'grid', violations: [] });
      view.assertNoErrors();

      // directive -> an attempt that the policy has to block
      const attempts = [
        ['img-src', (o) => { const i = new Image(); i.src = `${o}/picture.png`; document.body.append(i); }],
        ['connect-src', (o) => fetch(`${o}/data.json`).catch(() => {})],
        ['connect-src', () => fetch('/index.html').catch(() => {})],
        ['script-src-elem', (o) => { const s = document.createElement('script'); s.src = `${o}/code.js`; document.body.append(s); }],
        ['script-src-elem', () => { const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; document.body.append(s); }],
        ['style-src-elem', (o) => { const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = `${o}/look.css`; document.head.append(l); }],
        ['style-src-elem', () => { const s = document.createElement('style'); s.textContent = 'body { color: red }'; document.head.append(s); }],
        ['style-src-attr', () => document.body.setAttribute('style', 'color: red')],
        ['frame-src', () => { const f = document.createElement('iframe'); f.src = '/index.html'; document.body.append(f); }],
        ['object-src', (o) => { const e = document.createElement('embed'); e.src = `${o}/picture.png`; document.body.append(e); }],
        ['base-uri', (o) => { const b = document.createElement('base'); b.href = `${o}/`; document.head.append(b); }],
      ];
      for (const [directive, attempt] of attempts) {
        const before = (await view.page.evaluate(() => window.__violations.length));
        await view.page.evaluate(`(${attempt})(${JSON.stringify(foreign.origin)})`);
        await view.page.waitForFunction((n) => window.__violations.length > n, before, { timeout: 15000 });
        const seen = await view.page.evaluate((n) => window.__violations.slice(n).map((v) => v.directive), before);
        assert.deepStrictEqual(seen, [directive], `${attempt}`);
      }
      const effects = await view.page.evaluate(() => ({
        inline: window.__inline,
        color: getComputedStyle(document.body).color,
      }));
      assert.deepStrictEqual(effects, { inline: undefined, color: rgb('#f2f5f2') });
      assert.ok(view.errors.length > 0 && view.errors.every((e) => e.includes('Content Security Policy')), view.errors.join('\n'));
      view.errors.length = 0;
    }));
});

describe('screenshots', { concurrency: 3 }, () => {
  fs.mkdirSync(artifacts, { recursive: true });
  const shots = [
    { name: 'library-1280x760', viewport: { width: 1280, height: 760 } },
    { name: 'library-900x600', viewport: { width: 900, height: 600 } },
    { name: 'updates-1280x760', viewport: { width: 1280, height: 760 }, then: (view) => view.click('#updates-tab') },
    { name: 'installing-1280x760', viewport: { width: 1280, height: 760 }, host: { hold: ['install'] }, then: async (view) => {
      await view.click('#primary');
      await view.emit('launcher-progress', { product: 'tavisk', downloaded: 2621440, total: 4194304, installing: false });
    } },
    { name: 'dialog-900x600', viewport: { width: 900, height: 600 }, then: (view) => view.click('#manage') },
    { name: 'outside-the-program-1280x760', viewport: { width: 1280, height: 760 }, host: { mode: 'absent' } },
  ];
  for (const shot of shots) {
    test(shot.name, () =>
      fixture.run({ host: { ...bridged, ...shot.host }, viewport: shot.viewport, reducedMotion: 'reduce' }, async (view) => {
        if (shot.host?.mode !== 'absent') await view.until((v) => v.catalog, 'Paketkatalog geprüft');
        if (shot.then) await shot.then(view);
        await view.page.evaluate(() => Promise.all([...document.images].map((i) => i.decode().catch(() => {}))));
        const file = path.join(artifacts, `${shot.name}.png`);
        await view.page.screenshot({ path: file });
        assert.ok(fs.statSync(file).size > 10000);
      }));
  }
});
