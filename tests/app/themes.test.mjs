// Custom colour themes: validation, the designer against the stand-in cloud, choosing and removing.
import { test, expect } from '../support/fixtures.mjs';
import { collectDialogs, reloadApp, scriptErrors } from '../support/page.mjs';
import { openGuestApp, openTab, stored, SUPPLIER } from '../support/invoicing.mjs';

const THEME_PATH = '/vevorad/invoice-template-api.php';

function theme(id, fields = {}) {
  return {
    id, name: 'Motív ' + id, layout: 'elegant', accent: '#0f766e', secondary: '#111827', headingStyle: 'uppercase',
    tableStyle: 'solid', density: 'compact', borderRadius: 4, showHeaderBand: true, description: 'Popis ' + id,
    createdAt: '2025-06-01T08:00:00.000Z', ...fields,
  };
}

// The paper's look as the tests compare it: classes, the three style values and the theme mark.
function paperLook(page) {
  return page.evaluate(() => {
    const paper = $('paper');
    return {
      classes: paper.className,
      accent: paper.style.getPropertyValue('--invoice-accent'),
      customAccent: paper.style.getPropertyValue('--custom-accent'),
      secondary: paper.style.getPropertyValue('--custom-secondary'),
      mark: paper.getAttribute('data-custom-template'),
    };
  });
}

async function openThemes(page, settings = {}) {
  await openGuestApp(page, { settings: { ...SUPPLIER, invoiceAccent: '#be123c', ...settings } });
  await page.waitForFunction(() => document.getElementById('muboTemplateDesigner'));
  await openTab(page, 'settings');
}

const NO_THEME = { accent: '', customAccent: '', secondary: '', mark: null };

test.describe('validating a theme', () => {
  const cases = [
    ['an empty answer takes every default', {},
      { name: 'Moja šablóna', layout: 'modern', accent: '#4f46e5', secondary: '#182033', headingStyle: 'clean', tableStyle: 'lines',
        density: 'comfortable', borderRadius: 0, showHeaderBand: false, description: 'Vlastný motív vytvorený cez MUBO.' }],
    ['colour names, an unknown layout and radius 40', { accent: 'red', secondary: '#12345', layout: 'poster', borderRadius: 40 },
      { accent: '#4f46e5', secondary: '#182033', layout: 'modern', borderRadius: 16 }],
    ['upper-case colours stay, radius NaN is 0, a negative radius is 0', { accent: '#ABCDEF', borderRadius: 'oblé' },
      { accent: '#ABCDEF', borderRadius: 0 }],
    ['texts are trimmed and cut', { name: '  ' + 'N'.repeat(70) + '  ', description: 'D'.repeat(200) },
      { name: 'N'.repeat(50), description: 'D'.repeat(180) }],
    ['unknown styles fall back, a truthy band is on', { headingStyle: 'script', tableStyle: 'zebra', density: 'tight', showHeaderBand: 'yes' },
      { headingStyle: 'clean', tableStyle: 'lines', density: 'comfortable', showHeaderBand: true }],
    ['the answer cannot choose the id or the time', { id: 'forced', createdAt: '1999-01-01', borderRadius: -3, layout: 'compact' },
      { borderRadius: 0, layout: 'compact' }],
  ];

  test('cleanTheme makes every field allowed', async ({ page }) => {
    await openThemes(page);
    for (const [name, input, expected] of cases) {
      const cleaned = await page.evaluate(source => cleanTheme(source), input);
      expect(cleaned, name).toMatchObject(expected);
      expect(cleaned.id, name).not.toBe('forced');
      expect(cleaned.id, name).toMatch(/^[0-9a-f-]{36}$/);
      expect(cleaned.createdAt, name).toBe('2025-06-15T10:00:00.000Z');
    }
  });
});

test.describe('creating a theme', () => {
  test('a short description is refused without a request', async ({ page, cloud }) => {
    await openThemes(page);
    await page.fill('#muboTemplatePrompt', '  modrá  ');
    await page.click('#muboTemplateCreate');
    await expect(page.locator('#muboTemplateStatus')).toHaveText('Opíšte šablónu trochu podrobnejšie.');
    expect(await cloud.requests(THEME_PATH)).toHaveLength(0);
  });

  test('the answer is validated, stored first, chosen and applied', async ({ page, cloud }) => {
    const errors = scriptErrors(page);
    await openThemes(page, { customInvoiceTemplates: [theme('old')] });
    await expect(page.locator('#muboTemplateList .mubo-theme')).toHaveCount(1);
    await cloud.queue({ path: THEME_PATH, body: { template: {
      id: 'forced', name: 'Tmavomodrá elegancia', layout: 'elegant', accent: '#1E3A8A', secondary: 'navy',
      headingStyle: 'bold', tableStyle: 'soft', density: 'airy', showHeaderBand: 1,
    } } });
    await page.fill('#muboTemplatePrompt', 'elegantná tmavomodrá faktúra, výrazný nadpis');
    await page.click('#muboTemplateCreate');
    await expect(page.locator('#muboTemplateStatus')).toHaveText('Hotovo: Tmavomodrá elegancia. Skontrolujte náhľad faktúry.');
    await expect(page.locator('.toast', { hasText: 'MUBO vytvorila nový motív šablóny.' })).toBeVisible();
    await expect(page.locator('#muboTemplatePrompt')).toHaveValue('');
    await expect(page.locator('#muboTemplateCreate')).toBeEnabled();

    const [request] = await cloud.requests(THEME_PATH);
    expect(JSON.parse(request.body)).toEqual({ message: 'elegantná tmavomodrá faktúra, výrazný nadpis' });
    const record = await stored(page, 'fz8_settings');
    const [created, old] = record.customInvoiceTemplates;
    expect(old.id).toBe('old');
    expect(created).toMatchObject({ layout: 'elegant', accent: '#1E3A8A', secondary: '#182033', headingStyle: 'bold', showHeaderBand: true });
    expect(created.id).not.toBe('forced');
    expect(record.invoiceTemplate).toBe('custom:' + created.id);
    expect(await paperLook(page)).toEqual({
      classes: 'paper template-elegant template-custom custom-heading-bold custom-table-soft custom-density-airy custom-header-band',
      accent: '#1E3A8A', customAccent: '#1E3A8A', secondary: '#182033', mark: created.id,
    });
    await expect(page.locator('#muboTemplateList input:checked')).toHaveValue('custom:' + created.id);
    await expect(page.locator('#templateGallery input:checked')).toHaveCount(0);
    expect(errors).toEqual([]);
  });

  test('a 21st theme drops the oldest and becomes the choice', async ({ page }) => {
    const twenty = Array.from({ length: 20 }, (_, index) => theme('t' + index));
    await openThemes(page, { customInvoiceTemplates: twenty, invoiceTemplate: 'custom:t3' });
    await page.fill('#muboTemplatePrompt', 'zelená minimalistická faktúra');
    await page.click('#muboTemplateCreate');
    await expect(page.locator('#muboTemplateStatus')).toHaveText(/^Hotovo/);
    const record = await stored(page, 'fz8_settings');
    expect(record.customInvoiceTemplates).toHaveLength(20);
    expect(record.customInvoiceTemplates.map(item => item.id)).not.toContain('t19');
    expect(record.customInvoiceTemplates[1].id).toBe('t0');
    expect(record.invoiceTemplate).toBe('custom:' + record.customInvoiceTemplates[0].id);
  });

  const failures = [
    ['a refusal with its message', { status: 503, body: { error: 'MUBO je preťažená.' } }, 'MUBO je preťažená.'],
    ['a success without a theme', { status: 200, body: { ok: true } }, 'Návrh sa nepodarilo vytvoriť.'],
    ['an answer that is not JSON', { status: 200, body: '<html>Údržba</html>', headers: { 'Content-Type': 'text/html' } }, 'Návrh sa nepodarilo vytvoriť.'],
    ['the cloud away, in the shell\'s words', { status: 200, bodyBytes: 5000, cutAfter: 10 }, 'TARVEN Cloud nie je dostupný. Offline údaje zostali uložené v zariadení.'],
    ['no answer at all', null, 'MUBO momentálne nie je dostupná.'],
  ];
  for (const [name, answer, message] of failures) {
    test(`${name} leaves the themes unchanged`, async ({ page, cloud }) => {
      await openThemes(page, { customInvoiceTemplates: [theme('old')], invoiceTemplate: 'classic' });
      if (answer) await cloud.queue({ path: THEME_PATH, ...answer });
      else await page.route('**/invoice-template-api.php', route => route.abort());
      await page.fill('#muboTemplatePrompt', 'tmavomodrá faktúra pre stolára');
      await page.click('#muboTemplateCreate');
      await expect(page.locator('#muboTemplateStatus')).toHaveText(message);
      await expect(page.locator('#muboTemplateCreate')).toBeEnabled();
      const record = await stored(page, 'fz8_settings');
      expect(record.customInvoiceTemplates.map(item => item.id)).toEqual(['old']);
      expect(record.invoiceTemplate).toBe('classic');
      expect(await paperLook(page)).toEqual({ classes: 'paper template-classic', ...NO_THEME });
    });
  }
});

test.describe('choosing and removing', () => {
  test('a stored choice is applied at start and survives a reload', async ({ page }) => {
    await openThemes(page, { customInvoiceTemplates: [theme('a'), theme('b', { showHeaderBand: false, density: 'airy' })], invoiceTemplate: 'custom:b' });
    await expect.poll(() => paperLook(page)).toMatchObject({ mark: 'b', classes: 'paper template-elegant template-custom custom-heading-uppercase custom-table-solid custom-density-airy' });
    await page.locator('.mubo-theme', { hasText: 'Motív a' }).click();
    await expect(page.locator('.toast', { hasText: 'Vlastná šablóna bola vybraná.' })).toBeVisible();
    expect((await stored(page, 'fz8_settings')).invoiceTemplate).toBe('custom:a');
    await reloadApp(page);
    await expect.poll(() => paperLook(page)).toMatchObject({ mark: 'a', accent: '#0f766e' });
  });

  test('choosing "Klasická" after a theme leaves no theme colour on the paper', async ({ page }) => {
    await openThemes(page, { customInvoiceTemplates: [theme('a')], invoiceTemplate: 'custom:a' });
    await expect.poll(() => paperLook(page)).toMatchObject({ mark: 'a' });
    await page.locator('.template-choice', { hasText: 'Klasická' }).click();
    expect(await paperLook(page)).toEqual({ classes: 'paper template-classic', ...NO_THEME });
    await expect(page.locator('input[name="invoiceTemplate"]:checked')).toHaveCount(1);
    await expect(page.locator('input[name="invoiceTemplate"]:checked')).toHaveValue('classic');
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--invoice-accent'))).toBe('#be123c');
  });

  test('removing the chosen theme returns to "Moderná" in the same write; removing another keeps the choice', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await openThemes(page, { customInvoiceTemplates: [theme('a'), theme('b'), theme('c')], invoiceTemplate: 'custom:b' });
    await page.locator('.mubo-theme', { hasText: 'Motív c' }).getByTitle('Odstrániť šablónu').click();
    let record = await stored(page, 'fz8_settings');
    expect([record.customInvoiceTemplates.map(item => item.id), record.invoiceTemplate]).toEqual([['a', 'b'], 'custom:b']);
    expect(await paperLook(page)).toMatchObject({ mark: 'b' });

    await page.locator('.mubo-theme', { hasText: 'Motív b' }).getByTitle('Odstrániť šablónu').click();
    record = await stored(page, 'fz8_settings');
    expect([record.customInvoiceTemplates.map(item => item.id), record.invoiceTemplate]).toEqual([['a'], 'modern']);
    expect(await paperLook(page)).toEqual({ classes: 'paper template-modern', ...NO_THEME });
    await expect(page.locator('#templateGallery input:checked')).toHaveValue('modern');
    expect(dialogs).toEqual(['Odstrániť túto vlastnú šablónu?', 'Odstrániť túto vlastnú šablónu?']);
  });

  test('a declined removal keeps the theme', async ({ page }) => {
    collectDialogs(page, { accept: false });
    await openThemes(page, { customInvoiceTemplates: [theme('a')], invoiceTemplate: 'custom:a' });
    await page.getByTitle('Odstrániť šablónu').click();
    expect((await stored(page, 'fz8_settings')).customInvoiceTemplates.map(item => item.id)).toEqual(['a']);
  });

  test('stored themes are shown as text with safe colours; a choice of a missing theme counts as none', async ({ page }) => {
    const errors = scriptErrors(page);
    const hostile = theme('x"><img src=x onerror="window.hacked=1">', {
      name: '<img src=x onerror="window.hacked=1">', description: '<b>tučné</b>', accent: 'red;background:url(javascript:1)',
    });
    await openThemes(page, { customInvoiceTemplates: [hostile], invoiceTemplate: 'custom:gone' });
    await expect(page.locator('.mubo-theme b')).toHaveText('<img src=x onerror="window.hacked=1">');
    await expect(page.locator('.mubo-theme small')).toHaveText('<b>tučné</b>');
    expect(await page.locator('.mubo-theme-swatch i').first().getAttribute('style')).toBe('background:linear-gradient(90deg,#4f46e5,#111827)');
    expect(await page.evaluate(() => [window.hacked, selectedTheme()])).toEqual([undefined, null]);
    expect(await paperLook(page)).toEqual({ classes: 'paper template-modern', ...NO_THEME });
    expect(errors).toEqual([]);
  });

  test('with no themes the list invites to describe one', async ({ page }) => {
    await openThemes(page);
    await expect(page.locator('#muboTemplateList')).toHaveText('Zatiaľ nemáte vlastnú šablónu. Opíšte ju MUBO vyššie.');
  });
});
