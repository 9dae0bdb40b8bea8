// Supplier settings, business profile, onboarding, invoice templates and picture uploads.
import { test, expect } from '../support/fixtures.mjs';
import { collectDialogs, openApp, scriptErrors, seedLocalStorage } from '../support/page.mjs';
import { openGuestApp, openTab, stored, SUPPLIER } from '../support/invoicing.mjs';

test.describe('loading and saving', () => {
  test('an empty record shows the defaults and the initial texts', async ({ page }) => {
    await openGuestApp(page);
    await openTab(page, 'settings');
    const values = await page.evaluate(() => ['businessType', 'vatMode', 'defaultVat', 'tplTitle', 'invoiceAccent', 'sname'].map(id => $(id).value));
    expect(values).toEqual(['sole', 'nonVat', '23', 'FAKTÚRA', '#4f46e5', '']);
    await expect(page.locator('input[name="invoiceTemplate"]:checked')).toHaveValue('modern');
    await expect(page.locator('#templateGallery .template-choice')).toHaveCount(9);
    await expect(page.locator('#templateGallery b')).toHaveText(['Klasická', 'Moderná', 'Minimal', 'Elegantná', 'Executive', 'Aurora', 'Studio', 'Corporate', 'Compact']);
    await expect(page.locator('#profilePill')).toHaveText('● Živnostník / SZČO · Neplatiteľ DPH');
  });

  test('a stored record fills the form, the check boxes and the template', async ({ page }) => {
    const record = { ...SUPPLIER, businessType: 'company', vatMode: 'vat', defaultVat: '5', sicdph: 'SK1020304050', scontact: 'Ján Novák',
      registryText: 'Zapísaný v ŽR', tplTitle: 'DOKLAD', tplNote: 'Ďakujeme', invoiceAccent: '#0f766e', invoiceTemplate: 'elegant',
      showLogo: true, showQr: true, apiKey: 'k-1', backupKeep: 12 };
    await openGuestApp(page, { settings: record });
    const ids = ['businessType', 'vatMode', 'defaultVat', 'sname', 'saddress', 'sicdph', 'scontact', 'registryText', 'tplTitle', 'tplNote', 'invoiceAccent', 'apiKey', 'supplierSearch'];
    expect(await page.evaluate(list => list.map(id => $(id).value), ids)).toEqual(
      ['company', 'vat', '5', SUPPLIER.sname, SUPPLIER.saddress, 'SK1020304050', 'Ján Novák', 'Zapísaný v ŽR', 'DOKLAD', 'Ďakujeme', '#0f766e', 'k-1', SUPPLIER.sname]);
    expect(await page.evaluate(() => ['showLogo', 'showSignature', 'showStamp', 'showQr'].map(id => $(id).checked))).toEqual([true, false, false, true]);
    await expect(page.locator('input[name="invoiceTemplate"]:checked')).toHaveValue('elegant');
    await expect(page.locator('#profilePill')).toHaveText('● Spoločnosť · Platiteľ DPH');
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--invoice-accent').trim())).toBe('#0f766e');
  });

  test('saving stores trimmed fields and fills empty contact and profile names with the supplier name', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await openGuestApp(page, { settings: { logo: 'data:image/png;base64,AAAA', efPostmanUrl: 'https://ef.example' } });
    await openTab(page, 'settings');
    for (const [id, value] of Object.entries(SUPPLIER)) await page.fill('#' + id, '  ' + value + '  ');
    await page.check('#showStamp');
    await page.fill('#tplNote', ' Vďaka za nákup ');
    await page.click('text=Uložiť profil a vzhľad');
    await expect(page.locator('.toast.success')).toHaveText('Profil a nastavenia boli uložené.');
    const record = await stored(page, 'fz8_settings');
    expect(record).toMatchObject({ ...SUPPLIER, scontact: SUPPLIER.sname, profileDisplayName: SUPPLIER.sname, tplNote: 'Vďaka za nákup',
      showStamp: true, showLogo: false, invoiceTemplate: 'modern', defaultVat: '23', profileReady: true,
      logo: 'data:image/png;base64,AAAA', efPostmanUrl: 'https://ef.example' });
    expect(dialogs).toEqual([]);
  });

  test('an incomplete supplier is stored all the same and the supplier message follows', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await openGuestApp(page);
    await openTab(page, 'settings');
    await page.fill('#sname', 'Len meno');
    await page.fill('#scontact', 'Kontakt');
    await page.click('text=Uložiť profil a vzhľad');
    await expect.poll(() => dialogs).toEqual(['Najprv v Nastaveniach vyplň: adresu, IČO, DIČ, IBAN, SWIFT, telefón, e-mail.']);
    await expect(page.locator('.toast.success')).toHaveCount(0);
    expect(await stored(page, 'fz8_settings')).toMatchObject({ sname: 'Len meno', scontact: 'Kontakt', profileDisplayName: 'Len meno' });
  });
});

test.describe('VAT mode', () => {
  test('switching to non-payer hides rates and IČ DPH and drops the VAT; switching back restores the row rates', async ({ page }) => {
    const errors = scriptErrors(page);
    await openGuestApp(page, { settings: { vatMode: 'vat' } });
    await page.locator('#items .item .desc').fill('Stôl');
    await page.locator('#items .item .price').fill('100');
    await page.locator('#items .item .vat').selectOption('19');
    await expect(page.locator('#total')).toHaveText(/119,00\sEUR/);
    await expect(page.locator('#items .item .vat')).toBeVisible();

    await openTab(page, 'settings');
    await expect(page.locator('#sicdph')).toBeVisible();
    await expect(page.locator('#defaultVat')).toBeVisible();
    await page.selectOption('#vatMode', 'nonVat');
    await expect(page.locator('#sicdph')).toBeHidden();
    await expect(page.locator('#defaultVat')).toBeHidden();
    await expect(page.locator('#profilePill')).toHaveText('● Živnostník / SZČO · Neplatiteľ DPH');
    expect(await stored(page, 'fz8_settings')).toMatchObject({ vatMode: 'nonVat', businessType: 'sole', defaultVat: '23' });

    await openTab(page, 'edit');
    await expect(page.locator('#items .item .vat')).toBeHidden();
    await expect(page.locator('#baseTotal')).toBeHidden();
    await expect(page.locator('#total')).toHaveText(/100,00\sEUR/);
    // A row added now is built for the current mode.
    await page.click('text=+ Pridať položku');
    await expect(page.locator('#items .item .vat').nth(1)).toBeHidden();

    await openTab(page, 'settings');
    await page.selectOption('#vatMode', 'vat');
    await openTab(page, 'edit');
    await expect(page.locator('#items .item .vat').first()).toBeVisible();
    await expect(page.locator('#items .item .vat').first()).toHaveValue('19');
    await expect(page.locator('#total')).toHaveText(/119,00\sEUR/);
    await expect(page.locator('#profilePill')).toHaveText('● Živnostník / SZČO · Platiteľ DPH');
    expect(errors).toEqual([]);
  });

  test('business labels of the header pill', async ({ page }) => {
    await openGuestApp(page);
    const labels = await page.evaluate(() => ['sole', 'company', 'freelance', 'other', undefined].map(businessLabel));
    expect(labels).toEqual(['Živnostník / SZČO', 'Spoločnosť', 'Slobodné povolanie', 'Podnikateľ / organizácia', 'Živnostník / SZČO']);
  });

  test('new rows take the default rate of the settings', async ({ page }) => {
    await openGuestApp(page, { settings: { vatMode: 'vat', defaultVat: '5' } });
    await expect(page.locator('#items .item .vat')).toHaveValue('5');
  });
});

test.describe('onboarding', () => {
  test('first entry shows the dialog; a VAT payer comes out with rates and the pill set', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    const dialog = page.locator('#onboarding');
    await expect(dialog).toBeVisible();
    await expect(dialog.locator('h2')).toHaveText('Vitaj v TARVEN FAKTÚRY');
    await expect(dialog.locator('#onboardBusiness')).toHaveValue('sole');
    await expect(dialog.locator('input[name="onboardVat"]:checked')).toHaveValue('nonVat');
    await expect(dialog.locator('.modal-close')).toHaveCount(0);
    await dialog.getByText('Som platiteľ DPH', { exact: true }).click();
    await dialog.locator('text=Pokračovať do aplikácie').click();
    await expect(dialog).toBeHidden();
    await expect(page.locator('#items .item .vat')).toBeVisible();
    await expect(page.locator('#profilePill')).toHaveText('● Živnostník / SZČO · Platiteľ DPH');
    expect(await stored(page, 'fz8_settings')).toEqual({ businessType: 'sole', vatMode: 'vat', defaultVat: '23', profileReady: true });
    expect(await page.evaluate(() => [$('businessType').value, $('vatMode').value, $('defaultVat').value])).toEqual(['sole', 'vat', '23']);

    await openApp(page);
    await expect(page.locator('#appShell')).toBeVisible();
    await expect(page.locator('#onboarding')).toBeHidden();
  });

  test('a non-payer company keeps the other settings and hides the rates', async ({ page }) => {
    await openGuestApp(page, { settings: { profileReady: false, sname: 'Firma', vatMode: 'vat' } });
    await expect(page.locator('#onboarding')).toBeVisible();
    await page.selectOption('#onboardBusiness', 'company');
    await page.click('text=Pokračovať do aplikácie');
    await expect(page.locator('#items .item .vat')).toBeHidden();
    await expect(page.locator('#profilePill')).toHaveText('● Spoločnosť · Neplatiteľ DPH');
    expect(await stored(page, 'fz8_settings')).toEqual({ sname: 'Firma', businessType: 'company', vatMode: 'nonVat', defaultVat: '23', profileReady: true });
  });
});

test.describe('templates', () => {
  test('a template chosen in the gallery is stored at once and shown chosen after a reload', async ({ page }) => {
    await openGuestApp(page, { settings: { invoiceAccent: '#be123c' } });
    await openTab(page, 'settings');
    await page.fill('#sname', 'Neuložené meno');
    await page.locator('.template-choice', { hasText: 'Studio' }).click();
    expect(await stored(page, 'fz8_settings')).toEqual({ profileReady: true, invoiceAccent: '#be123c', invoiceTemplate: 'studio' });
    await openApp(page);
    await openTab(page, 'settings');
    await expect(page.locator('input[name="invoiceTemplate"]:checked')).toHaveValue('studio');
    await expect(page.locator('#sname')).toHaveValue('');
  });

  test('the template and accent are given to the paper', async ({ page }) => {
    await openGuestApp(page, { settings: { invoiceTemplate: 'corporate', invoiceAccent: '#0f766e' } });
    const applied = await page.evaluate(() => {
      const paper = $('paper');
      paper.className = 'paper template-modern extra';
      applyInvoiceTemplate();
      const first = [paper.className, document.documentElement.style.getPropertyValue('--invoice-accent')];
      saveStore('fz8_settings', { profileReady: true });
      applyInvoiceTemplate();
      return [first, [paper.className, document.documentElement.style.getPropertyValue('--invoice-accent')]];
    });
    expect(applied).toEqual([['paper template-corporate', '#0f766e'], ['paper template-modern', '#4f46e5']]);
  });

  test('the accent colour takes effect only with the save button', async ({ page }) => {
    await openGuestApp(page, { settings: SUPPLIER });
    await openTab(page, 'settings');
    await page.locator('#invoiceAccent').fill('#15803d');
    expect((await stored(page, 'fz8_settings')).invoiceAccent).toBeUndefined();
    await page.click('text=Uložiť profil a vzhľad');
    expect((await stored(page, 'fz8_settings')).invoiceAccent).toBe('#15803d');
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--invoice-accent'))).toBe('#15803d');
  });
});

test.describe('picture uploads', () => {
  // Draws a picture in the page and returns its encoded bytes; noise makes it hard to compress.
  async function picture(page, { width, height, type, noise = false }) {
    const base64 = await page.evaluate(({ width, height, type, noise }) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      if (noise) {
        const pixels = context.createImageData(width, height);
        for (let i = 0; i < pixels.data.length; i++) pixels.data[i] = Math.floor(Math.random() * 256);
        context.putImageData(pixels, 0, 0);
      } else {
        context.fillStyle = '#4f46e5';
        context.fillRect(0, 0, width, height);
        context.fillStyle = '#fff';
        context.fillRect(width / 4, height / 4, width / 2, height / 2);
      }
      return canvas.toDataURL(type).split(',')[1];
    }, { width, height, type, noise });
    return Buffer.from(base64, 'base64');
  }

  // The stored picture's format and size.
  function storedPicture(page, key) {
    return page.evaluate(async name => {
      const data = settings()[name];
      if (!data) return null;
      const image = new Image();
      image.src = data;
      await image.decode();
      return { type: data.slice(5, data.indexOf(';')), width: image.naturalWidth, height: image.naturalHeight, length: data.length };
    }, key);
  }

  const tile = (page, name) => page.locator('.upload-tile', { hasText: name }).locator('input[type=file]');

  test('a large PNG logo shrinks to 700 px and stays PNG; a small JPG signature keeps its size as WebP', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await openGuestApp(page, { settings: SUPPLIER });
    await openTab(page, 'settings');
    await tile(page, 'Logo').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: await picture(page, { width: 3000, height: 1500, type: 'image/png' }) });
    await expect.poll(() => dialogs.length).toBe(1);
    expect(await storedPicture(page, 'logo')).toMatchObject({ type: 'image/png', width: 700, height: 350 });
    await tile(page, 'Podpis').setInputFiles({ name: 'podpis.jpg', mimeType: 'image/jpeg', buffer: await picture(page, { width: 500, height: 400, type: 'image/jpeg' }) });
    await expect.poll(() => dialogs.length).toBe(2);
    expect(await storedPicture(page, 'signature')).toMatchObject({ type: 'image/webp', width: 500, height: 400 });
    expect(dialogs).toEqual(['Obrázok bol zmenšený a uložený.', 'Obrázok bol zmenšený a uložený.']);
    await expect(page.locator('#logoPreview')).toBeVisible();
    // Stored at once, the rest of the form untouched.
    const record = await stored(page, 'fz8_settings');
    expect(record).toMatchObject(SUPPLIER);
    expect(record).not.toHaveProperty('showLogo');
  });

  const reencodings = [
    {
      name: 'a tall stamp is limited on its height to 1000 px',
      tileName: 'Pečiatka', key: 'stamp', file: 'peciatka.png', source: { width: 1201, height: 2400 },
      expected: { type: 'image/webp', width: 500, height: 1000 },
    },
    {
      name: 'a logo too large as PNG is encoded again as WebP',
      tileName: 'Logo', key: 'logo', file: 'sum.png', source: { width: 700, height: 700, noise: true },
      expected: { type: 'image/webp', width: 700, height: 700 }, timeout: 20_000,
    },
  ];
  for (const { name, tileName, key, file, source, expected, timeout } of reencodings) {
    test(name, async ({ page }) => {
      collectDialogs(page);
      await openGuestApp(page);
      await openTab(page, 'settings');
      await tile(page, tileName).setInputFiles({ name: file, mimeType: 'image/png', buffer: await picture(page, { ...source, type: 'image/png' }) });
      await expect.poll(() => storedPicture(page, key), { timeout }).toMatchObject(expected);
    });
  }

  const refusals = [
    { name: 'a file that is not an image', file: { name: 'faktura.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') }, message: 'Vyberte obrázok vo formáte PNG, JPG alebo WEBP.' },
    { name: 'an image over 12 MB', file: { name: 'velky.png', mimeType: 'image/png', size: 12 * 1024 * 1024 + 1 }, message: 'Obrázok je príliš veľký. Maximum je 12 MB.' },
    { name: 'an image that cannot be decoded', file: { name: 'pokazeny.png', mimeType: 'image/png', buffer: Buffer.from('not really a picture') }, message: 'Obrázok sa nepodarilo načítať.' },
  ];
  for (const { name, file, message } of refusals) {
    test(`${name} is refused and nothing is stored`, async ({ page }) => {
      const dialogs = collectDialogs(page);
      await openGuestApp(page, { settings: { logo: 'data:image/png;base64,OLD' } });
      await openTab(page, 'settings');
      if (file.size) {
        // Made in the page: a file this large is slow to hand over from the test.
        await tile(page, 'Logo').evaluate((input, { name, mimeType, size }) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([new Uint8Array(size)], name, { type: mimeType }));
          input.files = transfer.files;
          input.dispatchEvent(new Event('change'));
        }, file);
      } else {
        await tile(page, 'Logo').setInputFiles(file);
      }
      await expect.poll(() => dialogs).toEqual([message]);
      expect((await stored(page, 'fz8_settings')).logo).toBe('data:image/png;base64,OLD');
    });
  }
});
