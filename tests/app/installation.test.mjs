// The service worker (precache, answers with and without the network, the cloud left alone,
// background sync) and the installation: the browser's prompt or the help dialog.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test, expect, newContext } from '../support/fixtures.mjs';
import { appReady, openApp, seedLocalStorage } from '../support/page.mjs';
import { SITE_WEB } from '../support/shell.mjs';

const CACHE_NAME = 'tarven-vevorad-v28-multiplatform';
const PRECACHE = [
  '/', '/index.html', '/offline-db.js',
  '/tarven-v14.css', '/tarven-v14.js', '/tarven-v19.css', '/tarven-v19.js', '/tarven-v20.css', '/tarven-v20.js',
  '/tarven-v21.css', '/tarven-v21.js', '/tarven-v23.css', '/tarven-v23.js',
  '/manifest.webmanifest', '/cookie-consent.css', '/cookie-consent.js',
  '/cookies.html', '/privacy.html', '/terms.html', '/security.html', '/dpa.html', '/subprocessors.html',
  '/icon-192.png', '/icon-512.png', '/og-tarven.png',
  '/duzevad/index.html', '/duzevad/duzevad.css', '/duzevad/compliance.html', '/duzevad/security.html', '/duzevad/status.html',
];

test.describe('service worker', () => {
  test.use({ serviceWorkers: 'allow' });

  // The guest's application, controlled by the worker once it has installed and taken over.
  async function openControlled(page, path = '/') {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page, path);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  }
  const cachedPaths = page => page.evaluate(async name => {
    const cache = await caches.open(name);
    return (await cache.keys()).map(request => { const url = new URL(request.url); return url.pathname + url.search; });
  }, CACHE_NAME);
  const cachedText = (page, file) => page.evaluate(async ({ name, file }) => {
    const stored = await (await caches.open(name)).match(file);
    return stored ? stored.text() : null;
  }, { name: CACHE_NAME, file });

  test('installing stores exactly the precache list, and activating removes only this product\'s older caches', async ({ page }) => {
    // Caches of the suite's other applications share the origin.
    await page.goto('/legal.css');
    await page.evaluate(async () => {
      for (const name of ['tarven-vevorad-v27-multiplatform', 'tarven-vevorad-v1', 'tarven-ucto-v3', 'suite-shared-fonts']) {
        await (await caches.open(name)).put('/x-' + name, new Response(name));
      }
    });
    await openControlled(page);
    expect(await cachedPaths(page)).toEqual(PRECACHE);
    expect((await page.evaluate(() => caches.keys())).sort()).toEqual(['suite-shared-fonts', 'tarven-ucto-v3', CACHE_NAME]);
    expect(await page.evaluate(() => navigator.serviceWorker.getRegistration().then(registration => new URL(registration.active.scriptURL).pathname)))
      .toBe('/sw.js');
  });

  test('cloud calls, other .php paths and requests that are not GET never reach the worker', async ({ page, context }) => {
    await openControlled(page);
    const handled = [];
    context.on('request', request => { if (request.serviceWorker()) handled.push(new URL(request.url()).pathname); });
    await page.evaluate(async () => {
      const calls = [
        ['api.php?action=me', {}], ['integration-api.php?action=get&companyId=x', {}], ['registry.php?path=%2Fv1%2Fx', {}],
        ['suite-app/ucto-api.php', {}], ['sw-probe.txt', { method: 'POST', body: 'x' }], ['legal.css', {}],
      ];
      for (const [url, options] of calls) await fetch(url, options);
    });
    await expect.poll(() => handled).toContain('/legal.css');
    expect(handled.filter(name => name !== '/legal.css')).toEqual([]);
    expect((await cachedPaths(page)).filter(entry => !PRECACHE.includes(entry))).toEqual(['/legal.css']);
  });

  test('without the network, a page load with any query gets the stored page and the application works', async ({ page, context }) => {
    await openControlled(page, '/?native=windows');
    await context.setOffline(true);
    await page.goto('/?action=new');
    await appReady(page);
    await expect(page.locator('#appShell')).toBeVisible();
    await expect(page.locator('#edit')).toBeVisible();
    expect(await page.evaluate(() => [typeof bootTarvenV14, typeof TarvenOffline.writeAll, location.search])).toEqual(['function', 'function', '?action=new']);

    // With no stored copy of the address at all, index.html answers.
    await page.goto('/faktury-offline');
    await appReady(page);
    await expect(page.locator('#appShell')).toBeVisible();
  });

  test('a stored file is answered from the cache at once and refreshed behind it; failures are never stored', async ({ page }) => {
    await openControlled(page);
    await page.evaluate(async name => {
      await (await caches.open(name)).put('/tarven-v19.css', new Response('/* stará verzia */', { headers: { 'Content-Type': 'text/css' } }));
    }, CACHE_NAME);
    expect(await page.evaluate(() => fetch('tarven-v19.css').then(response => response.text()))).toBe('/* stará verzia */');
    const fresh = readFileSync(path.join(SITE_WEB, 'tarven-v19.css'), 'utf8');
    await expect.poll(() => cachedText(page, '/tarven-v19.css')).toBe(fresh);

    const missing = await page.evaluate(() => fetch('chyba-subor.css').then(response => response.status));
    expect(missing).toBe(404);
    const pageMissing = await page.goto('/chyba-stranka.html');
    expect(pageMissing.status()).toBe(404);
    await page.goBack();
    expect((await cachedPaths(page)).filter(entry => entry.includes('chyba'))).toEqual([]);
  });

  test('a background sync of the cloud tag asks every window of the application to push', async ({ page, context }) => {
    await openControlled(page);
    const other = await context.newPage();
    await other.goto('/');
    await appReady(other);
    for (const tab of [page, other]) {
      await tab.evaluate(() => { window.pushes = 0; window.cloudPush = () => { window.pushes += 1; }; });
    }
    const session = await context.newCDPSession(page);
    const registration = new Promise(resolve => session.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
      if (registrations.length) resolve(registrations[0]);
    }));
    await session.send('ServiceWorker.enable');
    const { registrationId, scopeURL } = await registration;
    const origin = new URL(scopeURL).origin;
    await session.send('ServiceWorker.dispatchSyncEvent', { origin, registrationId, tag: 'ein-iny-tag', lastChance: false });
    await session.send('ServiceWorker.dispatchSyncEvent', { origin, registrationId, tag: 'tarven-cloud-sync', lastChance: false });
    await expect.poll(() => Promise.all([page, other].map(tab => tab.evaluate(() => window.pushes)))).toEqual([1, 1]);
  });
});

test.describe('installation', () => {
  const AGENTS = {
    desktop: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36',
    iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
    android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36',
  };
  const ADDRESS = 'cloud.tarven.sk/vevorad';
  const GUIDES = {
    windows: {
      title: 'Nainštalujte TARVEN FAKTÚRY do Windows',
      steps: [`Otvorte ${ADDRESS} v prehliadači Chrome alebo Edge.`, 'Kliknite na ikonu inštalácie vpravo v adresnom riadku.', 'Potvrďte tlačidlom Nainštalovať.'],
      text: 'Po inštalácii nájdete TARVEN FAKTÚRY v ponuke aplikácií a môžete si vytvoriť ikonu na ploche.',
    },
    ios: {
      title: 'Pridajte TARVEN FAKTÚRY na iPhone alebo iPad',
      steps: [`Otvorte ${ADDRESS} v prehliadači Safari.`, 'Ťuknite na tlačidlo Zdieľať.', 'Vyberte Pridať na plochu a potvrďte Pridať.'],
      text: 'Po pridaní na plochu sa TARVEN FAKTÚRY spúšťa ako samostatná mobilná aplikácia a funguje aj offline.',
    },
    android: {
      title: 'Nainštalujte TARVEN FAKTÚRY do Androidu',
      steps: [`Otvorte ${ADDRESS} v prehliadači Chrome.`, 'Otvorte ponuku ⋮ vpravo hore.', 'Vyberte Nainštalovať aplikáciu alebo Pridať na plochu.'],
      text: 'Po pridaní na plochu sa TARVEN FAKTÚRY spúšťa ako samostatná mobilná aplikácia a funguje aj offline.',
    },
  };

  async function openWithAgent(browser, agent) {
    const context = await newContext(browser, { userAgent: AGENTS[agent], serviceWorkers: 'block', baseURL: test.info().project.use.baseURL });
    const page = await context.newPage();
    await seedLocalStorage(page, { fp_guest_mode: '1', 'fz8_settings::guest': JSON.stringify({ profileReady: true }) });
    await openApp(page);
    return { context, page };
  }
  async function expectHelp(page, guide) {
    const dialog = page.locator('#installHelpModal');
    await expect(dialog).toBeVisible();
    await expect(dialog.locator('#installHelpTitle')).toHaveText(guide.title);
    await expect(dialog.locator('#installHelpSteps li b')).toHaveText(['1', '2', '3']);
    await expect(dialog.locator('#installHelpSteps li span')).toHaveText(guide.steps);
    await expect(dialog.locator('#installHelpText')).toHaveText(guide.text);
  }

  const cases = [
    { agent: 'desktop', call: 'installApp()', guide: 'windows' },
    { agent: 'iphone', call: 'installApp()', guide: 'ios' },
    { agent: 'android', call: 'installApp()', guide: 'android' },
    { agent: 'desktop', call: "requestInstall('ios')", guide: 'ios' },
    { agent: 'iphone', call: "requestInstall('desktop')", guide: 'windows' },
  ];
  for (const { agent, call, guide } of cases) {
    test(`${call} on ${agent} without a prompt shows the ${guide} instructions`, async ({ browser }) => {
      const { context, page } = await openWithAgent(browser, agent);
      await page.evaluate(source => new Function(source)(), call);
      await expectHelp(page, GUIDES[guide]);
      await page.click('#installHelpModal >> text=Rozumiem');
      await expect(page.locator('#installHelpModal')).toBeHidden();
      await context.close();
    });
  }

  test('a deferred prompt shows the hint, serves a suitable target once and leaves the others to the dialog', async ({ browser }) => {
    const { context, page } = await openWithAgent(browser, 'desktop');
    const announce = () => page.evaluate(() => {
      const event = new Event('beforeinstallprompt', { cancelable: true });
      window.promptLog = [];
      event.prompt = async () => { window.promptLog.push('prompt'); };
      event.userChoice = Promise.resolve({ outcome: 'accepted' });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(await announce()).toBe(true);
    await expect(page.locator('#installHint')).toBeVisible();

    // Android instructions, not the prompt, for a target that does not suit this computer.
    await page.evaluate(() => requestInstall('android'));
    await expectHelp(page, GUIDES.android);
    expect(await page.evaluate(() => [window.promptLog, deferredPrompt !== null])).toEqual([[], true]);
    await page.click('#installHelpModal .modal-close');

    await page.locator('#installHint button', { hasText: 'Nainštalovať' }).click();
    await expect(page.locator('#installHint')).toBeHidden();
    expect(await page.evaluate(() => [window.promptLog, deferredPrompt])).toEqual([['prompt'], null]);
    await expect(page.locator('#installHelpModal')).toBeHidden();

    // Used once: the next request shows the dialog.
    await page.evaluate(() => installApp());
    await expectHelp(page, GUIDES.windows);

    // "Neskôr" hides the hint of a new offer.
    await page.click('#installHelpModal >> text=Rozumiem');
    await announce();
    await page.locator('#installHint button', { hasText: 'Neskôr' }).click();
    await expect(page.locator('#installHint')).toBeHidden();
    await context.close();
  });
});
