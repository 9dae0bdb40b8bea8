// The page's start: which view it boots into, launch actions, the cloud-call routing of each
// edition, the shared formatters, start-up failures and the timers of the enhancement layers.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test, expect, newContext } from '../support/fixtures.mjs';
import { collectDialogs, collectErrors, openApp, seedLocalStorage, withoutIndexedDB } from '../support/page.mjs';
import { SITE_WEB as WEB } from '../support/shell.mjs';
import { startCloudSession } from '../support/session.mjs';

const USER = 'Jana.Kovacova@Example.sk';
const USER_SCOPE = 'user:jana.kovacova@example.sk|company:default';
const READY_PROFILE = JSON.stringify({ profileReady: true, sname: 'Kováč s.r.o.' });

// Sections start empty until their features fill them, so ask the page which ones it shows.
const shownSections = page => page.evaluate(() => Array.from(document.querySelectorAll('.tab-section'), el => el).filter(el => !el.hidden).map(el => el.id));

test.describe('view at start', () => {
  const cases = [
    { name: 'first visit shows the landing page', seed: {}, landing: true, scope: 'guest' },
    { name: 'guest mode opens the application', seed: { fp_guest_mode: '1' }, landing: false, scope: 'guest' },
    { name: 'a known cloud user opens the application in their scope', seed: { fp_cloud_user: USER }, landing: false, scope: USER_SCOPE },
  ];
  for (const { name, seed, landing, scope } of cases) {
    test(name, async ({ page, cloud }) => {
      if (seed.fp_cloud_user) await startCloudSession(page, cloud, { email: seed.fp_cloud_user });
      await seedLocalStorage(page, seed);
      const errors = collectErrors(page);
      await openApp(page);
      await expect(page.locator('#landingPage')).toBeVisible({ visible: landing });
      await expect(page.locator('#appShell')).toBeVisible({ visible: !landing });
      expect(await page.evaluate(() => document.body.classList.contains('landing-mode'))).toBe(landing);
      expect(await page.evaluate(() => [localStorage.getItem('fp_storage_scope'), TarvenOffline.scope()])).toEqual([scope, scope]);
      expect(errors).toEqual([]);
    });
  }

  test('the application shell carries the navigation and its sections', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    await expect(page.locator('#sideNav .caption')).toHaveText('Pracovný priestor');
    // The tabs as layer 21 leaves them (its final labels replace those of the markup).
    const tabs = page.locator('#sideNav .tab');
    await expect(tabs).toHaveText([
      'Fakturácia Nový doklad', 'Doklady Prehľad a výsledky', 'Kontakty Odberatelia a firmy',
      'Katalóg Položky a služby', 'eFaktúra XML a doručenie', 'Nastavenia Firma, vzhľad a účet',
    ].map(text => new RegExp(text.replace(' ', '\\s*'))));
    for (const id of ['edit', 'list', 'customers', 'products', 'efaktura', 'settings', 'previewSec']) {
      await expect(page.locator('section#' + id)).toHaveCount(1);
    }
    expect(await shownSections(page)).toEqual(['edit']);
    expect(await page.evaluate(() => $('serverWarning').hidden)).toBe(true);
  });

  test('the onboarding dialog opens until the profile is ready', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    await expect(page.locator('#onboarding')).toBeVisible();

    await seedLocalStorage(page, { 'fz8_settings::guest': READY_PROFILE });
    await openApp(page);
    await expect(page.locator('#appShell')).toBeVisible();
    await expect(page.locator('#onboarding')).toBeHidden();
  });
});

test.describe('launch parameters', () => {
  for (const action of ['customers', 'list']) {
    test(`action=${action} with a known user shows that tab after boot`, async ({ page, cloud }) => {
      await startCloudSession(page, cloud, { email: USER });
      await seedLocalStorage(page, { fp_cloud_user: USER, ['fz8_settings::' + encodeURIComponent(USER_SCOPE)]: READY_PROFILE });
      await openApp(page, '/?action=' + action);
      expect(await shownSections(page)).toEqual([action]);
      await expect(page.locator('#sideNav .tab.active')).toHaveAttribute('data-tab', action);
    });
  }

  const landingCases = [
    { query: '?reset=token-123', seed: { fp_guest_mode: '1' }, mode: 'reset' },
    { query: '?login=1', seed: { fp_guest_mode: '1' }, mode: 'login' },
    { query: '', seed: {}, mode: 'register' },
  ];
  for (const { query, seed, mode } of landingCases) {
    test(`landing form mode is ${mode} for "${query || 'no parameters'}"`, async ({ page }) => {
      await page.setViewportSize({ width: 600, height: 500 });
      await seedLocalStorage(page, seed);
      await openApp(page, '/' + query);
      await expect(page.locator('#landingPage')).toBeVisible();
      expect(await page.evaluate(() => landingAuthMode)).toBe(mode);
      if (mode !== 'register') await expect(page.locator('#landingAuthCard')).toBeInViewport();
    });
  }

  test('login=1 with a known user stays in the application', async ({ page, cloud }) => {
    await startCloudSession(page, cloud, { email: USER });
    await seedLocalStorage(page, { fp_cloud_user: USER });
    await openApp(page, '/?login=1');
    await expect(page.locator('#appShell')).toBeVisible();
    expect(await page.evaluate(() => landingAuthMode)).toBe('login');
  });
});

test.describe('cloud calls per edition', () => {
  // The page keeps the fetch it finds at start-up; this stand-in records what the wrapper hands it.
  const recordFetches = () => {
    window.recordedFetches = [];
    const realFetch = window.fetch.bind(window);
    window.fetch = (resource, options) => {
      window.recordedFetches.push({ resource: String(resource), options: options || null });
      return realFetch(resource, options);
    };
  };
  // The page checks the session on its own as well; the test's calls carry a mark of their own.
  const call = page => page.evaluate(async () => {
    await fetch('api.php?action=me&probe=1', { method: 'GET' }).catch(() => null);
    await fetch('offline-db.js').catch(() => null);
    return window.recordedFetches.filter(entry => !entry.resource.endsWith('action=me'));
  });

  test('the Windows shell keeps every call relative to the page', async ({ page }) => {
    await page.addInitScript(recordFetches);
    await openApp(page);
    const [meRequest] = await Promise.all([page.waitForRequest(/api\.php\?action=me&probe=1/), call(page)]);
    expect(meRequest.url()).toBe('http://127.0.0.1:44127/api.php?action=me&probe=1');
    expect(await page.evaluate(() => [isNativeApp(), API_ORIGIN, FILE_ANDROID])).toEqual([false, '', false]);
    expect(await page.evaluate(() => window.recordedFetches.filter(entry => !entry.resource.endsWith('action=me')))).toEqual([
      { resource: 'api.php?action=me&probe=1', options: { method: 'GET' } },
      { resource: 'offline-db.js', options: null },
    ]);
  });

  test('the Android edition sends cloud calls to the cloud with credentials', async ({ page }) => {
    // The Android WebView serves the asset tree itself, unrewritten, under its asset host.
    const cloudCalls = [];
    await page.route('https://appassets.androidplatform.net/**', route => {
      const file = new URL(route.request().url()).pathname.replace(/^\/$/, '/index.html');
      route.fulfill({ path: path.join(WEB, file) });
    });
    await page.route('https://cloud.tarven.sk/**', route => {
      cloudCalls.push(route.request().url());
      route.fulfill({ status: 200, contentType: 'application/json', body: '{}', headers: { 'access-control-allow-origin': 'https://appassets.androidplatform.net', 'access-control-allow-credentials': 'true' } });
    });
    await page.addInitScript(recordFetches);
    await openApp(page, 'https://appassets.androidplatform.net/');
    const recorded = await call(page);
    expect(recorded).toEqual([
      { resource: 'https://cloud.tarven.sk/vevorad/api.php?action=me&probe=1', options: { method: 'GET', mode: 'cors', credentials: 'include' } },
      { resource: 'offline-db.js', options: null },
    ]);
    expect(cloudCalls).toContain('https://cloud.tarven.sk/vevorad/api.php?action=me&probe=1');
    // The Android edition has no landing page and marks the document for its own elements.
    await expect(page.locator('#appShell')).toBeVisible();
    await expect(page.locator('html')).toHaveClass(/tarven-native/);
  });

  test('a file opened on Android counts as the Android edition and shows the local notice', async ({ browser }) => {
    const context = await newContext(browser, { userAgent: 'Mozilla/5.0 (Linux; ANDROID 14) Mobile' });
    const page = await context.newPage();
    await page.addInitScript(recordFetches);
    await page.goto('file://' + path.join(WEB, 'index.html'));
    await page.waitForFunction(() => typeof isNativeApp === 'function');
    expect(await page.evaluate(() => [FILE_ANDROID, isNativeApp(), API_ORIGIN])).toEqual([true, true, 'https://cloud.tarven.sk/vevorad/']);
    const recorded = await call(page);
    expect(recorded[0]).toEqual({ resource: 'https://cloud.tarven.sk/vevorad/api.php?action=me&probe=1', options: { method: 'GET', mode: 'cors', credentials: 'include' } });
    expect(await page.locator('#serverWarning').evaluate(el => [el.hidden, el.textContent])).toEqual([false, expect.stringContaining('Lokálny náhľad:')]);
    await context.close();
  });
});

test('esc and euro format values for markup and money', async ({ page }) => {
  await openApp(page);
  const escaped = await page.evaluate(() => [
    esc('<a href="x">Tom & Jerry\'s</a>'), esc(0), esc(null), esc(undefined), esc(''), esc(false), esc(12.5), esc('Žilina'),
  ]);
  expect(escaped).toEqual([
    '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#039;s&lt;/a&gt;', '', '', '', '', '', '12.5', 'Žilina',
  ]);
  const money = await page.evaluate(() => [euro(1234.5), euro(0), euro(-12.345), euro('99.9'), euro('abc'), euro(undefined), euro(NaN), euro(1e6)]);
  expect(money).toEqual([
    '1\u00a0234,50\u00a0€', '0,00\u00a0€', '-12,35\u00a0€', '99,90\u00a0€', '0,00\u00a0€', '0,00\u00a0€', '0,00\u00a0€', '1\u00a0000\u00a0000,00\u00a0€',
  ]);
});

test.describe('start-up failures', () => {
  test('a browser without IndexedDB alerts and stays on the landing page, storing in local storage', async ({ page }) => {
    await withoutIndexedDB(page);
    const alerts = collectDialogs(page, { accept: false });
    await page.goto('/');
    await expect.poll(() => alerts).toEqual(['Offline databázu sa nepodarilo spustiť: IndexedDB nie je dostupné.']);
    await expect(page.locator('#landingPage')).toBeVisible();
    await expect(page.locator('#appShell')).toBeHidden();
    const stored = await page.evaluate(() => {
      saveStore('fz8_customers', [{ name: 'Alfa' }]);
      return [TarvenOffline.isReady(), localStorage.getItem('fz8_customers::guest'), customers()];
    });
    expect(stored).toEqual([false, '[{"name":"Alfa"}]', [{ name: 'Alfa' }]]);
  });

  test('an upgrade blocked by another tab alerts with its reason', async ({ page, context }) => {
    const other = await context.newPage();
    await other.goto('/legal.css');
    // An older tab holds version 1 open and ignores the request to close.
    await other.evaluate(() => new Promise(resolve => {
      const request = indexedDB.open('tarven-offline-v2', 1);
      request.onsuccess = () => { window.heldDatabase = request.result; resolve(); };
    }));
    const alerts = collectDialogs(page, { accept: false });
    await page.goto('/');
    await expect.poll(() => alerts).toEqual(['Offline databázu sa nepodarilo spustiť: Databázu blokuje iná otvorená karta.']);
    await expect(page.locator('#landingPage')).toBeVisible();
  });

  test('a write that local storage refuses shows the toast and reports failure', async ({ page }) => {
    await withoutIndexedDB(page);
    await page.addInitScript(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) {
        if (key.includes('::')) throw new DOMException('full', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };
    });
    const alerts = collectDialogs(page, { accept: false });
    await page.goto('/');
    await expect.poll(() => alerts.length).toBe(1);
    expect(await page.evaluate(() => [saveStore('fz8_invoices', [{ id: 'x' }]), localStorage.getItem('fz8_invoices::guest')])).toEqual([false, null]);
    const toastItem = page.locator('#toastStack .toast.error');
    await expect(toastItem).toHaveText('Údaje sa nepodarilo uložiť v zariadení. Exportuj zálohu.');
  });
});

test.describe('global listeners', () => {
  const spyOn = names => page => page.evaluate(list => {
    window.calls = [];
    for (const name of list) window[name] = (...args) => { window.calls.push([name, ...args]); };
  }, names);

  test('going offline and online refreshes the sync display and the cloud status', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    await spyOn(['updateSyncUI', 'setCloudStatus', 'cloudPull'])(page);
    // The browser's own network events, as the connection drops and comes back.
    const networkEvent = type => page.evaluate(type => {
      window.calls = [];
      window.dispatchEvent(new Event(type));
      return window.calls;
    }, type);
    expect(await networkEvent('offline')).toEqual([['updateSyncUI'], ['setCloudStatus', 'Offline – zmeny sú uložené', false]]);
    expect(await networkEvent('online')).toEqual([['updateSyncUI'], ['setCloudStatus', 'Lokálny režim', false]]);
    // With a known user, coming back online pulls instead.
    await page.evaluate(() => localStorage.setItem('fp_cloud_user', 'a@b.sk'));
    expect(await networkEvent('online')).toEqual([['updateSyncUI'], ['cloudPull']]);
  });

  test('Ctrl+S saves and Ctrl+N starts a new invoice without the browser actions', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    await spyOn(['saveInvoice', 'newInvoice'])(page);
    await page.evaluate(() => {
      window.prevented = [];
      window.addEventListener('keydown', event => { if (event.key.length === 1) window.prevented.push(event.defaultPrevented); });
    });
    await page.keyboard.press('Control+s');
    await page.keyboard.press('Meta+n');
    await page.keyboard.press('s');
    expect(await page.evaluate(() => [window.calls, window.prevented])).toEqual([
      [['saveInvoice'], ['newInvoice']], [true, true, false],
    ]);
  });

  test('leaving the page writes the draft at once', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    await page.evaluate(() => {
      window.saveDraftNow = () => { sessionStorage.setItem('draftWrites', String(Number(sessionStorage.getItem('draftWrites') || 0) + 1)); return true; };
      saveDraftSoon();
    });
    await page.reload();
    // Once at unload; the pending delayed save was dropped with the old page.
    expect(await page.evaluate(() => sessionStorage.getItem('draftWrites'))).toBe('1');
  });
});

test.describe('enhancement layer timers', () => {
  // Page time stands still from the first load on and moves only when a test advances it.
  const START = Date.parse('2026-03-02T08:00:00Z');
  const holdClock = async page => {
    await page.clock.install({ time: START });
    await page.clock.pauseAt(START + 60_000);
  };

  test('layer 20 refreshes the header profile every 1500 ms for as long as the page is open', async ({ page }) => {
    await holdClock(page);
    await seedLocalStorage(page, { fp_guest_mode: '1', 'fz8_settings::guest': READY_PROFILE });
    await openApp(page);
    await page.clock.runFor(20);
    await expect(page.locator('#headerProfileName')).toHaveText('Kováč s.r.o.');
    await expect(page.locator('#headerProfilePlan')).toHaveText('Lokálny offline profil');
    for (const name of ['Prvá firma', 'Druhá firma', 'Tretia firma']) {
      await page.evaluate(displayName => saveStore('fz8_settings', { ...settings(), profileDisplayName: displayName }), name);
      await page.clock.runFor(1400);
      await expect(page.locator('#headerProfileName')).not.toHaveText(name);
      await page.clock.runFor(100);
      await expect(page.locator('#headerProfileName')).toHaveText(name);
      await expect(page.locator('#headerProfileAvatar')).toHaveText(name[0]);
    }
    await page.evaluate(() => localStorage.setItem('fp_cloud_user', 'jana@firma.sk'));
    await page.clock.runFor(1500);
    await expect(page.locator('#headerProfilePlan')).toHaveText('jana@firma.sk');
    await expect(page.locator('#headerProfileCard')).not.toHaveClass(/is-local/);
  });

  test('layer 19 adopts the account\'s company once it is known, keeping a stored one', async ({ page }) => {
    await holdClock(page);
    await openApp(page);
    await page.clock.runFor(1000);
    await page.evaluate(() => { TarvenV13.account = { email: 'a@b.sk', activeCompanyId: 'firma-7' }; });
    await page.clock.runFor(250);
    expect(await page.evaluate(() => localStorage.getItem('tv_active_company'))).toBe('firma-7');

    await openApp(page);
    await page.evaluate(() => { TarvenV13.account = { email: 'a@b.sk', activeCompanyId: 'firma-8' }; });
    await page.clock.runFor(500);
    expect(await page.evaluate(() => localStorage.getItem('tv_active_company'))).toBe('firma-7');
  });

  test('layer 19 stops polling after 8000 ms', async ({ page }) => {
    await holdClock(page);
    await openApp(page);
    await page.clock.runFor(8300);
    await page.evaluate(() => { TarvenV13.account = { email: 'a@b.sk', activeCompanyId: 'neskoro' }; });
    await page.clock.runFor(1000);
    expect(await page.evaluate(() => localStorage.getItem('tv_active_company'))).toBeNull();
  });

  for (const [view, seed, refreshes] of [['the application', { fp_guest_mode: '1' }, 1], ['the landing page', {}, 0]]) {
    test(`layer 14 refreshes the sidebar again after 600 ms: ${refreshes} time(s) on ${view}`, async ({ page }) => {
      await holdClock(page);
      await seedLocalStorage(page, seed);
      await openApp(page);
      await page.evaluate(() => { window.sidebarRefreshes = 0; window.updateSidebarInsights = () => { window.sidebarRefreshes++; }; });
      await page.clock.runFor(599);
      expect(await page.evaluate(() => window.sidebarRefreshes)).toBe(0);
      await page.clock.runFor(1);
      expect(await page.evaluate(() => window.sidebarRefreshes)).toBe(refreshes);
    });
  }

  test('layer 23 re-renders the theme list every 5000 ms while the designer exists', async ({ page }) => {
    await holdClock(page);
    await openApp(page);
    await page.evaluate(() => {
      window.themeRenders = 0;
      window.renderThemes = () => { window.themeRenders++; };
      const designer = document.createElement('div');
      designer.id = 'muboTemplateDesigner';
      document.body.append(designer);
    });
    await page.clock.runFor(10100);
    expect(await page.evaluate(() => window.themeRenders)).toBe(2);
    await page.evaluate(() => $('muboTemplateDesigner').remove());
    await page.clock.runFor(10000);
    expect(await page.evaluate(() => window.themeRenders)).toBe(2);
  });
});

test('the head declares the page in its fixed order', async ({ page }) => {
  await openApp(page);
  const head = await page.evaluate(() => Array.from(document.head.children, el => {
    const attrs = ['charset', 'name', 'property', 'rel', 'src', 'defer'].filter(a => el.hasAttribute(a)).map(a => a + '=' + el.getAttribute(a));
    const value = el.getAttribute('content') ?? el.getAttribute('href') ?? (el.tagName === 'TITLE' ? el.textContent : null);
    return [el.tagName.toLowerCase(), ...attrs, value].filter(part => part !== null).join(' ');
  }));
  // The shell under test rewrites its stand-in cloud's address, so the public addresses stay as written.
  expect(head).toEqual([
    'meta charset=utf-8',
    'meta name=viewport width=device-width,initial-scale=1',
    'meta name=theme-color #4f46e5',
    'meta name=description TARVEN FAKTÚRY – jednoduchá fakturácia pre smart podnikanie. Online aj offline pre slovenských živnostníkov a firmy.',
    'meta property=og:title TARVEN FAKTÚRY – Jednoduchá fakturácia pre smart podnikanie',
    'meta property=og:description Dozuviv, registre, platby a synchronizácia na počítači, mobile aj webe.',
    'meta property=og:type website',
    'meta property=og:url https://cloud.tarven.sk/vevorad/',
    'meta property=og:image https://cloud.tarven.sk/vevorad/og-tarven.png',
    'meta property=og:image:width 1734',
    'meta property=og:image:height 907',
    'link rel=canonical https://cloud.tarven.sk/vevorad/',
    'link rel=manifest manifest.webmanifest',
    'link rel=apple-touch-icon icon icon-192.png',
    'link rel=stylesheet cookie-consent.css',
    'link rel=stylesheet tarven-v14.css',
    'script src=cookie-consent.js defer=',
    'meta name=apple-mobile-web-app-capable yes',
    'meta name=apple-mobile-web-app-status-bar-style black-translucent',
    'title TARVEN FAKTÚRY – fakturácia pre podnikateľov',
    'style',
    'link rel=stylesheet tarven-v19.css',
    'link rel=stylesheet tarven-v20.css',
    'link rel=stylesheet tarven-v21.css',
    'link rel=stylesheet tarven-v23.css',
  ]);
  const scripts = await page.evaluate(() => Array.from(document.body.querySelectorAll('script'), el => el.getAttribute('src') || 'inline'));
  expect(scripts).toEqual(['offline-db.js', 'inline', 'tarven-v14.js', 'tarven-v19.js', 'tarven-v20.js', 'tarven-v21.js', 'tarven-v23.js']);
});

test('the manifest describes the installed application', async ({ request }) => {
  const manifest = await (await request.get('/manifest.webmanifest')).json();
  expect(manifest).toMatchObject({
    name: 'TARVEN Dozuviv', short_name: 'TARVEN', id: '/', scope: '/', start_url: '/?source=pwa',
    display: 'standalone', display_override: ['window-controls-overlay', 'standalone', 'minimal-ui'],
    background_color: '#f4f7fc', theme_color: '#4f46e5', lang: 'sk', categories: ['business', 'finance', 'productivity'],
  });
  expect(manifest.icons.map(icon => [icon.src, icon.sizes, icon.type, icon.purpose])).toEqual([
    ['icon-192.png', '192x192', 'image/png', 'any maskable'], ['icon-512.png', '512x512', 'image/png', 'any maskable'],
  ]);
  expect(manifest.shortcuts.map(s => [s.name, s.short_name, s.url, s.icons[0].src])).toEqual([
    ['Nová faktúra', undefined, '/?action=new', 'icon-192.png'],
    ['Prehľad faktúr', 'Prehľad', '/?action=list', 'icon-192.png'],
    ['Odberatelia', undefined, '/?action=customers', 'icon-192.png'],
  ]);
  for (const [file, width, height] of [['icon-192.png', 192, 192], ['icon-512.png', 512, 512], ['og-tarven.png', 1734, 907]]) {
    const bytes = await (await request.get('/' + file)).body();
    expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)]).toEqual([width, height]);
    expect(bytes.equals(readFileSync(path.join(WEB, file)))).toBe(true);
  }
});
