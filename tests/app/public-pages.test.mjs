// The public information pages: six legal pages, the trust centre of the e-invoice delivery
// service, the not-found page, robots.txt and the sitemap, as the shell serves them.
import { readFileSync } from 'node:fs';
import { test, expect } from '../support/fixtures.mjs';
import { appReady, scriptErrors } from '../support/page.mjs';
import { LOCAL_ORIGIN } from '../support/shell.mjs';

// The address the pages are written for. The shell under test rewrites only its stand-in
// cloud's address, so here it stays as written; the lifetime tests serve it as the local origin.
const CLOUD_BASE_URL = 'https://cloud.tarven.sk/vevorad';

// The operator's details as the build puts them into the pages.
const OPERATOR = Object.fromEntries(
  [...readFileSync('shell/cmake/operator.cmake', 'utf8').matchAll(/^set\(OPERATOR_(\w+) "([^"]*)"\)$/gm)]
    .map(([, name, value]) => [name, value]),
);

const EFFECTIVE = 'Účinnosť od 31. júla 2026';
const UPDATED = 'Aktualizované 31. júla 2026';

// path, title, h1, the h2 and h3 headings in order, the date line, whether the page runs the
// cookie consent, whether it shows the operator's whole identification.
const LEGAL_PAGES = [
  ['privacy.html', 'Ochrana osobných údajov – TARVEN Dozuviv', 'Ochrana osobných údajov',
    ['1. Prevádzkovateľ a vaša úloha', '2. Aké údaje spracúvame', '3. Účely a právne základy', '4. Príjemcovia',
      '5. Prenosy mimo EÚ a EHP', '6. Doba uchovania', '7. Vaše práva', '8. Cookies a lokálne úložisko',
      '9. Bezpečnosť', '10. Elektronická fakturácia', '11. Zmeny zásad'], EFFECTIVE, false, true],
  ['terms.html', 'Podmienky používania – TARVEN Dozuviv', 'Podmienky používania TARVEN Dozuviv',
    ['1. Poskytovateľ', '2. Služba', '3. Registrácia, účet a viac firiem', '4. Povinnosti používateľa', '5. Asistent',
      '6. Integrácie a API', '7. Offline režim, synchronizácia a zálohy', '8. Zakázané používanie', '9. Zodpovednosť',
      '10. Zrušenie účtu', '11. Reklamácie a kontakt', '12. Záverečné ustanovenia', '13. Modul elektronickej fakturácie'],
    'Verzia 2.0 · ' + EFFECTIVE, false, true],
  ['cookies.html', 'Cookies a lokálne úložisko – TARVEN Dozuviv', 'Cookies a lokálne úložisko',
    ['Čo sú cookies a lokálne úložisko', 'Technológie, ktoré používame', 'Voliteľné kategórie', 'Ako zmeniť svoj výber',
      'Nastavenia prehliadača', 'Kontakt'], 'Verzia 1.0 · ' + EFFECTIVE, true, false],
  ['dpa.html', 'Podmienky spracúvania osobných údajov – TARVEN Dozuviv', 'Podmienky spracúvania osobných údajov',
    ['1. Zmluvné strany a pokyny', '2. Predmet, trvanie, povaha a účel spracúvania', '3. Kategórie údajov a dotknutých osôb',
      '4. Povinnosti sprostredkovateľa', '5. Subdodávatelia', '6. Bezpečnostné opatrenia', '7. Medzinárodné prenosy',
      '8. Audit', '9. Prednosť a kontakt'],
    'Dodatok o spracúvaní osobných údajov podľa čl. 28 GDPR · Verzia 1.0 · ' + EFFECTIVE, true, true],
  ['security.html', 'Bezpečnosť – TARVEN', 'Bezpečnosť TARVEN',
    ['Účty a firmy', 'API a tajomstvá', 'Offline režim', 'Elektronická fakturácia', 'Nahlásenie zraniteľnosti'],
    UPDATED, false, true],
  ['subprocessors.html', 'Subdodávatelia a externé služby – TARVEN Dozuviv', 'Subdodávatelia a externé služby',
    ['Využívané služby', 'Ako oznamujeme zmeny', 'Budúci príjemcovia elektronických faktúr'], UPDATED, true, false],
];

// The nine links of the trust centre's top bar, in order.
const TRUST_NAV = [
  ['Prehľad', 'index.html'], ['Súlad', 'compliance.html'], ['Bezpečnosť', 'security.html'], ['SLA', 'sla.html'],
  ['Kontinuita', 'continuity.html'], ['Incidenty', 'incident.html'], ['Podpora', 'support.html'], ['API', 'api.html'],
  ['Stav', 'status.html'],
];

// file, h1, the h2 and h3 headings in order.
const TRUST_PAGES = [
  ['index.html', 'Centrum akreditačnej pripravenosti',
    ['Aktuálny stav', 'Čo je pripravené', 'Bezpečnosť a PKI', 'BIS Billing a SK TDD', 'SMP a onboarding', 'Audit doručenia',
      'Incidenty a kontinuita', 'Podpora používateľov', 'Kroky k akreditácii']],
  ['compliance.html', 'Matica súladu', []],
  ['security.html', 'Bezpečnosť služby',
    ['Identita a prístup', 'PKI a tajomstvá', 'Aplikačná bezpečnosť', 'Audit a monitoring', 'Nahlásenie zraniteľnosti',
      'Testy pred produkciou']],
  ['sla.html', 'Úroveň služieb (SLA)', ['Ciele služby', 'Dostupnosť', 'Príjem hlásenia', 'Reakcia na P1', 'Priority hlásení']],
  ['continuity.html', 'Kontinuita prevádzky',
    ['Ciele obnovy', 'Zálohy', 'Zálohovanie', 'Test obnovy', 'Oddelenie prostredí', 'Výpadok poskytovateľa',
      'Strata alebo kompromitácia kľúča']],
  ['incident.html', 'Riadenie incidentov', ['Kontaktné miesto']],
  ['retention.html', 'Uchovávanie záznamov', []],
  ['support.html', 'Podpora', ['Podpora používateľov', 'Linka pre incidenty', 'Stavová stránka', 'Čo uviesť v hlásení']],
  ['api.html', 'Rozhrania API', []],
  ['status.html', 'Stav služby', []],
];

const ALL_PATHS = [...LEGAL_PAGES.map(([path]) => path), ...TRUST_PAGES.map(([file]) => 'duzevad/' + file), '404.html'];

// The head facts every page shares, the headings of its main text and its scripts.
function pageFacts(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name=viewport]')?.content,
    title: document.title,
    h1: Array.from(document.querySelectorAll('h1'), el => el.textContent),
    headings: Array.from(document.querySelectorAll('main :is(h2, h3)'), el => el.textContent.trim()),
    canonical: Array.from(document.querySelectorAll('link[rel=canonical]'), el => el.getAttribute('href')),
    scripts: Array.from(document.scripts, el => [el.getAttribute('src'), el.defer]),
    styles: Array.from(document.querySelectorAll('link[rel=stylesheet]'), el => el.getAttribute('href')),
    text: document.body.innerText,
  }));
}

// Rows of the first table of a page, as the texts of their cells.
function tableRows(page) {
  return page.locator('table').first().evaluate(table => Array.from(table.tBodies[0].rows,
    row => Array.from(row.cells, cell => cell.textContent.trim())));
}

test.describe('legal pages', () => {
  for (const [path, title, h1, headings, dated, consent, operator] of LEGAL_PAGES) {
    test(`${path}: title, headings, date, canonical link and what it loads`, async ({ page }) => {
      const response = await page.goto('/' + path);
      expect(response.status()).toBe(200);
      expect(response.headers()['content-type']).toBe('text/html; charset=utf-8');
      const facts = await pageFacts(page);
      expect([facts.lang, facts.charset, facts.viewport]).toEqual(['sk', 'UTF-8', 'width=device-width,initial-scale=1']);
      expect(facts.title).toBe(title);
      expect(facts.h1).toEqual([h1]);
      expect(facts.headings).toEqual(headings);
      expect(facts.text).toContain(dated);
      expect(facts.canonical).toEqual([`${CLOUD_BASE_URL}/${path}`]);
      if (consent) {
        expect(facts.scripts).toEqual([['cookie-consent.js', true]]);
        expect(facts.styles).toEqual(['legal.css', 'cookie-consent.css']);
        // The navigation: the brand to the application, links, and the cookie settings.
        const nav = page.locator('nav.legal-nav');
        await expect(nav.getByRole('link', { name: 'TARVEN Dozuviv' })).toHaveAttribute('href', '/');
        await expect(nav.locator('[data-open-cookie-settings]')).toHaveText('Správa cookies');
        await expect(page.locator('footer [data-open-cookie-settings]')).toHaveText('Správa cookies');
      } else {
        expect(facts.scripts).toEqual([]);
        expect(facts.styles).toEqual([]);
      }
      expect(facts.text).toContain(OPERATOR.NAME);
      expect(facts.text).not.toContain('{{');
      if (operator) {
        for (const value of [OPERATOR.COMPANY_NUMBER, OPERATOR.ADDRESS, OPERATOR.EMAIL, OPERATOR.PHONE]) {
          expect(facts.text).toContain(value);
        }
        await expect(page.locator(`a[href="tel:${OPERATOR.PHONE.replaceAll(' ', '')}"]`).first()).toBeVisible();
      }
      await expect(page.locator(`a[href="mailto:${OPERATOR.EMAIL}"], a[href^="mailto:${OPERATOR.EMAIL}?"]`).first()).toBeVisible();
    });
  }

  test('cookies.html lists the technologies in use and opens the cookie settings from its text', async ({ page }) => {
    await page.goto('/cookies.html');
    expect(await tableRows(page)).toEqual([
      ['Relačná cookie servera', expect.any(String), 'Nevyhnutné', 'Najviac 30 dní alebo do odhlásenia'],
      ['tarven_cookie_consent', expect.any(String), 'Nevyhnutné', '180 dní'],
      ['Lokálne úložisko prehliadača (local storage, IndexedDB)', expect.any(String), 'Nevyhnutné pre fungovanie aplikácie', 'Do vymazania'],
      ['Vyrovnávacia pamäť service workera', expect.any(String), 'Nevyhnutné pre offline používanie', 'Do aktualizácie aplikácie alebo vymazania údajov stránky'],
    ]);
    await expect(page.locator('.legal-note')).toContainText('vymažete aj faktúry');
    await page.locator('main').getByRole('button', { name: 'Správa cookies' }).click();
    await expect(page.getByRole('dialog', { name: 'Nastavenie súkromia' })).toBeVisible();
  });

  test('subprocessors.html lists the services with their status', async ({ page }) => {
    await page.goto('/subprocessors.html');
    const rows = await tableRows(page);
    expect(rows.map(row => row[2])).toEqual([
      'Aktívne', 'Aktívne pri použití asistenta', 'Aktívne', 'Aktívne', 'Aktívne', 'Po zapnutí používateľom', 'Zatiaľ neaktívne',
    ]);
    expect(rows[1][0]).toContain('OpenAI');
    expect(rows[6][0]).toBe('Digitálny poštár pre elektronické faktúry');
  });

  test.describe('at a first visit', () => {
    test.use({ cookieChoice: null });

    for (const [path, , , , , consent] of LEGAL_PAGES) {
      test(`${path} ${consent ? 'shows' : 'shows no'} cookie banner`, async ({ page }) => {
        const errors = scriptErrors(page);
        await page.goto('/' + path);
        await page.waitForLoadState('load');
        const banner = page.getByRole('dialog', { name: 'Nastavenie cookies' });
        if (consent) await expect(banner).toBeVisible();
        else await expect(banner).toHaveCount(0);
        expect(errors).toEqual([]);
      });
    }
  });
});

test.describe('trust centre', () => {
  for (const [file, h1, headings] of TRUST_PAGES) {
    test(`duzevad/${file}: title, headings, top bar with the active link, contact block`, async ({ page }) => {
      const response = await page.goto('/duzevad/' + file);
      expect(response.status()).toBe(200);
      const facts = await pageFacts(page);
      expect([facts.lang, facts.charset, facts.viewport]).toEqual(['sk', 'UTF-8', 'width=device-width,initial-scale=1']);
      expect(facts.title).toBe(`${h1} – TARVEN rIzired`);
      expect(facts.h1).toEqual([h1]);
      expect(facts.headings).toEqual(headings);
      expect(facts.text).toContain(UPDATED);
      expect(facts.canonical).toEqual([`${CLOUD_BASE_URL}/duzevad/${file === 'index.html' ? '' : file}`]);
      expect(facts.scripts).toEqual([]);
      expect(facts.styles).toEqual(['duzevad.css']);

      const bar = page.locator('header.tc-bar');
      await expect(bar).toHaveCSS('position', 'sticky');
      await expect(bar).toContainText('TARVEN rIzired');
      await expect(bar).toContainText('Akreditačná pripravenosť');
      const links = bar.locator('nav a');
      await expect(links).toHaveText(TRUST_NAV.map(([label]) => label));
      expect(await links.evaluateAll(all => all.map(a => a.getAttribute('href')))).toEqual(TRUST_NAV.map(([, href]) => href));
      // Only the current page's link is marked; the retention page has no link of its own.
      const active = bar.locator('nav a.active');
      const current = TRUST_NAV.find(([, href]) => href === file);
      await expect(active).toHaveText(current ? [current[0]] : []);
      if (current) await expect(active).toHaveAttribute('aria-current', 'page');

      const footer = page.locator('footer.tc-footer');
      for (const value of [OPERATOR.NAME, OPERATOR.COMPANY_NUMBER, OPERATOR.ADDRESS, OPERATOR.EMAIL, OPERATOR.PHONE]) {
        await expect(footer).toContainText(value);
      }
      await expect(footer.getByRole('link', { name: 'Ochrana osobných údajov' })).toHaveAttribute('href', '../privacy.html');
      await expect(footer.getByRole('link', { name: 'Bezpečnosť TARVEN' })).toHaveAttribute('href', '../security.html');
      expect(facts.text).not.toContain('{{');
    });
  }

  test('the overview states that accreditation is not granted and lists the six steps', async ({ page }) => {
    await page.goto('/duzevad/');
    await expect(page.locator('.tc-notice')).toContainText('AKREDITÁCIA ZATIAĽ NIE JE UDELENÁ');
    await expect(page.locator('.tc-notice')).toContainText('nesmie označovať za certifikovaného digitálneho poštára');
    await expect(page.locator('.tc-steps strong')).toHaveText([
      'Žiadosť', 'Členstvo v OpenPeppol', 'Testovací PKI certifikát', 'Testovanie v Peppol a slovenskom testbede',
      'Zmluva a produkčný PKI certifikát', 'Produkčná prevádzka',
    ]);
    await page.getByRole('link', { name: 'Matica súladu' }).click();
    await expect(page).toHaveURL(`${LOCAL_ORIGIN}/duzevad/compliance.html`);
  });

  for (const start of ['/duzevad/', '/duzevad/index.html']) {
    test(`the button to the application on ${start} opens the application page`, async ({ page }) => {
      await page.goto(start);
      await page.getByRole('link', { name: 'Otvoriť aplikáciu TARVEN Dozuviv' }).click();
      await expect(page).toHaveURL(`${LOCAL_ORIGIN}/`);
      await appReady(page);
      await expect(page.locator('#landingPage')).toBeAttached();
    });
  }

  test('the figures of the readiness tables', async ({ page }) => {
    await page.goto('/duzevad/compliance.html');
    const matrix = await tableRows(page);
    expect(matrix).toHaveLength(12);
    expect(matrix[0][0]).toBe('Právna spôsobilosť');
    expect(matrix[11][0]).toBe('Bezpečnosť informácií');
    expect(matrix.find(row => row[0] === 'Uchovávanie záznamov')[3]).toContain('Konfigurovateľná retencia s minimom 183 dní; odporúčané 220 dní.');
    expect(matrix.find(row => row[0] === 'Audit')[3]).toContain('reťazením hashov');

    await page.goto('/duzevad/sla.html');
    await expect(page.locator('.tc-figure')).toHaveText(['99,9 %', 'do 5 minút', 'do 30 minút']);
    expect((await tableRows(page)).map(([priority, , response, updates]) => [priority.slice(0, 2), response, updates])).toEqual([
      ['P1', '30 minút', 'každých 60 minút'], ['P2', '2 hodiny', 'každé 4 hodiny'],
      ['P3', '1 pracovný deň', 'denne'], ['P4', '2 pracovné dni', 'podľa dohody'],
    ]);

    await page.goto('/duzevad/continuity.html');
    expect(await tableRows(page)).toEqual([
      ['Produkčná výmena e-faktúr', 'RTO (čas obnovy)', '4 hodiny'],
      ['Transakčné údaje', 'RPO (najväčšia strata údajov)', '15 minút'],
      ['Používateľský portál', 'RTO (čas obnovy)', '8 hodín'],
    ]);

    await page.goto('/duzevad/retention.html');
    expect((await tableRows(page)).map(row => row.slice(0, 2))).toEqual([
      ['Stavy a časové pečiatky správ Peppol', '220 dní'], ['Bezpečnostné auditné záznamy', '12 mesiacov'],
      ['Register incidentov', '5 rokov'], ['Účtovníctvo a zmluvy prevádzkovateľa', '10 rokov'],
    ]);

    await page.goto('/duzevad/status.html');
    expect(await tableRows(page)).toEqual([
      ['Portál a dokumentácia', 'Dostupné'], ['Lokálna predvalidácia BIS', 'Testuje sa'], ['Generátor SK TDD', 'V príprave'],
      ['Onboarding webhook', 'V príprave'], ['Prístupový bod Peppol AS4', 'Neakreditovaný'], ['Centrálny SMP', 'Bez prístupu'],
    ]);

    await page.goto('/duzevad/api.html');
    expect((await tableRows(page)).map(row => row[0])).toEqual([
      'GET /duzevad-api.php?action=status', 'POST /efaktura-api.php?action=prevalidate',
      'POST /fs-onboarding-webhook.php', 'GET /duzevad-api.php?action=onboarding',
    ]);

    await page.goto('/duzevad/incident.html');
    await expect(page.locator('.tc-steps strong')).toHaveText([
      'Detekcia a triedenie', 'Obmedzenie', 'Oznámenie', 'Náprava a obnova', 'Poincidentné vyhodnotenie',
    ]);
    await expect(page.locator('.tc-steps li').last()).toContainText('Do 10 pracovných dní');
  });
});

test('the not-found page points back to the application', async ({ page }) => {
  await page.goto('/404.html');
  const facts = await pageFacts(page);
  expect(facts.title).toBe('Stránka neexistuje – TARVEN Dozuviv');
  expect(facts.h1).toEqual(['Táto stránka neexistuje.']);
  expect([facts.scripts, facts.styles, facts.canonical]).toEqual([[], [], []]);
  await expect(page.locator('main .code')).toHaveText('404');
  await expect(page.getByRole('link', { name: 'Otvoriť TARVEN Dozuviv' })).toHaveAttribute('href', '/');
  // The shell itself answers a missing file with its own short text, not with this page.
  const missing = await page.request.get('/missing-page.html');
  expect(missing.status()).toBe(404);
  expect(await missing.text()).not.toContain('Táto stránka neexistuje.');
});

test('robots.txt and sitemap.xml, exactly', async ({ request }) => {
  const robots = await request.get('/robots.txt');
  expect(await robots.text()).toBe([
    'User-agent: *', 'Allow: /',
    'Disallow: /api.php', 'Disallow: /api-file.php', 'Disallow: /registry.php', 'Disallow: /mubo.php',
    'Disallow: /efaktura-api.php', 'Disallow: /install.php', 'Disallow: /accreditation/',
    `Sitemap: ${CLOUD_BASE_URL}/sitemap.xml`, '',
  ].join('\n'));

  const sitemap = await request.get('/sitemap.xml');
  const entries = [
    ['/', 'weekly', '1.0'], ['/privacy.html', 'monthly', '0.3'], ['/terms.html', 'monthly', '0.3'],
    ['/cookies.html', 'monthly', '0.3'], ['/security.html', 'monthly', '0.3'], ['/duzevad/', 'weekly', '0.8'],
    ['/duzevad/compliance.html', 'weekly', '0.6'], ['/duzevad/security.html', 'monthly', '0.5'],
    ['/duzevad/status.html', 'daily', '0.6'],
  ];
  expect(await sitemap.text()).toBe([
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
    ...entries.map(([address, frequency, priority]) =>
      `  <url><loc>${CLOUD_BASE_URL}${address}</loc><changefreq>${frequency}</changefreq><priority>${priority}</priority></url>`),
    '</urlset>', '',
  ].join('\n'));
});

test.describe('on a phone', () => {
  test.use({ viewport: { width: 390, height: 844 } });

  test('no public page is wider than the screen', async ({ page }) => {
    for (const path of ALL_PATHS) {
      await page.goto('/' + path);
      expect([path, await page.evaluate(() => document.documentElement.scrollWidth)]).toEqual([path, 390]);
    }
  });
});
