// Cookie consent: the banner, the settings dialog, the stored choice and dormant resources.
import { test, expect, consentCookie, CONSENT_COOKIE } from '../support/fixtures.mjs';
import { openApp, scriptErrors } from '../support/page.mjs';

test.use({ cookieChoice: null });

const DAY_MS = 24 * 60 * 60 * 1000;
const NOW = Date.parse('2026-09-01T10:00:00Z');
const ALL = { necessary: true, preferences: true, analytics: true, marketing: true };
const NONE = { necessary: true, preferences: false, analytics: false, marketing: false };

// A page of the local origin with dormant resources of two categories.
const FIXTURE_PAGE = `<!doctype html><html lang="sk"><head><meta charset="utf-8">
<link rel="stylesheet" href="cookie-consent.css"><script src="cookie-consent.js" defer></script></head><body>
<script type="text/plain" data-cookie-category="analytics" data-measure="1">window.analyticsRuns = (window.analyticsRuns || 0) + 1;</script>
<img id="pixel" data-cookie-src="icon-192.png" data-cookie-category="marketing" alt="">
<button type="button" data-open-cookie-settings>Správa cookies</button>
</body></html>`;

async function openFixture(page) {
  await page.route('**/consent-fixture.html', route => route.fulfill({ contentType: 'text/html; charset=utf-8', body: FIXTURE_PAGE }));
  await page.goto('/consent-fixture.html');
  await page.waitForFunction(() => window.TarvenCookies);
}

async function storedChoice(context) {
  const cookie = (await context.cookies()).find(item => item.name === CONSENT_COOKIE);
  return cookie && { ...cookie, record: JSON.parse(decodeURIComponent(cookie.value)) };
}

const rootMarks = page => page.evaluate(() => ['preferences', 'analytics', 'marketing']
  .map(name => document.documentElement.getAttribute('data-cookie-' + name)));

test('a first visit shows the banner; "Prijať všetko" stores every category over plain HTTP without Secure', async ({ page, context }) => {
  const errors = scriptErrors(page);
  await page.clock.setFixedTime(NOW);
  await openApp(page);
  const banner = page.getByRole('dialog', { name: 'Nastavenie cookies' });
  await expect(banner).toBeVisible();
  await expect(banner.locator('h2')).toHaveText('Vaše súkromie v TARVENe');
  await expect(banner.getByRole('link', { name: 'Viac informácií' })).toHaveAttribute('href', 'cookies.html');
  await expect(banner.getByRole('button')).toHaveText(['Odmietnuť voliteľné', 'Nastaviť', 'Prijať všetko']);
  await page.evaluate(() => window.addEventListener('tarven:consent', event => { window.consentDetail = event.detail; }));

  await banner.getByRole('button', { name: 'Prijať všetko' }).click();
  await expect(banner).toBeHidden();
  const cookie = await storedChoice(context);
  expect(cookie.record).toEqual({ version: '2026-07-31-v1', savedAt: new Date(NOW).toISOString(), choices: ALL });
  expect(cookie).toMatchObject({ path: '/', sameSite: 'Lax', secure: false });
  expect(cookie.expires * 1000 - NOW).toBeGreaterThan(179 * DAY_MS);
  expect(await rootMarks(page)).toEqual(['1', '1', '1']);
  expect(await page.evaluate(() => window.consentDetail)).toEqual(ALL);
  expect(errors).toEqual([]);
});

test('"Odmietnuť voliteľné" keeps the defaults; has and get answer from the choice', async ({ page, context }) => {
  await openApp(page);
  expect(await page.evaluate(() => [TarvenCookies.has('necessary'), TarvenCookies.has('analytics')])).toEqual([true, false]);
  await page.getByRole('dialog', { name: 'Nastavenie cookies' }).getByRole('button', { name: 'Odmietnuť voliteľné' }).click();
  expect((await storedChoice(context)).record.choices).toEqual(NONE);
  expect(await page.evaluate(() => [TarvenCookies.has('necessary'), TarvenCookies.has('analytics'), TarvenCookies.get()]))
    .toEqual([true, false, NONE]);
  expect(await rootMarks(page)).toEqual(['0', '0', '0']);
});

test.describe('a stored choice', () => {
  const cases = [
    ['saved 180 days less a minute ago is valid', { savedAt: NOW - 180 * DAY_MS + 60_000 }, true],
    ['saved 180 days and a second ago asks again', { savedAt: NOW - 180 * DAY_MS - 1000 }, false],
    ['saved under another version asks again', { savedAt: NOW - DAY_MS, version: '2025-01-01-v1' }, false],
    ['with necessary false is read with necessary true', { savedAt: NOW - DAY_MS, choices: { ...NONE, necessary: false, analytics: true } }, true],
  ];
  for (const [name, { savedAt, version, choices = NONE }, valid] of cases) {
    test(name, async ({ page, context }) => {
      await context.addCookies([consentCookie(choices, new Date(savedAt).toISOString(), version)]);
      await page.clock.setFixedTime(NOW);
      await openApp(page);
      await expect(page.getByRole('dialog', { name: 'Nastavenie cookies' })).toHaveCount(valid ? 0 : 1);
      const expected = valid ? { ...choices, necessary: true } : NONE;
      expect(await page.evaluate(() => TarvenCookies.get())).toEqual(expected);
      expect(await page.evaluate(() => TarvenCookies.has('necessary'))).toBe(true);
    });
  }

  test('an unreadable cookie counts as no choice', async ({ page, context }) => {
    const errors = scriptErrors(page);
    await context.addCookies([{ ...consentCookie(NONE), value: '%E0%A4%A' }]);
    await openApp(page);
    await expect(page.getByRole('dialog', { name: 'Nastavenie cookies' })).toBeVisible();
    expect(errors).toEqual([]);
  });

  test('reset deletes the cookie and shows the banner at once', async ({ page, context }) => {
    await context.addCookies([consentCookie(ALL)]);
    await openApp(page);
    await page.evaluate(() => TarvenCookies.reset());
    await expect(page.getByRole('dialog', { name: 'Nastavenie cookies' })).toBeVisible();
    expect(await storedChoice(context)).toBeUndefined();
    expect(await page.evaluate(() => TarvenCookies.has('analytics'))).toBe(false);
  });
});

test.describe('dormant resources', () => {
  test('an analytics script runs once after "Prijať všetko" and not again after another save', async ({ page }) => {
    await openFixture(page);
    expect(await page.evaluate(() => [window.analyticsRuns, document.getElementById('pixel').getAttribute('src')])).toEqual([undefined, null]);
    await page.getByRole('button', { name: 'Prijať všetko' }).click();
    expect(await page.evaluate(() => window.analyticsRuns)).toBe(1);
    await expect(page.locator('#pixel')).toHaveAttribute('src', 'icon-192.png');
    const activated = page.locator('script[data-measure="1"]:not([type])');
    await expect(activated).toHaveCount(1);
    expect(await activated.evaluate(script => script.hasAttribute('data-cookie-category'))).toBe(false);

    await page.getByRole('button', { name: 'Správa cookies' }).click();
    await page.getByRole('button', { name: 'Uložiť výber' }).click();
    expect(await page.evaluate(() => window.analyticsRuns)).toBe(1);
  });

  test('a refused category stays dormant', async ({ page }) => {
    await openFixture(page);
    await page.getByRole('button', { name: 'Odmietnuť voliteľné' }).click();
    expect(await page.evaluate(() => [window.analyticsRuns, document.getElementById('pixel').getAttribute('src')])).toEqual([undefined, null]);
  });
});

test.describe('the settings dialog', () => {
  test('opens from "Správa cookies" with the current choice and saves the switches', async ({ page, context }) => {
    await context.addCookies([consentCookie({ ...NONE, analytics: true })]);
    await openFixture(page);
    await page.getByRole('button', { name: 'Správa cookies' }).click();
    const dialog = page.getByRole('dialog', { name: 'Nastavenie súkromia' });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByRole('button', { name: 'Zavrieť' })).toBeFocused();
    await expect(dialog.locator('.cookie-row b')).toHaveText(['Nevyhnutné', 'Preferenčné', 'Analytické', 'Marketingové']);
    await expect(dialog.locator('.cookie-badge')).toHaveText('Vždy aktívne');
    expect(await dialog.getByRole('checkbox').evaluateAll(inputs => inputs.map(input => input.checked))).toEqual([false, true, false]);
    await dialog.getByRole('checkbox', { name: 'Marketingové' }).check({ force: true });
    await dialog.getByRole('button', { name: 'Uložiť výber' }).click();
    await expect(dialog).toBeHidden();
    expect((await storedChoice(context)).record.choices).toEqual({ ...NONE, analytics: true, marketing: true });
  });

  test('without a choice only a choice or the close button leaves it; with one Escape and the backdrop do too', async ({ page }) => {
    await openFixture(page);
    await page.getByRole('button', { name: 'Nastaviť' }).click();
    const dialog = page.getByRole('dialog', { name: 'Nastavenie súkromia' });
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Zavrieť' }).click();
    await expect(dialog).toBeHidden();
    await expect(page.getByRole('dialog', { name: 'Nastavenie cookies' })).toBeVisible();

    await page.getByRole('button', { name: 'Odmietnuť voliteľné' }).click();
    await page.getByRole('button', { name: 'Správa cookies' }).click();
    await expect(dialog).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    await page.getByRole('button', { name: 'Správa cookies' }).click();
    await page.mouse.click(5, 5);
    await expect(dialog).toBeHidden();
  });
});
