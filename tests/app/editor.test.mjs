// The document editor: new documents, checks, saving, reopening, copies, drafts and the catalogue.
import { test, expect } from '../support/fixtures.mjs';
import { appReady, collectDialogs, openApp, readScopeRecords, reloadApp, scriptErrors } from '../support/page.mjs';
import { openGuestApp, invoiceRecord, openTab, stored, LATER, SUPPLIER, TODAY } from '../support/invoicing.mjs';

const DUE = '2025-06-29';

// Counts the actions windows the editor asks for, by record id.
async function watchActionsWindow(page) {
  await page.evaluate(() => {
    window.actionsOpened = [];
    window.openInvoiceActions = record => window.actionsOpened.push(record.id);
  });
}

async function fillCustomer(page, customer) {
  for (const [id, value] of Object.entries(customer)) await page.fill('#' + id, value);
}

async function fillRow(page, index, { desc, qty, unit, price, vat }) {
  const row = page.locator('#items .item').nth(index);
  if (desc !== undefined) await row.locator('.desc').fill(desc);
  if (qty !== undefined) await row.locator('.qty').fill(qty);
  if (unit !== undefined) await row.locator('.unit').fill(unit);
  if (price !== undefined) await row.locator('.price').fill(price);
  if (vat !== undefined) await row.locator('.vat').selectOption(vat);
}

const formValues = page => page.evaluate(() => Object.fromEntries(['docType', 'numberSeries', 'num', 'vs', 'issued', 'delivered', 'due', 'method',
  'paid', 'paidAmount', 'paidDate', 'customerSearch', 'cname', 'caddress', 'cico', 'cdic', 'cvat', 'cemail', 'cphone', 'note'].map(id => [id, $(id).value])));

const rowValues = page => page.evaluate(() => [...document.querySelectorAll('#items .item')].map(row =>
  ['desc', 'qty', 'unit', 'price', 'vat'].map(name => row.querySelector('.' + name).value)));

test('a new document starts with its defaults', async ({ page }) => {
  const errors = scriptErrors(page);
  await openGuestApp(page, { settings: { vatMode: 'vat', defaultVat: '19', tplNote: 'Ďakujeme za dôveru.' }, invoices: [invoiceRecord({ num: 'FA-2025-0041' })] });
  expect(await formValues(page)).toEqual({
    docType: 'invoice', numberSeries: 'FA', num: 'FA-2025-0042', vs: '20250042', issued: TODAY, delivered: TODAY, due: DUE,
    method: 'Bankový prevod', paid: 'false', paidAmount: '0', paidDate: '', customerSearch: '', cname: '', caddress: '', cico: '',
    cdic: '', cvat: '', cemail: '', cphone: '', note: 'Ďakujeme za dôveru.',
  });
  expect(await rowValues(page)).toEqual([['', '1', 'ks', '0', '19']]);
  await expect(page.locator('#editorTitle')).toHaveText('Vytvoriť doklad');
  await expect(page.locator('#edit .eyebrow')).toHaveText('FAKTURÁCIA');
  await expect(page.locator('#draftState')).toHaveText('Koncept uložený offline');
  expect(errors).toEqual([]);
});

test.describe('checks before saving', () => {
  const supplierCases = [
    { name: 'no supplier data, not a VAT payer', settings: {}, message: 'Najprv v Nastaveniach vyplň: meno/obchodné meno, adresu, IČO, DIČ, IBAN, SWIFT, telefón, e-mail.', tab: 'settings' },
    { name: 'no supplier data, VAT payer', settings: { vatMode: 'vat' }, message: 'Najprv v Nastaveniach vyplň: meno/obchodné meno, adresu, IČO, DIČ, IBAN, SWIFT, telefón, e-mail, IČ DPH.', tab: 'settings' },
    { name: 'blank values count as missing', settings: { ...SUPPLIER, siban: '   ', sphone: '' }, message: 'Najprv v Nastaveniach vyplň: IBAN, telefón.', tab: 'settings' },
    { name: 'VAT payer without IČ DPH', settings: { ...SUPPLIER, vatMode: 'vat' }, message: 'Najprv v Nastaveniach vyplň: IČ DPH.', tab: 'settings' },
    { name: 'e-mail without a dot after the at sign', settings: { ...SUPPLIER, semail: 'jan@novak' }, message: 'E-mail vystavovateľa nemá správny formát.', tab: 'edit' },
    { name: 'e-mail with a space', settings: { ...SUPPLIER, semail: 'jan novak@firma.sk' }, message: 'E-mail vystavovateľa nemá správny formát.', tab: 'edit' },
  ];
  for (const { name, settings, message, tab } of supplierCases) {
    test(`supplier: ${name}`, async ({ page }) => {
      const dialogs = collectDialogs(page);
      await openGuestApp(page, { settings });
      await fillCustomer(page, { cname: 'Odberateľ', caddress: 'Ulica 1' });
      await fillRow(page, 0, { desc: 'Práca', price: '10' });
      await page.click('#edit >> text=Uložiť');
      await expect.poll(() => dialogs).toEqual([message]);
      await expect(page.locator('#' + tab)).toBeVisible();
      expect(await stored(page, 'fz8_invoices')).toBeNull();
      await expect(page.locator('#cname')).toHaveValue('Odberateľ');
    });
  }

  const documentCases = [
    { name: 'the only row has quantity 0', customer: { cname: 'A', caddress: 'B' }, rows: [{ desc: 'Práca', qty: '0', price: '10' }] },
    { name: 'the only row has no name', customer: { cname: 'A', caddress: 'B' }, rows: [{ desc: '  ', price: '10' }] },
    { name: 'no customer name', customer: { cname: '', caddress: 'B' }, rows: [{ desc: 'Práca', price: '10' }] },
    { name: 'no customer address', customer: { cname: 'A', caddress: ' ' }, rows: [{ desc: 'Práca', price: '10' }] },
    { name: 'no number', customer: { cname: 'A', caddress: 'B', num: '' }, rows: [{ desc: 'Práca', price: '10' }] },
    { name: 'no variable symbol', customer: { cname: 'A', caddress: 'B', vs: '  ' }, rows: [{ desc: 'Práca', price: '10' }] },
  ];
  for (const { name, customer, rows } of documentCases) {
    test(`document: ${name}`, async ({ page }) => {
      const dialogs = collectDialogs(page);
      await openGuestApp(page, { settings: SUPPLIER });
      await fillCustomer(page, customer);
      await fillRow(page, 0, rows[0]);
      await page.keyboard.press('Control+s');
      await expect.poll(() => dialogs).toEqual(['Vyplň číslo, variabilný symbol, odberateľa, adresu a aspoň jednu položku.']);
      expect(await stored(page, 'fz8_invoices')).toBeNull();
      expect(await stored(page, 'fz8_customers')).toBeNull();
    });
  }
});

test.describe('saving', () => {
  test('a new document is saved first with trimmed fields, unrounded sums and its empty rows', async ({ page }) => {
    const errors = scriptErrors(page);
    const dialogs = collectDialogs(page);
    const older = invoiceRecord({ id: 'older', num: 'FA-2025-0001' });
    await openGuestApp(page, { settings: { ...SUPPLIER, vatMode: 'vat', sicdph: 'SK1020304050' }, invoices: [older] });
    await watchActionsWindow(page);
    await fillCustomer(page, { cname: ' Odberateľ s.r.o. ', caddress: ' Dlhá 2\nKošice ', cico: ' 87654321 ', cemail: 'info@odb.sk' });
    await fillRow(page, 0, { desc: ' Drobnosť ', qty: '3', unit: ' ks ', price: '0.1', vat: '23' });
    await page.click('text=+ Pridať položku');
    await page.click('text=+ Pridať položku');
    await fillRow(page, 2, { desc: '', qty: '', price: '' });
    await page.fill('#paidAmount', '-5');
    await page.fill('#note', '  Poznámka  ');
    await page.click('#edit >> text=Uložiť');
    await expect(page.locator('.toast.success')).toHaveText('Faktúra bola uložená offline.');

    const records = await stored(page, 'fz8_invoices');
    expect(records.map(r => r.id)).toEqual([expect.any(String), 'older']);
    const [record] = records;
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record).toEqual({
      id: record.id, docType: 'invoice', numberSeries: 'FA', num: 'FA-2025-0002', vs: '20250002', issued: TODAY, delivered: TODAY, due: DUE,
      method: 'Bankový prevod', paid: false, paidAmount: 0, paidDate: '',
      customer: { name: 'Odberateľ s.r.o.', address: 'Dlhá 2\nKošice', ico: '87654321', dic: '', vat: '', email: 'info@odb.sk', phone: '' },
      items: [
        { desc: 'Drobnosť', qty: 3, unit: 'ks', price: 0.1, vat: 23 },
        { desc: '', qty: 1, unit: 'ks', price: 0, vat: 23 },
        { desc: '', qty: 0, unit: 'ks', price: 0, vat: 23 },
      ],
      note: 'Poznámka', base: 3 * 0.1, vatTotal: 3 * 0.1 * 23 / 100, total: 3 * 0.1 + 3 * 0.1 * 23 / 100, vatMode: 'vat', updated: record.updated,
    });
    expect(Date.parse(record.updated)).not.toBeNaN();
    expect(await stored(page, 'fz8_draft')).toBeNull();
    expect(await page.evaluate(() => editingId)).toBe(record.id);
    await expect.poll(() => page.evaluate(() => window.actionsOpened)).toEqual([record.id]);
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
  });

  test('saving again replaces the same record in place, also after a type change', async ({ page }) => {
    const first = invoiceRecord({ id: 'first', num: 'FA-2025-0001' });
    const second = invoiceRecord({ id: 'second', num: 'FA-2025-0002' });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [first, second] });
    await watchActionsWindow(page);
    await page.evaluate(() => editInvoice('second'));
    await page.keyboard.press('Control+s');
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success')).toHaveText(['Faktúra bola uložená offline.', 'Faktúra bola uložená offline.']);
    await expect.poll(() => page.evaluate(() => window.actionsOpened)).toEqual(['second', 'second']);
    await page.selectOption('#docType', 'credit');
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success').last()).toHaveText('Dobropis bola uložená offline.');
    const records = await stored(page, 'fz8_invoices');
    expect(records.map(r => [r.id, r.docType, r.num])).toEqual([['first', 'invoice', 'FA-2025-0001'], ['second', 'credit', 'DB-2025-0001']]);
  });

  test('a backup follows the save when backups run after each save', async ({ page }) => {
    await openGuestApp(page, { settings: { ...SUPPLIER, backupMode: 'save' } });
    await page.evaluate(() => { window.backups = []; window.runCloudBackup = async showMessage => { window.backups.push(showMessage); }; });
    await fillCustomer(page, { cname: 'A', caddress: 'B' });
    await fillRow(page, 0, { desc: 'Práca', price: '10' });
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success')).toHaveCount(1);
    expect(await page.evaluate(() => window.backups)).toEqual([false]);
  });
});

test.describe('remembering the customer', () => {
  const saved = [
    { id: 'c-ico', name: 'Stará firma', address: 'Stará 1', ico: '11111111', dic: '2020', vat: '', email: 'stara@firma.sk', phone: '0900', favorite: true, lastUsed: '', legalForm: 's.r.o.' },
    { id: 'c-name', name: 'Peter Malý', address: 'Malá 2', ico: '', dic: '', vat: '', email: '', phone: '', favorite: false, lastUsed: '' },
  ];
  const cases = [
    {
      name: 'the same IČO updates that customer, emptied fields included',
      form: { cname: 'Nová firma', caddress: 'Nová 3', cico: '11111111' }, index: 0, count: 2,
      expected: { id: 'c-ico', name: 'Nová firma', address: 'Nová 3', ico: '11111111', dic: '', email: '', phone: '', favorite: true, legalForm: 's.r.o.' },
    },
    {
      name: 'without IČO the name matches regardless of case',
      form: { cname: 'PETER MALÝ', caddress: 'Iná 9' }, index: 1, count: 2,
      expected: { id: 'c-name', name: 'PETER MALÝ', address: 'Iná 9', favorite: false },
    },
    {
      name: 'a new customer is appended',
      form: { cname: 'Peter Malý', caddress: 'Malá 2', cico: '22222222' }, index: 2, count: 3,
      expected: { name: 'Peter Malý', ico: '22222222', favorite: false },
    },
  ];
  for (const { name, form, index, count, expected } of cases) {
    test(name, async ({ page }) => {
      await openGuestApp(page, { settings: SUPPLIER, customers: saved });
      await fillCustomer(page, form);
      await fillRow(page, 0, { desc: 'Práca', price: '10' });
      await page.keyboard.press('Control+s');
      await expect(page.locator('.toast.success')).toHaveCount(1);
      const list = await stored(page, 'fz8_customers');
      expect(list).toHaveLength(count);
      expect(list[index]).toMatchObject(expected);
      expect(Date.parse(list[index].lastUsed)).not.toBeNaN();
      if (index === 2) expect(list[2].id).toMatch(/^[0-9a-f-]{36}$/);
    });
  }

  test('a block without a name is ignored', async ({ page }) => {
    await openGuestApp(page, { customers: saved });
    await page.evaluate(() => rememberCustomer({ name: '', ico: '11111111' }));
    expect(await stored(page, 'fz8_customers')).toEqual(saved);
  });
});

test.describe('opening and copying saved documents', () => {
  test('editInvoice shows the record; an older record gets its defaults', async ({ page }) => {
    const record = invoiceRecord({
      id: 'old', docType: undefined, numberSeries: undefined, vatMode: undefined, paidAmount: undefined, paidDate: undefined, paid: true, num: 'FA-2024-0009', vs: '99',
      items: [{ desc: 'Stôl', qty: 2, unit: 'ks', price: 60, vat: 19 }, { desc: 'Stolička', qty: 4, unit: 'ks', price: 25, vat: 7 }],
      total: 220, customer: { name: 'Odberateľ s.r.o.', address: 'Dlhá 2' }, note: 'Pozn.',
    });
    await openGuestApp(page, { settings: { vatMode: 'vat' }, invoices: [record] });
    await openTab(page, 'list');
    await page.evaluate(() => editInvoice('old'));
    await expect(page.locator('#edit')).toBeVisible();
    expect(await formValues(page)).toMatchObject({ docType: 'invoice', numberSeries: 'FA', num: 'FA-2024-0009', vs: '99', paid: 'true', paidAmount: '220',
      paidDate: '', customerSearch: 'Odberateľ s.r.o.', cname: 'Odberateľ s.r.o.', caddress: 'Dlhá 2', cico: '', note: 'Pozn.' });
    expect(await rowValues(page)).toEqual([['Stôl', '2', 'ks', '60', '19'], ['Stolička', '4', 'ks', '25', '']]);
    await expect(page.locator('#total')).toHaveText(/242,80\sEUR/);
    expect(await page.evaluate(() => editingId)).toBe('old');
    await expect(page.locator('#editorTitle')).toHaveText('Vytvoriť doklad');

    await page.evaluate(() => editInvoice('missing'));
    expect(await page.evaluate(() => editingId)).toBe('old');
  });

  test('a copy of a proforma is a new proforma with the next number, today\'s dates and nothing paid', async ({ page }) => {
    const proforma = invoiceRecord({
      id: 'pf3', docType: 'proforma', numberSeries: 'PF', num: 'PF-2025-0003', vs: '20250003', issued: '2025-05-02', delivered: '2025-05-02', due: '2025-05-16',
      method: 'Karta', paid: true, paidAmount: 100, paidDate: '2025-05-10', note: 'Záloha na materiál',
      items: [{ desc: 'Materiál', qty: 2, unit: 'm', price: 50, vat: 0 }],
    });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [proforma, invoiceRecord({ id: 'pf4', docType: 'proforma', numberSeries: 'PF', num: 'PF-2025-0004' })] });
    await page.evaluate(() => copyInvoice('pf3'));
    await expect(page.locator('.toast.success')).toHaveText('Doklad bol skopírovaný ako nový koncept.');
    expect(await formValues(page)).toMatchObject({ docType: 'proforma', numberSeries: 'PF', num: 'PF-2025-0005', vs: '20250005', issued: TODAY, delivered: TODAY,
      due: DUE, method: 'Karta', paid: 'false', paidAmount: '0', paidDate: '', cname: 'Odberateľ s.r.o.', note: 'Záloha na materiál' });
    expect(await rowValues(page)).toEqual([['Materiál', '2', 'm', '50', '0']]);
    expect(await page.evaluate(() => editingId)).toBeNull();
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success').last()).toHaveText('Proforma faktúra bola uložená offline.');
    const records = await stored(page, 'fz8_invoices');
    expect(records.map(r => r.num)).toEqual(['PF-2025-0005', 'PF-2025-0003', 'PF-2025-0004']);
    expect(records[1]).toEqual(proforma);
  });

  test('filling from an object without fields falls back to a fresh document', async ({ page }) => {
    await openGuestApp(page, { settings: { vatMode: 'vat', defaultVat: '5' } });
    await page.evaluate(() => fillInvoiceForm({ docType: 'offer', numberSeries: 'CP', customer: { name: 'Klient' } }));
    expect(await formValues(page)).toMatchObject({ docType: 'offer', numberSeries: 'CP', num: 'CP-2025-0001', vs: '', issued: TODAY, delivered: TODAY, due: DUE,
      method: 'Bankový prevod', paid: 'false', paidAmount: '0', cname: 'Klient', customerSearch: 'Klient', caddress: '' });
    expect(await rowValues(page)).toEqual([['', '1', 'ks', '0', '5']]);
    expect(await page.evaluate(() => editingId)).toBeNull();
  });
});

test.describe('the VAT mode of a document', () => {
  // Issued while the supplier paid VAT; the supplier is no VAT payer any more.
  const vatInvoice = invoiceRecord({
    id: 'vat-1', items: [{ desc: 'Práca', qty: 2, unit: 'h', price: 100, vat: 23 }], base: 200, vatTotal: 46, total: 246, vatMode: 'vat',
  });

  test('a saved document keeps its own mode when opened and saved again', async ({ page }) => {
    await openGuestApp(page, { settings: SUPPLIER, invoices: [vatInvoice] });
    await page.evaluate(() => editInvoice('vat-1'));
    // The settings' mode shown again (as after saving the settings) leaves the open document alone.
    await page.evaluate(() => applyProfileUI());
    await expect(page.locator('#total')).toHaveText(/246,00\sEUR/);
    await expect(page.locator('#vatTotal')).toBeVisible();
    await expect(page.locator('#items .item .vat')).toBeVisible();
    await page.fill('#paidAmount', '100');
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success')).toHaveText('Faktúra bola uložená offline.');
    const [record] = await stored(page, 'fz8_invoices');
    expect(record).toMatchObject({ base: 200, vatTotal: 46, total: 246, vatMode: 'vat', paidAmount: 100, items: [{ desc: 'Práca', vat: 23 }] });
  });

  test('new documents and copies follow the settings', async ({ page }) => {
    await openGuestApp(page, { settings: SUPPLIER, invoices: [vatInvoice] });
    await page.evaluate(() => editInvoice('vat-1'));
    await page.evaluate(() => copyInvoice('vat-1'));
    await expect(page.locator('#total')).toHaveText(/200,00\sEUR/);
    await expect(page.locator('#items .item .vat')).toBeHidden();
    expect(await page.evaluate(() => collect())).toMatchObject({ vatMode: 'nonVat', total: 200, items: [{ vat: 0 }] });
    await page.evaluate(() => editInvoice('vat-1'));
    await page.evaluate(() => newInvoice());
    await fillRow(page, 0, { desc: 'Nová', price: '10' });
    expect(await page.evaluate(() => collect())).toMatchObject({ vatMode: 'nonVat', total: 10 });
  });
});

test.describe('drafts', () => {
  test('row input shows the chip while pending and writes one draft without a queue entry', async ({ page }) => {
    await openGuestApp(page);
    await page.waitForTimeout(600);
    const queued = () => page.evaluate(async () => (await TarvenOffline.pending()).filter(entry => entry.resource === 'fz8_draft').length);
    expect(await queued()).toBe(0);
    await page.locator('#items .item .desc').pressSequentially('Oprava', { delay: 20 });
    await expect(page.locator('#draftState')).toHaveText('Ukladám koncept…');
    await expect(page.locator('#draftState')).toHaveText('Koncept uložený offline');
    await expect(page.locator('#draftState')).toHaveClass(/saved/);
    expect((await stored(page, 'fz8_draft')).items[0].desc).toBe('Oprava');
    expect(await queued()).toBe(0);
  });

  test('typing only customer fields survives a reload', async ({ page }) => {
    await openGuestApp(page, { settings: SUPPLIER });
    await page.waitForTimeout(600);
    await fillCustomer(page, { cname: 'Rýchly klient', caddress: 'Cesta 5', cemail: 'klient@example.sk' });
    await reloadApp(page);
    await expect(page.locator('#cname')).toHaveValue('Rýchly klient');
    await expect(page.locator('#caddress')).toHaveValue('Cesta 5');
    await expect(page.locator('#cemail')).toHaveValue('klient@example.sk');
    await expect(page.locator('#customerSearch')).toHaveValue('Rýchly klient');
    await expect(page.locator('.toast.success')).toHaveText('Obnovil som rozpracovaný offline koncept.');
    expect(await page.evaluate(() => editingId)).toBeNull();
    // The restored state is written back, so it survives the next start too.
    await page.waitForTimeout(600);
    expect((await stored(page, 'fz8_draft')).customer.name).toBe('Rýchly klient');
  });

  const restoreCases = [
    {
      name: 'a customer without items comes back with one empty row',
      draft: { customer: { name: 'Klient' }, items: [] }, restored: true, rows: [['', '', '', '', '23']],
    },
    {
      name: 'items without names and no customer are not restored',
      draft: { customer: { name: '' }, items: [{ desc: '', qty: 5, unit: 'ks', price: 10, vat: 23 }] }, restored: false, rows: [['', '1', 'ks', '0', '23']],
    },
    {
      name: 'missing fields take their defaults',
      draft: { id: 'random', items: [{ desc: 'Práca', qty: 2, unit: 'h', price: 15, vat: 19 }], paid: 'true', paidAmount: -3 }, restored: true,
      rows: [['Práca', '2', 'h', '15', '19']],
      form: { docType: 'invoice', numberSeries: 'FA', num: 'FA-2025-0001', vs: '', issued: TODAY, delivered: TODAY, due: DUE, paid: 'false', paidAmount: '0', cname: '' },
    },
  ];
  for (const { name, draft, restored, rows, form } of restoreCases) {
    test(name, async ({ page }) => {
      await openGuestApp(page, { settings: { vatMode: 'vat' }, draft });
      await expect(page.locator('.toast.success')).toHaveCount(restored ? 1 : 0);
      expect(await rowValues(page)).toEqual(rows);
      if (form) expect(await formValues(page)).toMatchObject(form);
    });
  }

  test('a draft of a saved document reopens that document with its unsaved changes', async ({ page }) => {
    const record = invoiceRecord({ id: 'saved-1', num: 'FA-2025-0007', vs: '20250007' });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [record] });
    await page.evaluate(() => editInvoice('saved-1'));
    await fillRow(page, 0, { desc: 'Práca navyše', price: '150' });
    await page.fill('#cname', 'Premenovaný odberateľ');
    await reloadApp(page);
    await expect(page.locator('.toast.success')).toHaveText('Obnovil som rozpracovaný offline koncept.');
    expect(await page.evaluate(() => editingId)).toBe('saved-1');
    await expect(page.locator('#num')).toHaveValue('FA-2025-0007');
    await expect(page.locator('#cname')).toHaveValue('Premenovaný odberateľ');
    expect(await rowValues(page)).toEqual([['Práca navyše', '1', 'h', '150', '0']]);
    // The draft never touches the saved record; only a save does, and it replaces it.
    expect(await stored(page, 'fz8_invoices')).toEqual([record]);
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success').last()).toHaveText('Faktúra bola uložená offline.');
    const records = await stored(page, 'fz8_invoices');
    expect(records.map(r => [r.id, r.num, r.total, r.customer.name])).toEqual([['saved-1', 'FA-2025-0007', 150, 'Premenovaný odberateľ']]);
  });

  const picks = [
    {
      name: 'a saved customer picked in the editor',
      act: async page => {
        await page.locator('#customerSearch').focus();
        await page.locator('#customerDrop .option', { hasText: 'Uložená firma' }).click();
      },
      kept: draft => draft.customer.name, value: 'Uložená firma', field: '#cname',
    },
    {
      name: 'a registry company picked in the editor',
      act: async page => {
        await page.fill('#customerSearch', '51333444');
        await page.clock.runFor(450);
        await page.locator('#customerDrop .option[data-pick="customer"]').click();
      },
      kept: draft => draft.customer.name, value: 'Mária Horváthová', field: '#cname',
    },
    {
      name: 'a product put in by "Do faktúry"',
      act: async page => {
        await openTab(page, 'products');
        await page.locator('#productList button', { hasText: 'Do faktúry' }).click();
      },
      kept: draft => draft.items.at(-1).desc, value: 'Montáž', field: '#items .item:last-child .desc',
    },
    {
      name: 'a typed customer field',
      act: page => page.fill('#cname', 'Napísaný odberateľ'),
      kept: draft => draft.customer.name, value: 'Napísaný odberateľ', field: '#cname',
    },
  ];
  for (const { name, act, kept, value, field } of picks) {
    test(`${name} is kept in the draft and survives an abrupt close`, async ({ page, context }) => {
      await openGuestApp(page, {
        customers: [{ id: 'c1', name: 'Uložená firma', address: 'Ulica 1', ico: '', dic: '', vat: '', email: '', phone: '', favorite: false, lastUsed: '' }],
        products: [{ id: 'p1', name: 'Montáž', price: 45, unit: 'h', vat: 0, category: '', note: '', updatedAt: '' }],
      });
      await expect(page.locator('#draftState')).toHaveText('Koncept uložený offline');
      // From here on page timers run only when the test moves the clock.
      await page.clock.pauseAt(LATER);
      await act(page);
      await expect(page.locator('#draftState')).toHaveText('Ukladám koncept…');
      await page.clock.runFor(450);
      await expect.poll(async () => kept(JSON.parse((await readScopeRecords(page, 'guest')).fz8_draft))).toBe(value);
      await page.close({ runBeforeUnload: false });
      const again = await context.newPage();
      await again.clock.resume();
      await again.goto('/');
      await appReady(again);
      await expect(again.locator(field)).toHaveValue(value);
    });
  }

  test('a saved document left unchanged does not come back at the next start', async ({ page }) => {
    const record = invoiceRecord({ id: 'saved-2', num: 'FA-2025-0003' });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [record] });
    await page.evaluate(() => editInvoice('saved-2'));
    await reloadApp(page);
    await expect(page.locator('#num')).toHaveValue('FA-2025-0004');
    expect(await page.evaluate(() => editingId)).toBeNull();
    await expect(page.locator('.toast')).toHaveCount(0);
    expect(await stored(page, 'fz8_invoices')).toEqual([record]);
  });

  test('"Vyčistiť" discards the unsaved work and the blank state replaces the draft', async ({ page }) => {
    await openGuestApp(page, { draft: { customer: { name: 'Rozpracované' }, items: [{ desc: 'Niečo', qty: 1, unit: 'ks', price: 5, vat: 0 }] } });
    await expect(page.locator('#cname')).toHaveValue('Rozpracované');
    await page.click('text=Vyčistiť');
    await expect(page.locator('#cname')).toHaveValue('');
    await expect.poll(async () => (await stored(page, 'fz8_draft')).customer.name).toBe('');
    await openApp(page);
    await expect(page.locator('#cname')).toHaveValue('');
  });

  test('a saved new document removes the draft at once', async ({ page }) => {
    await openGuestApp(page, { settings: SUPPLIER });
    await fillCustomer(page, { cname: 'A', caddress: 'B' });
    await fillRow(page, 0, { desc: 'Práca', price: '10' });
    await expect.poll(() => stored(page, 'fz8_draft')).not.toBeNull();
    await page.keyboard.press('Control+s');
    await expect(page.locator('.toast.success')).toHaveCount(1);
    expect(await stored(page, 'fz8_draft')).toBeNull();
  });
});

test.describe('catalogue products', () => {
  const catalogue = [
    { id: 'p3', name: 'Montáž', price: 45, unit: 'h', vat: 19, category: '', note: '', updatedAt: '' },
    { id: 'p2', name: 'Konzultácia', price: 60, unit: '', category: '', note: '', updatedAt: '' },
    { id: 'p1', name: 'Doprava', price: 0.5, unit: 'km', vat: 5, category: '', note: '', updatedAt: '' },
  ];

  const answers = [
    { answer: '2', row: ['Konzultácia', '3', 'ks', '60', '23'] },
    { answer: ' 3 ', row: ['Doprava', '3', 'km', '0.5', '5'] },
    { answer: '0', row: ['Vlastná', '3', 'ks', '10', '0'] },
    { answer: '4', row: ['Vlastná', '3', 'ks', '10', '0'] },
    { answer: 'dva', row: ['Vlastná', '3', 'ks', '10', '0'] },
    { answer: '2.5', row: ['Vlastná', '3', 'ks', '10', '0'] },
    { answer: '', row: ['Vlastná', '3', 'ks', '10', '0'] },
    { answer: null, row: ['Vlastná', '3', 'ks', '10', '0'] },
  ];
  test('the picker lists the catalogue and fills the row only for a listed number', async ({ page }) => {
    const prompts = [];
    await openGuestApp(page, { settings: { vatMode: 'vat' }, products: catalogue });
    for (const { answer, row } of answers) {
      const dialogs = collectDialogs(page, { answers: [answer] });
      await page.evaluate(() => { $('items').innerHTML = ''; addItem({ desc: 'Vlastná', qty: 3, unit: 'ks', price: 10, vat: 0 }); });
      await page.locator('#items .item [title="Vybrať z katalógu"]').click();
      await expect.poll(() => dialogs.length).toBe(1);
      prompts.push(dialogs[0]);
      expect(await rowValues(page), `answer ${answer}`).toEqual([row]);
      page.removeAllListeners('dialog');
    }
    expect(prompts[0]).toBe('Vyber číslo položky:\n\n1. Montáž – 45,00\u00a0€\n2. Konzultácia – 60,00\u00a0€\n3. Doprava – 0,50\u00a0€');
    await expect(page.locator('#total')).toHaveText(/30,00\sEUR/);
  });

  test('an empty catalogue leads to the products tab', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await openGuestApp(page);
    await page.locator('#items .item [title="Vybrať z katalógu"]').click();
    await expect(page.locator('.toast.error')).toHaveText('Katalóg položiek je prázdny.');
    expect(await page.evaluate(() => [$('products').hidden, $('edit').hidden])).toEqual([false, true]);
    await expect(page.locator('.tab.active')).toHaveAttribute('data-tab', 'products');
    expect(dialogs).toEqual([]);
  });

  test('"Do faktúry" adds a row with quantity 1 and shows the editor', async ({ page }) => {
    await openGuestApp(page, { settings: { vatMode: 'vat' }, products: catalogue });
    await openTab(page, 'products');
    await page.evaluate(() => { insertProduct('p2'); insertProduct('unknown'); });
    await expect(page.locator('#edit')).toBeVisible();
    await expect(page.locator('.toast.success')).toHaveText('Položka bola vložená do dokladu.');
    expect(await rowValues(page)).toEqual([['', '1', 'ks', '0', '23'], ['Konzultácia', '1', 'ks', '60', '23']]);
    await expect(page.locator('#total')).toHaveText(/73,80\sEUR/);
  });
});

test.describe('rows and shortcuts', () => {
  test('removing a row recomputes the sums and schedules a draft', async ({ page }) => {
    await openGuestApp(page);
    await fillRow(page, 0, { desc: 'A', price: '10' });
    await page.click('text=+ Pridať položku');
    await fillRow(page, 1, { desc: 'B', price: '5' });
    await expect(page.locator('#total')).toHaveText(/15,00\sEUR/);
    await page.waitForTimeout(600);
    await page.locator('#items .item').first().getByRole('button', { name: 'Odstrániť položku' }).click();
    await expect(page.locator('#total')).toHaveText(/5,00\sEUR/);
    await expect(page.locator('#draftState')).toHaveText('Ukladám koncept…');
    await expect.poll(async () => (await stored(page, 'fz8_draft')).items.map(item => item.desc)).toEqual(['B']);
  });

  test('Ctrl+N starts a new document from anywhere, the header button too', async ({ page }) => {
    await openGuestApp(page);
    await fillCustomer(page, { cname: 'Niekto' });
    await openTab(page, 'settings');
    await page.keyboard.press('Control+n');
    await expect(page.locator('#edit')).toBeVisible();
    await expect(page.locator('#cname')).toHaveValue('');
    await page.selectOption('#docType', 'offer');
    await page.click('#newInvoiceButton');
    await expect(page.locator('#docType')).toHaveValue('invoice');
    await expect(page.locator('#num')).toHaveValue('FA-2025-0001');
  });
});

test.describe('the credit note\'s original invoice', () => {
  const field = page => page.locator('#originalInvoiceField');

  test('shown for a credit note only, saved, kept across a reload and in a copy, offered from the customer\'s invoices', async ({ page }) => {
    const customer = { name: 'Odberateľ s.r.o.', address: 'Dlhá 2', ico: '87654321', dic: '', vat: '', email: '', phone: '' };
    const invoices = [
      invoiceRecord({ id: 'a', num: 'FA-2025-0007', issued: '2025-06-02', total: 2.675, customer }),
      invoiceRecord({ id: 'b', num: 'FA-2025-0008', customer: { ...customer, name: 'Iný', ico: '11111111' } }),
      invoiceRecord({ id: 'c', docType: 'offer', num: 'CP-2025-0001', customer }),
    ];
    await openGuestApp(page, { settings: SUPPLIER, invoices });
    await expect(field(page)).toBeHidden();
    await page.selectOption('#docType', 'credit');
    await expect(field(page)).toBeVisible();
    await expect(field(page).locator('label')).toHaveText('Pôvodná faktúra');

    await fillCustomer(page, { cname: 'Odberateľ s.r.o.', caddress: 'Dlhá 2', cico: '87654321' });
    await page.focus('#originalInvoiceNum');
    expect(await page.locator('#originalInvoiceChoices option').evaluateAll(options => options.map(o => [o.value, o.textContent])))
      .toEqual([['FA-2025-0007', '02.06.2025 · 2,68\u00a0€']]);
    await page.fill('#originalInvoiceNum', ' FA-2025-0007 ');
    await fillRow(page, 0, { desc: 'Vrátenie', qty: '1', price: '10' });
    await page.click('#edit >> text=Uložiť');
    await expect(page.locator('.toast.success')).toHaveText('Dobropis bola uložená offline.');
    const [credit] = await stored(page, 'fz8_invoices');
    expect(credit).toMatchObject({ docType: 'credit', num: 'DB-2025-0001', originalInvoiceNum: 'FA-2025-0007' });
    // The e-invoice of the credit note refers to the same invoice; without a number it refers to none.
    const references = await page.evaluate(record => [record, { ...record, originalInvoiceNum: '' }]
      .map(doc => efXml(doc).match(/<cac:BillingReference>.*<\/cac:BillingReference>/)?.[0] ?? null), credit);
    expect(references).toEqual(['<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>FA-2025-0007</cbc:ID></cac:InvoiceDocumentReference></cac:BillingReference>', null]);

    // Reopened after a reload, and carried by a copy.
    await reloadApp(page);
    await page.evaluate(id => editInvoice(id), credit.id);
    await expect(field(page)).toBeVisible();
    await expect(page.locator('#originalInvoiceNum')).toHaveValue('FA-2025-0007');
    await page.evaluate(id => copyInvoice(id), credit.id);
    await expect(page.locator('#num')).toHaveValue('DB-2025-0002');
    await expect(page.locator('#originalInvoiceNum')).toHaveValue('FA-2025-0007');
    expect(await page.evaluate(() => collect().originalInvoiceNum)).toBe('FA-2025-0007');

    // An invoice has no such field and stores no such key.
    await page.selectOption('#docType', 'invoice');
    await expect(field(page)).toBeHidden();
    expect(await page.evaluate(() => 'originalInvoiceNum' in collect())).toBe(false);
  });

  test('an unsaved number survives a reload in the draft; an older credit note without the key opens with the field empty', async ({ page }) => {
    const older = invoiceRecord({ id: 'old-credit', docType: 'credit', numberSeries: 'DB', num: 'DB-2024-0003' });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [older] });
    await page.evaluate(() => editInvoice('old-credit'));
    await expect(field(page)).toBeVisible();
    await expect(page.locator('#originalInvoiceNum')).toHaveValue('');
    expect(await page.evaluate(() => collect().originalInvoiceNum)).toBe('');

    await page.fill('#originalInvoiceNum', 'FA-2024-0100');
    await fillRow(page, 0, { desc: 'Oprava ceny' });
    await reloadApp(page);
    await expect(page.locator('.toast.success')).toHaveText('Obnovil som rozpracovaný offline koncept.');
    await expect(page.locator('#originalInvoiceNum')).toHaveValue('FA-2024-0100');
    await expect(field(page)).toBeVisible();
  });
});
