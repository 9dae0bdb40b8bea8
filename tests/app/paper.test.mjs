// The paper: blocks and texts, number and date forms, escaping, the payment QR request,
// the preview with its print rules, printing through the host bridge, and the e-mail link.
import { test, expect } from '../support/fixtures.mjs';
import { collectDialogs } from '../support/page.mjs';
import { NBSP, SUPPLIER, invoiceRecord, openGuestApp, openTab, textsOf } from '../support/invoicing.mjs';

// The supplier with every key the paper prints.
const PROFILE = { ...SUPPLIER, sicdph: 'SK1020304050', scontact: 'Ján Novák', registryText: 'Zapísaný v ŽR OÚ Bratislava\nč. 110-123456' };

const GENERATOR = 'https://paybysquare.tarven.sk/generate/pay**';
const QR_SETTINGS = { ...PROFILE, showQr: true, apiKey: 'key/with space&more' };
// A 1×1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

// Builds the record's paper into the preview's paper element and shows it.
async function renderPaper(page, record) {
  await page.evaluate(async doc => {
    $('paper').innerHTML = await paperHtml(doc);
    $('previewSec').hidden = false;
  }, record);
  return page.locator('#paper');
}

// Answers the QR generator and records every request it receives.
async function routeGenerator(page, answer = { status: 200, contentType: 'image/png', body: PNG }) {
  const requests = [];
  await page.route(GENERATOR, route => {
    requests.push(route.request().url());
    if (answer === 'abort') return route.abort();
    return route.fulfill({ ...answer, headers: { 'access-control-allow-origin': '*' } });
  });
  return requests;
}

// Catches the mailto: navigation of the page and returns the link it would open.
async function catchMailLink(page) {
  await page.evaluate(() => {
    window.caughtMailLinks = [];
    document.addEventListener('click', event => {
      const link = event.target.closest('a[href^="mailto:"]');
      if (!link) return;
      event.preventDefault();
      window.caughtMailLinks.push(link.href);
    }, true);
  });
  return () => page.evaluate(() => window.caughtMailLinks);
}

const VAT_ITEM = [{ desc: 'Konzultácia', qty: 2, unit: 'hod', price: 10, vat: 23 }];

test.describe('blocks of the paper', () => {
  test('a VAT and a non-VAT document side by side', async ({ page }) => {
    await openGuestApp(page, { settings: { ...PROFILE, vatMode: 'vat' } });
    const cases = [
      {
        record: invoiceRecord({ vatMode: 'vat', items: VAT_ITEM, base: 20, vatTotal: 4.6, total: 24.6 }),
        head: ['Č.', 'NÁZOV', 'MNOŽSTVO', 'JEDN. CENA', 'DPH', 'SPOLU'],
        row: ['1.', 'Konzultácia', '2,00 hod', '10,00', '23%', '24,60'],
        summary: ['Základ dane', `20,00${NBSP}EUR`, 'DPH', `4,60${NBSP}EUR`],
        total: `24,60${NBSP}EUR`,
        vatLine: 'IČ DPH: SK1020304050',
      },
      {
        record: invoiceRecord({ vatMode: 'nonVat', items: [{ ...VAT_ITEM[0], vat: 0 }], base: 20, vatTotal: 0, total: 20 }),
        head: ['Č.', 'NÁZOV', 'MNOŽSTVO', 'JEDN. CENA', 'SPOLU'],
        row: ['1.', 'Konzultácia', '2,00 hod', '10,00', '20,00'],
        summary: null,
        total: `20,00${NBSP}EUR`,
        vatLine: 'Nie je platiteľ DPH.',
      },
    ];
    for (const { record, head, row, summary, total, vatLine } of cases) {
      const paper = await renderPaper(page, record);
      await expect(paper.locator('.paper-items th')).toHaveText(head);
      await expect(paper.locator('.paper-items tbody td')).toHaveText(row);
      if (summary) expect(await textsOf(paper.locator('.summary .sumrow > *'))).toEqual(summary);
      else await expect(paper.locator('.summary')).toHaveCount(0);
      expect(await textsOf(paper.locator('.paper-total span'))).toEqual(['Spolu', total]);
      const supplier = await paper.locator('.entity').first().innerText();
      expect(supplier).toContain(vatLine);
      expect(supplier.includes('Nie je platiteľ DPH.')).toBe(record.vatMode !== 'vat');
    }
  });

  test('the document keeps its own VAT mode, the supplier block follows the current settings', async ({ page }) => {
    await openGuestApp(page, { settings: { ...PROFILE, vatMode: 'nonVat', sicdph: 'SK2099999999' } });
    const paper = await renderPaper(page, invoiceRecord({ vatMode: 'vat', items: VAT_ITEM, base: 20, vatTotal: 4.6, total: 24.6 }));
    await expect(paper.locator('.paper-items th')).toContainText(['DPH']);
    await expect(paper.locator('.entity').first()).toContainText('IČ DPH: SK2099999999');

    // An older record without a mode of its own follows the settings.
    const older = await renderPaper(page, invoiceRecord({ vatMode: undefined }));
    await expect(older.locator('.paper-items th')).toHaveText(['Č.', 'NÁZOV', 'MNOŽSTVO', 'JEDN. CENA', 'SPOLU']);
  });

  test('title, dates, supplier and customer blocks line by line', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const paper = await renderPaper(page, invoiceRecord({
      docType: 'advance', num: 'ZF-2025-0003', issued: '2025-03-01', delivered: '2025-02-28', due: '2025-03-15',
      customer: { name: 'Odberateľ a.s.', address: 'Dlhá 2\n040 01 Košice', ico: '87654321', dic: '2020987654', vat: 'SK2020987654' },
    }));
    await expect(paper.locator('.inv-title')).toHaveText('ZÁLOHOVÁ FAKTÚRA ZF-2025-0003');
    await expect(paper.locator('.paper-heading')).toHaveText(['DODÁVATEĽ', 'ODBERATEĽ']);
    expect((await paper.locator('.entity').first().innerText()).split('\n')).toEqual([
      'Ján Novák – Stolárstvo', 'Hlavná 1', '811 01 Bratislava', '',
      `IČO: 12345678 ${NBSP}${NBSP} DIČ: 1020304050`, 'Nie je platiteľ DPH.',
      'Kontaktné údaje', `● ${NBSP}Ján Novák`, `☎ ${NBSP}+421 900 123 456`, `✉ ${NBSP}jan@novak.sk`,
    ]);
    expect((await paper.locator('.entity').nth(1).innerText()).split('\n')).toEqual([
      'Odberateľ a.s.', 'Dlhá 2', '040 01 Košice', '',
      `IČO: 87654321 ${NBSP} DIČ: 2020987654 ${NBSP} IČ DPH: SK2020987654`,
    ]);
    await expect(paper.locator('.dates > *')).toHaveText([
      'Dátum vystavenia:', '01.03.2025', 'Dátum dodania:', '28.02.2025', 'Splatnosť:', '15.03.2025',
    ]);
    await expect(paper.locator('.dates b')).toHaveText('15.03.2025');
    await expect(paper.locator('.footer')).toHaveJSProperty('innerHTML', 'Zapísaný v ŽR OÚ Bratislava<br>č. 110-123456');
    await expect(paper.locator('.signline')).toHaveText('Pečiatka a podpis');
    await expect(paper.locator('.paidstamp')).toHaveCount(0);
  });

  test('empty values: contact lines left out, customer identifiers printed with empty values', async ({ page }) => {
    await openGuestApp(page, { settings: { ...PROFILE, scontact: '', sphone: '', registryText: '' } });
    const paper = await renderPaper(page, invoiceRecord({ customer: { name: 'Jana Malá', address: 'Krátka 3' } }));
    const supplier = (await paper.locator('.entity').first().innerText()).split('\n');
    expect(supplier.slice(-3)).toEqual(['Kontaktné údaje', `● ${NBSP}Ján Novák – Stolárstvo`, `✉ ${NBSP}jan@novak.sk`]);
    expect(supplier.some(line => line.startsWith('☎'))).toBe(false);
    expect((await paper.locator('.entity').nth(1).innerText()).split('\n').slice(0, 3)).toEqual(['Jana Malá', 'Krátka 3', '']);
    const [customer] = await textsOf(paper.locator('.entity').nth(1));
    expect(customer.endsWith(`Krátka 3IČO:  ${NBSP} DIČ: `)).toBe(true);
    await expect(paper.locator('.footer')).toHaveText('');
    await expect(paper.locator('.paper-note')).toHaveCount(0);
  });

  test('note keeps its line breaks', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const paper = await renderPaper(page, invoiceRecord({ note: 'Prvý riadok\r\nDruhý riadok' }));
    await expect(paper.locator('.paper-note')).toHaveJSProperty('innerHTML', '<b>Poznámka:</b><br>Prvý riadok<br>Druhý riadok');
    // The note comes after the total, the signature box after the note, the footer last.
    const order = await paper.evaluate(el => [...el.children].map(child => child.className));
    expect(order).toEqual(['inv-title', 'topcols', 'paper-items', 'paper-total', 'paper-note', 'signbox', 'footer']);
  });

  test('number forms: quantities, unit prices, line totals and amounts', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const paper = await renderPaper(page, invoiceRecord({
      items: [{ desc: 'A', qty: 1.5, unit: '', price: 12.3456 }, { desc: 'B', qty: 1000, unit: 'm', price: 1.2345 }],
      base: 1252.9684, vatTotal: 0, total: 1234.5,
    }));
    expect(await textsOf(paper.locator('.paper-items tbody tr:nth-child(1) td'))).toEqual(['1.', 'A', '1,50 ', '12,346', '18,518']);
    expect(await textsOf(paper.locator('.paper-items tbody tr:nth-child(2) td'))).toEqual(['2.', 'B', `1${NBSP}000,00 m`, '1,235', `1${NBSP}234,50`]);
    expect(await textsOf(paper.locator('.paper-total span'))).toEqual(['Spolu', `1${NBSP}234,50${NBSP}EUR`]);
    expect((await textsOf(paper.locator('.paydata')))[0]).toContain(`Suma: 1${NBSP}234,50${NBSP}EUR`);
  });

  test('sums of an older record without stored sums are computed from its items', async ({ page }) => {
    await openGuestApp(page, { settings: { ...PROFILE, vatMode: 'vat', defaultVat: '19' } });
    const paper = await renderPaper(page, invoiceRecord({
      vatMode: 'vat', base: undefined, vatTotal: undefined, total: undefined,
      items: [{ desc: 'A', qty: 2, unit: 'ks', price: 10, vat: 23 }, { desc: 'B', qty: 1, unit: 'ks', price: 100 }],
    }));
    // A line without a rate of its own prints at the default rate; the stored sums count only given rates.
    await expect(paper.locator('.paper-items tbody tr').nth(1).locator('td')).toHaveText(['2.', 'B', '1,00 ks', '100,00', '19%', '119,00']);
    expect(await textsOf(paper.locator('.summary .sumrow b'))).toEqual([`120,00${NBSP}EUR`, `4,60${NBSP}EUR`]);
    expect(await textsOf(paper.locator('.paper-total span'))).toEqual(['Spolu', `124,60${NBSP}EUR`]);
  });

  test('markup in every record and settings field is shown as text', async ({ page }) => {
    const evil = '<img src=x onerror="window.hacked=1">&\'"';
    const settings = Object.fromEntries(Object.entries(PROFILE).map(([key, value]) => [key, typeof value === 'string' ? value + evil : value]));
    await openGuestApp(page, { settings: { ...settings, vatMode: 'vat', showLogo: true, logo: 'data:image/png;base64,AA"onerror="window.hacked=2' } });
    const record = invoiceRecord({
      num: 'N' + evil, vs: 'V' + evil, method: 'M' + evil, issued: 'I' + evil, delivered: 'D' + evil, due: 'S' + evil,
      note: 'P' + evil, vatMode: 'vat', paid: true, paidDate: 'Q' + evil,
      customer: Object.fromEntries(['name', 'address', 'ico', 'dic', 'vat', 'email', 'phone'].map(key => [key, key + evil])),
      items: [{ desc: 'X' + evil, qty: 1, unit: 'U' + evil, price: 1, vat: 23 }],
    });
    const paper = await renderPaper(page, record);
    await expect(paper.locator('img')).toHaveCount(1);
    await expect(paper.locator('img.logo')).toHaveAttribute('src', 'data:image/png;base64,AA"onerror="window.hacked=2');
    await expect(paper.locator('[onerror]')).toHaveCount(0);
    const text = await paper.innerText();
    for (const shown of ['N' + evil, 'V' + evil, 'M' + evil, 'P' + evil, 'X' + evil, 'U' + evil, 'name' + evil, 'vat' + evil, PROFILE.sname + evil]) {
      expect(text).toContain(shown);
    }
    expect(await page.evaluate(() => window.hacked)).toBeUndefined();
  });

  test('the paid stamp takes the payment date, else the date of the last change, else today', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE, now: '2025-06-20T10:00:00Z' });
    const cases = [
      { fields: { paid: true, paidDate: '2025-04-02' }, date: '02.04.2025' },
      { fields: { paid: true, paidDate: '', updated: '2025-05-07T23:10:00.000Z' }, date: '07.05.2025' },
      { fields: { paid: true, paidDate: '', updated: '' }, date: '20.06.2025' },
    ];
    for (const { fields, date } of cases) {
      const paper = await renderPaper(page, invoiceRecord(fields));
      await expect(paper.locator('.paidstamp')).toHaveJSProperty('innerHTML', 'UHRADENÉ<br><small>' + date + '</small>');
    }
  });

  test('fmtDate reorders the parts of the date text only', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    expect(await page.evaluate(() => ['2025-03-01', '', undefined, null].map(fmtDate))).toEqual(['01.03.2025', '', '', '']);
  });
});

test.describe('payment QR', () => {
  test('the request carries the payment data in order and the answer becomes the QR image', async ({ page }) => {
    await openGuestApp(page, { settings: QR_SETTINGS });
    const requests = await routeGenerator(page);
    const paper = await renderPaper(page, invoiceRecord({ docType: 'delivery', num: 'DL-2025-0001', vs: '20250001', total: 1234.5, method: 'Karta' }));
    expect(requests).toHaveLength(1);
    const url = new URL(requests[0]);
    expect(url.origin + url.pathname).toBe('https://paybysquare.tarven.sk/generate/pay');
    expect([...url.searchParams]).toEqual([
      ['key', 'key/with space&more'],
      ['iban', 'SK3112000000198742637541'],
      ['beneficiary', 'Ján Novák – Stolárstvo'],
      ['amount', '1234.50'],
      ['currency', 'EUR'],
      ['vs', '20250001'],
      ['note', 'Faktúra DL-2025-0001'],
      ['format', 'pay'],
    ]);
    expect(url.search).toContain('key=key%2Fwith%20space%26more');
    await expect(paper.locator('.qrholder img.qr')).toHaveAttribute('src', 'data:image/png;base64,' + PNG.toString('base64'));
    await expect(paper.locator('.qrholder')).toHaveText('PAY by square');
    // The IBAN is printed as typed.
    await expect(paper.locator('.paydata')).toContainText('IBAN: SK31 1200 0000 1987 4263 7541');
  });

  test('the QR asks for the cents the paper shows, also for half-cent totals', async ({ page }) => {
    await openGuestApp(page, { settings: QR_SETTINGS });
    const requests = await routeGenerator(page);
    // Their binary values lie just below the half cent, where two-decimal text would round down.
    for (const total of [2.675, 1.005, 0.285, 1234.565]) {
      const paper = await renderPaper(page, invoiceRecord({ total }));
      const shown = (await paper.locator('.paper-total span').last().textContent()).replace(/[^\d,]/g, '').replace(',', '.');
      expect(new URL(requests.at(-1)).searchParams.get('amount'), String(total)).toBe(shown);
    }
    expect(requests).toHaveLength(4);
  });

  const noRequest = [
    { name: 'cash payment', settings: QR_SETTINGS, method: 'Hotovosť' },
    { name: 'no key', settings: { ...QR_SETTINGS, apiKey: '' }, method: 'Bankový prevod' },
    { name: 'no IBAN', settings: { ...QR_SETTINGS, siban: '' }, method: 'Bankový prevod' },
    { name: 'switch off', settings: { ...QR_SETTINGS, showQr: false }, method: 'Karta' },
    { name: 'an IBAN that fails its check digits', settings: { ...QR_SETTINGS, siban: 'SK32 1200 0000 1987 4263 7541' }, method: 'Bankový prevod' },
  ];
  for (const { name, settings, method } of noRequest) {
    test(`no request and the placeholder: ${name}`, async ({ page }) => {
      await openGuestApp(page, { settings });
      const requests = await routeGenerator(page);
      const paper = await renderPaper(page, invoiceRecord({ method, paid: true, paidDate: '2025-03-02' }));
      expect(requests).toEqual([]);
      await expect(paper.locator('.qrholder')).toHaveJSProperty('innerHTML', 'PAY by square<div class="qr-missing">QR nie je nastavený</div>');
      await expect(paper.locator('.qrholder img')).toHaveCount(0);
    });
  }

  const failures = [
    { name: 'an error status', answer: { status: 500, contentType: 'text/plain', body: 'down' } },
    { name: 'a failed connection', answer: 'abort' },
  ];
  for (const { name, answer } of failures) {
    test(`a failed generator answer shows the placeholder: ${name}`, async ({ page }) => {
      await openGuestApp(page, { settings: QR_SETTINGS });
      const requests = await routeGenerator(page, answer);
      const paper = await renderPaper(page, invoiceRecord());
      expect(requests).toHaveLength(1);
      await expect(paper.locator('.qrholder')).toHaveText('PAY by squareQR nie je nastavený');
      expect(await page.evaluate(record => qrFor(record), invoiceRecord())).toBe('');
    });
  }
});

test.describe('preview, print and e-mail', () => {
  test('previewing a saved document shows its paper alone and returns to the list', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0042' });
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    await page.evaluate(() => showTab('list', navButton('list')));
    await page.evaluate(id => previewSaved(id), record.id);
    await expect(page.locator('#previewSec')).toBeVisible();
    await expect(page.locator('#paper .inv-title')).toHaveText('FAKTÚRA FA-2025-0042');
    for (const id of ['edit', 'list', 'customers', 'products', 'efaktura', 'settings']) await expect(page.locator('#' + id)).toBeHidden();
    await expect(page.locator('#previewSec .preview-actions button')).toHaveText(['← Späť', 'Stiahnuť PDF', 'Vytlačiť', 'Zdieľať', 'E-mail', 'XML']);
    expect(await page.evaluate(() => lastPreview.id)).toBe(record.id);

    await page.locator('#previewSec .preview-actions button', { hasText: 'Späť' }).click();
    await expect(page.locator('#list')).toBeVisible();
    await expect(page.locator('#previewSec')).toBeHidden();

    // An id that is not saved shows nothing.
    expect(await page.evaluate(() => previewSaved('missing'))).toBe(false);
    await expect(page.locator('#list')).toBeVisible();
  });

  test('the editor\'s buttons preview and mail the document being written, after their checks', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const caught = await catchMailLink(page);
    const dialogs = collectDialogs(page);
    const editorButton = name => page.locator('#edit button', { hasText: name });

    // An incomplete document is stopped by the document check.
    await editorButton('Náhľad / PDF').click();
    await editorButton('Odoslať e-mailom').click();
    await expect(page.locator('#previewSec')).toBeHidden();
    expect(await caught()).toEqual([]);
    expect(dialogs).toEqual(Array(2).fill('Vyplň číslo, variabilný symbol, odberateľa, adresu a aspoň jednu položku.'));

    await page.evaluate(() => fillInvoiceForm({
      num: 'FA-2025-0301', vs: '20250301', customer: { name: 'Nový odberateľ', address: 'Ulica 1', email: 'novy@odberatel.sk' },
      items: [{ desc: 'Práca', qty: 2, unit: 'h', price: 30 }],
    }));
    await editorButton('Náhľad / PDF').click();
    await expect(page.locator('#previewSec')).toBeVisible();
    await expect(page.locator('#paper .inv-title')).toHaveText('FAKTÚRA FA-2025-0301');
    expect(await textsOf(page.locator('#paper .paper-total span'))).toEqual(['Spolu', `60,00${NBSP}EUR`]);
    // Never saved: the preview holds a fresh id and leaving it returns to the list.
    expect(await page.evaluate(() => typeof lastPreview.id === 'string' && lastPreview.id.length > 0 && editingId === null)).toBe(true);
    await page.evaluate(() => closePreview());
    await expect(page.locator('#list')).toBeVisible();

    await openTab(page, 'edit');
    await editorButton('Odoslať e-mailom').click();
    const links = await caught();
    expect(links).toHaveLength(1);
    expect(links[0].startsWith('mailto:novy%40odberatel.sk?subject=Fakt%C3%BAra%20FA-2025-0301%20-%20')).toBe(true);
  });

  test('without supplier data the preview stops and opens the settings; the e-mail does not need them', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0400', customer: { name: 'A', address: 'B', email: 'a@b.sk' } });
    await openGuestApp(page, { settings: {}, invoices: [record] });
    const caught = await catchMailLink(page);
    const dialogs = collectDialogs(page);
    expect(await page.evaluate(id => previewSaved(id), record.id)).toBe(false);
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0].startsWith('Najprv v Nastaveniach vyplň: ')).toBe(true);
    await expect(page.locator('#previewSec')).toBeHidden();
    await expect(page.locator('#settings')).toBeVisible();
    await page.evaluate(id => emailSaved(id), record.id);
    expect(await caught()).toHaveLength(1);
  });

  test('"Vytlačiť" in the actions window previews the document, then prints it', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0500' });
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    await page.evaluate(() => {
      window.printedTitles = [];
      window.TarvenNative = { printPage: () => window.printedTitles.push(document.querySelector('#paper .inv-title').textContent) };
    });
    await page.evaluate(doc => openInvoiceActions(doc), record);
    await page.locator('#invoiceActionModal .action-tile', { hasText: 'Vytlačiť' }).click();
    await expect(page.locator('#invoiceActionModal')).toBeHidden();
    await expect(page.locator('#previewSec')).toBeVisible();
    await expect.poll(() => page.evaluate(() => window.printedTitles)).toEqual(['FAKTÚRA FA-2025-0500']);
  });

  test('leaving the preview while a saved document is open returns to the editor', async ({ page }) => {
    const record = invoiceRecord();
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    await page.evaluate(id => { editInvoice(id); return previewSaved(id); }, record.id);
    await expect(page.locator('#previewSec')).toBeVisible();
    await page.evaluate(() => closePreview());
    await expect(page.locator('#edit')).toBeVisible();
  });

  test('a paper that arrives after a later preview was asked for is not shown', async ({ page }) => {
    const slow = invoiceRecord({ num: 'FA-2025-0101', method: 'Karta' });
    const quick = invoiceRecord({ num: 'FA-2025-0102', method: 'Hotovosť' });
    await openGuestApp(page, { settings: QR_SETTINGS, invoices: [slow, quick] });
    let release;
    const held = new Promise(resolve => { release = resolve; });
    await page.route(GENERATOR, async route => {
      await held;
      await route.fulfill({ status: 200, contentType: 'image/png', body: PNG, headers: { 'access-control-allow-origin': '*' } });
    });
    await page.evaluate(id => { window.slowPreview = previewSaved(id); }, slow.id);
    await page.evaluate(id => previewSaved(id), quick.id);
    await expect(page.locator('#paper .inv-title')).toHaveText('FAKTÚRA FA-2025-0102');
    release();
    expect(await page.evaluate(() => window.slowPreview)).toBe(false);
    await expect(page.locator('#paper .inv-title')).toHaveText('FAKTÚRA FA-2025-0102');
    expect(await page.evaluate(() => lastPreview.num)).toBe('FA-2025-0102');
  });

  test('printing goes through the host bridge when it is offered', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const printed = await page.evaluate(() => {
      let calls = 0;
      window.TarvenNative = { printPage: () => { calls += 1; } };
      printPreview();
      return calls;
    });
    expect(printed).toBe(1);
  });

  test('the e-mail link: recipient, subject, CRLF body, & and # in the number', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA&2025#7', total: 1234.5, due: '2025-04-05', customer: { name: 'A', email: 'uctaren@odberatel.sk' } });
    const withoutMail = invoiceRecord({ customer: { name: 'B' } });
    await openGuestApp(page, { settings: PROFILE, invoices: [record, withoutMail] });
    const caught = await catchMailLink(page);
    await page.evaluate(ids => ids.forEach(id => emailSaved(id)), [record.id, withoutMail.id, 'missing']);
    const links = await caught();
    expect(links).toHaveLength(2);
    const [address, query] = links[0].slice('mailto:'.length).split('?');
    expect(decodeURIComponent(address)).toBe('uctaren@odberatel.sk');
    expect(query.startsWith('subject=')).toBe(true);
    const [subject, body] = query.slice('subject='.length).split('&body=');
    expect(decodeURIComponent(subject)).toBe('Faktúra FA&2025#7 - Ján Novák – Stolárstvo');
    expect(decodeURIComponent(body)).toBe([
      'Dobrý deň,', '', `v prílohe Vám posielam faktúru č. FA&2025#7 v sume 1${NBSP}234,50${NBSP}€ so splatnosťou 05.04.2025.`,
      '', 'S pozdravom', 'Ján Novák – Stolárstvo',
    ].join('\r\n'));
    expect(links[1].startsWith('mailto:?subject=')).toBe(true);
  });

  test('the preview bar mails the previewed document', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0077' });
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    const caught = await catchMailLink(page);
    await page.evaluate(() => emailPreview());
    expect(await caught()).toEqual([]);
    await page.evaluate(id => previewSaved(id), record.id);
    await page.locator('#previewSec .preview-actions button', { hasText: 'E-mail' }).click();
    const links = await caught();
    expect(links).toHaveLength(1);
    expect(decodeURIComponent(links[0])).toContain('Faktúra FA-2025-0077 - Ján Novák – Stolárstvo');
  });
});

test.describe('layout rules', () => {
  const item = i => ({ desc: 'Položka ' + (i + 1), qty: i + 1, unit: 'ks', price: 12.5, vat: 23 });
  const TYPICAL_CUSTOMER = { name: 'Odberateľ a.s.', address: 'Dlhá 2\n040 01 Košice', ico: '87654321', dic: '2020987654', vat: 'SK2020987654' };
  // A4 in PDF points.
  const A4_POINTS = [595, 842];

  // The printed sheets of the page, each as its rounded media box.
  async function printedSheets(page) {
    const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
    const pages = pdf.match(/\/Type\s*\/Page\b/g) || [];
    const boxes = [...pdf.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map(box => [Math.round(Number(box[1])), Math.round(Number(box[2]))]);
    expect(boxes).toHaveLength(pages.length);
    return boxes;
  }

  // Page breaks are measured in Arial's advance widths; Liberation Sans has the same ones. A
  // machine without either falls back to a wider font, and the paper spills onto a second sheet.
  async function expectArialMetrics(page) {
    const widths = await page.evaluate(() => {
      const family = getComputedStyle($('paper')).fontFamily;
      const context = document.createElement('canvas').getContext('2d');
      return [400, 700].map(weight => {
        context.font = `${weight} 100px ${family}`;
        return context.measureText('Hamburgefontsiv').width;
      });
    });
    // Arial and Arial Bold: 755.9 and 822.3 px for this text at 100 px.
    expect(widths.map(width => Math.round(width * 10) / 10),
      'the paper\'s font must have Arial\'s metrics; ./tarven setup installs fonts-liberation2').toEqual([755.9, 822.3]);
  }

  const geometry = paper => paper.evaluate(el => {
    const style = selector => getComputedStyle(el.querySelector(selector));
    return {
      width: Math.round(el.getBoundingClientRect().width),
      columns: style('.topcols').gridTemplateColumns.split(' ').length,
      titleAlign: style('.inv-title').textAlign,
      footer: style('.footer').position,
    };
  });

  test('narrow windows stack the paper; print gives the A4 geometry back', async ({ page }) => {
    await page.setViewportSize({ width: 700, height: 900 });
    await openGuestApp(page, { settings: PROFILE });
    const paper = await renderPaper(page, invoiceRecord());
    expect(await geometry(paper)).toMatchObject({ columns: 1, titleAlign: 'left', footer: 'static' });
    await page.emulateMedia({ media: 'print' });
    expect(await geometry(paper)).toEqual({ width: 794, columns: 2, titleAlign: 'right', footer: 'absolute' });
    await expect(page.locator('.app-header')).toBeHidden();
    await expect(page.locator('#sideNav')).toBeHidden();
    await expect(page.locator('#previewSec .preview-actions')).toBeHidden();
  });

  test('a previewed document prints as one A4 page; a long one continues on further A4 sheets', async ({ page }) => {
    const typical = invoiceRecord({ paid: true, paidDate: '2025-03-05', vatMode: 'vat', method: 'Karta',
      customer: TYPICAL_CUSTOMER, items: Array.from({ length: 3 }, (_, i) => item(i)), base: 75, vatTotal: 17.25, total: 92.25 });
    const long = invoiceRecord({ vatMode: 'vat', items: Array.from({ length: 40 }, (_, i) => item(i)), base: 10250, vatTotal: 2357.5, total: 12607.5 });
    await openGuestApp(page, { settings: { ...PROFILE, vatMode: 'vat' }, invoices: [typical, long] });
    await expectArialMetrics(page);
    for (const [record, pages] of [[typical, 1], [long, 2]]) {
      await page.evaluate(id => previewSaved(id), record.id);
      expect(await printedSheets(page)).toEqual(Array(pages).fill(A4_POINTS));
    }
  });

  test('a typical invoice with a note, the QR code, the paid stamp and a signature prints on one A4 sheet in every template', async ({ page }) => {
    const items = Array.from({ length: 10 }, (_, i) => item(i));
    const typical = invoiceRecord({ paid: true, paidDate: '2025-03-05', vatMode: 'vat', method: 'Bankový prevod',
      customer: TYPICAL_CUSTOMER, items, base: 687.5, vatTotal: 158.125, total: 845.625,
      note: 'Ďakujeme za spoluprácu.\nTovar zostáva do úplného zaplatenia majetkom dodávateľa.\nReklamácie do 14 dní od prevzatia.\nPri platbe uveďte variabilný symbol.' });
    const signature = 'data:image/png;base64,' + PNG.toString('base64');
    await openGuestApp(page, { settings: { ...QR_SETTINGS, vatMode: 'vat', showSignature: true, signature, showStamp: true, stamp: signature }, invoices: [typical] });
    await routeGenerator(page);
    await expectArialMetrics(page);
    const templates = await page.evaluate(() => INVOICE_TEMPLATES.map(template => template.value));
    expect(templates).toHaveLength(9);
    for (const template of templates) {
      await page.evaluate(chosen => { saveStore('fz8_settings', { ...settings(), invoiceTemplate: chosen }); applyInvoiceTemplate(); }, template);
      await page.evaluate(id => previewSaved(id), typical.id);
      await expect(page.locator('#paper')).toHaveClass(`paper template-${template}`);
      await expect(page.locator('#paper .qr')).toHaveCount(1);
      await expect(page.locator('#paper .paper-note')).toBeVisible();
      expect(await printedSheets(page), template).toEqual([A4_POINTS]);
      // On the sheet the content ends above the footer and the stamp leaves the QR code free.
      await page.emulateMedia({ media: 'print' });
      const box = selector => page.locator(`#paper ${selector}`).boundingBox();
      const [sign, footer, stamp, qr] = await Promise.all(['.signbox', '.footer', '.paidstamp', '.qr'].map(box));
      expect(sign.y + sign.height, template).toBeLessThanOrEqual(footer.y);
      const apart = stamp.y >= qr.y + qr.height || qr.y >= stamp.y + stamp.height || stamp.x >= qr.x + qr.width || qr.x >= stamp.x + stamp.width;
      expect(apart, template).toBe(true);
      await page.emulateMedia({ media: null });
    }
  });
});

test.describe('VAT per rate and the corrected invoice', () => {
  const eurText = text => text.replace(/ /g, NBSP) + NBSP + 'EUR';
  const line = (price, vat, qty = 1) => ({ desc: 'Položka ' + vat, qty, unit: 'ks', price, vat });
  // The paper of a VAT document with the sums the editor stores for its lines.
  async function vatPaper(page, items) {
    const sums = await page.evaluate(lines => sumItems(lines, true), items);
    return renderPaper(page, invoiceRecord({ vatMode: 'vat', items, base: sums.base, vatTotal: sums.vat, total: sums.total }));
  }
  const rateRows = paper => paper.locator('.vat-rates tr').evaluateAll(rows => rows.map(row => [...row.cells].map(cell => cell.textContent)));

  test('one rate keeps the two rows; several rates list base and tax per rate in ascending order, adding up to the totals', async ({ page }) => {
    await openGuestApp(page, { settings: { ...PROFILE, vatMode: 'vat' } });
    const cases = [
      { name: 'one rate', items: [line(10, 23, 2), line(5, 23)], rates: [], totals: ['25,00', '5,75'], total: '30,75' },
      {
        name: 'three rates, each rounded on its own adds up',
        items: [line(100, 23), line(40, 5), line(10, 19, 3)],
        rates: [['5 %', '40,00', '2,00'], ['19 %', '30,00', '5,70'], ['23 %', '100,00', '23,00']], totals: ['170,00', '30,70'], total: '200,70',
      },
      {
        // 0,504 + 1,9038 + 2,3414 = 4,7492: rounded alone they give 4,74, so the rate nearest the half cent (5 %) takes the cent.
        name: 'three rates whose rounded taxes miss a cent',
        items: [line(10.18, 23), line(10.08, 5), line(10.02, 19)],
        rates: [['5 %', '10,08', '0,51'], ['19 %', '10,02', '1,90'], ['23 %', '10,18', '2,34']], totals: ['30,28', '4,75'], total: '35,03',
      },
      {
        name: 'a 0 % line among others',
        items: [line(50, 0), line(100, 23), line(20, 0, 0.5)],
        rates: [['0 %', '60,00', '0,00'], ['23 %', '100,00', '23,00']], totals: ['160,00', '23,00'], total: '183,00',
      },
    ];
    for (const { name, items, rates, totals, total } of cases) {
      const paper = await vatPaper(page, items);
      const expectedRates = rates.map(([rate, base, tax]) => [rate.replace(' ', NBSP), eurText(base), eurText(tax)]);
      expect(await rateRows(paper), name).toEqual(rates.length ? [['Sadzba DPH', 'Základ dane', 'DPH'], ...expectedRates] : []);
      expect(await textsOf(paper.locator('.summary .sumrow > *')), name).toEqual(['Základ dane', eurText(totals[0]), 'DPH', eurText(totals[1])]);
      expect(await textsOf(paper.locator('.paper-total span')), name).toEqual(['Spolu', eurText(total)]);
      const cents = column => rates.reduce((sum, row) => sum + Number(row[column].replace(/\D/g, '')), 0);
      if (rates.length) expect([cents(1), cents(2)], name).toEqual(totals.map(text => Number(text.replace(/\D/g, ''))));
    }
    // A non-VAT document has no summary at all, whatever rates its lines once had.
    const plain = await renderPaper(page, invoiceRecord({ vatMode: 'nonVat', items: [line(10, 23), line(10, 5)], base: 20, vatTotal: 0, total: 20 }));
    await expect(plain.locator('.summary')).toHaveCount(0);
  });

  test('a credit note names the invoice it corrects under its title; other documents and older records do not', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const cases = [
      { fields: { docType: 'credit', num: 'DB-2025-0001', originalInvoiceNum: 'FA-2025-0007' }, title: 'DOBROPIS DB-2025-0001K faktúre č. FA-2025-0007' },
      { fields: { docType: 'credit', num: 'DB-2025-0002', originalInvoiceNum: '' }, title: 'DOBROPIS DB-2025-0002' },
      { fields: { docType: 'credit', num: 'DB-2025-0003' }, title: 'DOBROPIS DB-2025-0003' },
      { fields: { docType: 'invoice', num: 'FA-2025-0009', originalInvoiceNum: 'FA-2025-0007' }, title: 'FAKTÚRA FA-2025-0009' },
      { fields: { docType: 'credit', num: 'DB-2025-0004', originalInvoiceNum: '<b>FA</b>&1' }, title: 'DOBROPIS DB-2025-0004K faktúre č. <b>FA</b>&1' },
    ];
    for (const { fields, title } of cases) {
      const paper = await renderPaper(page, invoiceRecord(fields));
      await expect(paper.locator('.inv-title')).toHaveText(title);
      await expect(paper.locator('.inv-title .inv-ref')).toHaveCount(title.includes('K faktúre') ? 1 : 0);
    }
    await expect(page.locator('#paper .inv-ref b')).toHaveCount(0);
  });
});
