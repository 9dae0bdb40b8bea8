// The e-invoice section against the stand-in cloud: readiness, creation, prevalidation, the tax
// data document, the connector, sending with every kind of answer, the inbox, import and audit.
import { readFileSync } from 'node:fs';
import { test, expect } from '../support/fixtures.mjs';
import { collectDialogs } from '../support/page.mjs';
import { SUPPLIER, invoiceRecord, openGuestApp, openTab, stored } from '../support/invoicing.mjs';

const API = '/vevorad/efaktura-api.php';
const BUYER = { name: 'Odberateľ s.r.o.', address: 'Dlhá 2, 040 01 Košice', ico: '87654321', dic: '2020202020', vat: '', email: '', phone: '' };
const READY = invoiceRecord({ id: 'ready-1', num: 'FA/2025 1', vs: '', issued: '2025-06-02', customer: BUYER, total: 100 });
const UNREADY = invoiceRecord({ id: 'unready-1', num: 'FA-2025-0002', issued: '2025-06-01', customer: { ...BUYER, dic: '' } });
const CONNECTOR = { efPostmanUrl: 'https://ap.example/api', efPostmanToken: 'tok-1', efPostmanMode: 'test' };
const OFFLINE_TEXT = 'TARVEN Cloud nie je dostupný. Offline údaje zostali uložené v zariadení.';

async function openSection(page, { settings = {}, invoices = [READY, UNREADY] } = {}) {
  await openGuestApp(page, { settings: { ...SUPPLIER, ...settings }, invoices });
  const dialogs = collectDialogs(page);
  await openTab(page, 'efaktura');
  return dialogs;
}

const button = (page, name) => page.locator('#efaktura').getByRole('button', { name, exact: true });
const calls = async (cloud, action) => (await cloud.requests(API))
  .filter(entry => new URL(entry.url, cloud.origin).searchParams.get('action') === action)
  .map(entry => JSON.parse(entry.body));
const docs = page => stored(page, 'fz8_evevorad');
const audit = page => stored(page, 'fz8_efaudit');

test.describe('readiness and creation', () => {
  test('without saved documents every step names what is missing', async ({ page }) => {
    const dialogs = await openSection(page, { invoices: [] });
    await expect(page.locator('#efInvoiceSelect option')).toHaveText(['Žiadne uložené faktúry']);
    await expect(page.locator('#efValidation')).toHaveClass('ef-validation error');
    await expect(page.locator('#efValidation')).toContainText('Pred vytvorením oprav:Nie je vybraná faktúra.Chýba názov odberateľa.');
    for (const name of ['Vytvoriť BIS XML', 'Stiahnuť XML', 'Odoslať poštárovi', 'Predvalidovať', 'Vytvoriť SK TDD']) await button(page, name).click();
    await expect.poll(() => dialogs).toEqual(['Faktúra nie je pripravená na export.', 'Faktúra nie je pripravená na export.', 'Najprv vytvor XML.', 'Najprv vyber faktúru a vytvor XML.']);
    expect(await docs(page)).toBeNull();
  });

  test('the select lists newest first; an unready selection clears both previews', async ({ page, cloud }) => {
    await openSection(page);
    await expect(page.locator('#efInvoiceSelect option')).toHaveText(['FA/2025 1 · Odberateľ s.r.o. · 100,00 €', 'FA-2025-0002 · Odberateľ s.r.o. · 100,00 €']);
    await expect(page.locator('#efValidation')).toHaveText('✓ Faktúra obsahuje základné povinné údaje pre XML export.');
    expect(await page.locator('#efXmlPreview').inputValue()).toBe(await page.evaluate(doc => efXml(doc), READY));
    await button(page, 'Vytvoriť SK TDD').click();
    await expect(page.locator('#efTddPreview')).toHaveValue(/<InvoiceNumber>FA\/2025 1<\/InvoiceNumber>/);
    expect((await calls(cloud, 'generate_tdd'))[0]).toMatchObject({ companyId: 'default', invoiceNumber: 'FA/2025 1', representativeDic: '1020304050' });

    await page.locator('#efInvoiceSelect').selectOption('unready-1');
    await expect(page.locator('#efValidation')).toHaveText('Pred vytvorením oprav:Odberateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.');
    await expect(page.locator('#efXmlPreview')).toHaveValue('');
    await expect(page.locator('#efTddPreview')).toHaveValue('');
  });

  test('a document that is not an e-invoice is neither created nor sent', async ({ page, cloud }) => {
    const proforma = invoiceRecord({ id: 'pf-1', docType: 'proforma', num: 'PF-2025-0001', customer: BUYER });
    const dialogs = await openSection(page, { settings: CONNECTOR, invoices: [proforma] });
    await expect(page.locator('#efValidation')).toContainText('Tento typ dokladu sa neposiela ako e-faktúra.');
    await button(page, 'Vytvoriť BIS XML').click();
    await button(page, 'Odoslať poštárovi').click();
    await expect.poll(() => dialogs).toEqual(['Faktúra nie je pripravená na export.']);
    expect(await docs(page)).toBeNull();
    expect(await calls(cloud, 'send')).toEqual([]);
  });
});

test.describe('sending', () => {
  test('two creations, then a send of the newer one with the preview\'s text', async ({ page, cloud }) => {
    const dialogs = await openSection(page);
    await button(page, 'Vytvoriť BIS XML').click();
    await button(page, 'Vytvoriť BIS XML').click();
    await expect(page.locator('#efInbox tbody tr')).toHaveCount(2);
    const [newer, older] = await docs(page);
    expect([newer.status, older.status, newer.invoiceId, newer.number, newer.total, newer.customer]).toEqual(['ready', 'ready', 'ready-1', 'FA/2025 1', 100, 'Odberateľ s.r.o.']);

    await button(page, 'Odoslať poštárovi').click();
    await expect.poll(() => dialogs).toEqual(['V module eFaktúra najprv nastav API adresu digitálneho poštára.']);
    await page.locator('#efPostmanUrl').fill(' https://ap.example/api ');
    await page.locator('#efPostmanToken').fill('tok-1');
    await button(page, 'Uložiť pripojenie').click();
    await expect(page.locator('#efProviderChip')).toHaveText('Poštár: testovací režim');
    const edited = (await page.locator('#efXmlPreview').inputValue()).replace('<cbc:Name>Práca</cbc:Name>', '<cbc:Name>Práca upravená</cbc:Name>');
    await page.locator('#efXmlPreview').fill(edited);
    await button(page, 'Odoslať poštárovi').click();
    await expect.poll(() => dialogs.at(-1)).toBe('eFaktúra bola odovzdaná poskytovateľovi.');

    const [request] = await calls(cloud, 'send');
    expect(request).toEqual({ url: 'https://ap.example/api', token: 'tok-1', mode: 'test', senderId: '0245:1020304050', invoiceNumber: 'FA/2025 1', receiverId: '0245:2020202020', companyId: 'default', xml: edited });
    const [sent, untouched] = await docs(page);
    expect([sent.id, sent.status, untouched.status]).toEqual([newer.id, 'sent', 'ready']);
    expect(sent.messageId).toMatch(/^AS4-/);
    expect(JSON.parse(sent.providerResponse)).toMatchObject({ status: 'sent', messageId: sent.messageId });
    expect(sent.xml).toBe(newer.xml);
    await expect(page.locator('#efInbox tbody tr').first().locator('.chip')).toHaveText('Odoslaná');
    expect((await audit(page)).map(row => row.action)).toEqual(['eFaktúra odoslaná', 'Nastavenie poštára', 'XML vytvorené', 'XML vytvorené']);
    expect((await audit(page))[0].detail).toBe('Faktúra FA/2025 1; ID správy: ' + sent.messageId);
  });

  test('every kind of send answer: the state table only, failures reported as failures', async ({ page, cloud }) => {
    const cases = [
      { answer: { status: 'delivered', id: 'P-1' }, state: 'delivered', badge: ['Doručená', 'paid'], messageId: 'P-1', alert: 'eFaktúra bola odovzdaná poskytovateľovi.', audit: ['eFaktúra odoslaná', 'Faktúra FA/2025 1; ID správy: P-1', 'info'] },
      { answer: { ok: true }, state: 'sent', badge: ['Odoslaná', 'unpaid'], messageId: '', alert: 'eFaktúra bola odovzdaná poskytovateľovi.', audit: ['eFaktúra odoslaná', 'Faktúra FA/2025 1; ID správy: neuvedené', 'info'] },
      { answer: { status: 'rejected', messageId: 'P-2', message: '<b>Príjemca</b> neexistuje' }, state: 'rejected', badge: ['Odmietnutá', 'overdue'], messageId: 'P-2', alert: '<b>Príjemca</b> neexistuje', audit: ['Odoslanie zlyhalo', '<b>Príjemca</b> neexistuje', 'error'] },
      { answer: { status: 'error' }, state: 'error', badge: ['Chyba', 'overdue'], messageId: '', alert: 'Odoslanie zlyhalo', audit: ['Odoslanie zlyhalo', 'Odoslanie zlyhalo', 'error'] },
      { answer: { status: 'queued', id: 'P-3' }, state: 'error', badge: ['Chyba', 'overdue'], messageId: 'P-3', alert: 'Poskytovateľ vrátil neznámy stav: queued', audit: ['Odoslanie zlyhalo', 'Poskytovateľ vrátil neznámy stav: queued', 'error'] },
    ];
    const dialogs = await openSection(page, { settings: CONNECTOR });
    for (const fixture of cases) {
      await cloud.queue({ path: API, status: 200, body: fixture.answer });
      await button(page, 'Odoslať poštárovi').click();
      await expect.poll(() => dialogs.at(-1)).toBe(fixture.alert);
      dialogs.length = 0;
      const [doc] = await docs(page);
      const chip = page.locator('#efInbox tbody tr').first().locator('.chip');
      expect({ state: doc.status, messageId: doc.messageId, response: JSON.parse(doc.providerResponse), badge: [await chip.textContent(), await chip.getAttribute('class')] })
        .toEqual({ state: fixture.state, messageId: fixture.messageId, response: fixture.answer, badge: [fixture.badge[0], 'chip ' + fixture.badge[1]] });
      const [entry] = await audit(page);
      expect([entry.action, entry.detail, entry.level]).toEqual(fixture.audit);
    }
    // Every answer left its record in a state that is not "ready", so each send made a new one.
    expect((await docs(page)).length).toBe(cases.length);
  });

  test('a failed send marks its record; the next send makes and sends a new one', async ({ page, cloud }) => {
    const dialogs = await openSection(page, { settings: CONNECTOR });
    await cloud.queue({ path: API, status: 502, body: { error: 'Poskytovateľ neodpovedá.' } });
    await button(page, 'Odoslať poštárovi').click();
    await expect.poll(() => dialogs).toEqual(['Poskytovateľ neodpovedá.']);
    const [failed] = await docs(page);
    expect([failed.status, failed.providerResponse]).toEqual(['error', 'Poskytovateľ neodpovedá.']);
    await expect(page.locator('#efInbox tbody tr .chip')).toHaveText(['Chyba']);
    expect((await audit(page))[0]).toMatchObject({ action: 'Odoslanie zlyhalo', detail: 'Poskytovateľ neodpovedá.', level: 'error' });

    await cloud.queue({ path: API, status: 503, body: 'not json', headers: { 'Content-Type': 'text/plain' } });
    await button(page, 'Odoslať poštárovi').click();
    await expect.poll(() => dialogs.length).toBe(2);
    expect(dialogs[1]).toMatch(/JSON/);
    await button(page, 'Odoslať poštárovi').click();
    await expect.poll(() => dialogs.at(-1)).toBe('eFaktúra bola odovzdaná poskytovateľovi.');
    expect((await docs(page)).map(doc => doc.status)).toEqual(['sent', 'error', 'error']);
  });
});

test.describe('connector, prevalidation and tax data document', () => {
  test('testing without an address saves the connector off and sends nothing; with one, shows the answer as text', async ({ page, cloud }) => {
    const dialogs = await openSection(page);
    await expect(page.locator('#efProviderChip')).toHaveText('Poštár nepripojený');
    await button(page, 'Otestovať').click();
    await expect(page.locator('#efConnectionResult')).toHaveText('Najprv zadaj API adresu poskytovateľa.');
    await expect(page.locator('#efConnectionResult')).toHaveClass('ef-validation error');
    expect(dialogs).toEqual(['Nastavenie digitálneho poštára bolo uložené.']);
    expect((await audit(page))[0]).toMatchObject({ action: 'Nastavenie poštára', detail: 'API konektor bol vypnutý.' });
    expect(await calls(cloud, 'test')).toEqual([]);

    await page.locator('#efPostmanMode').selectOption('production');
    await page.locator('#efPostmanUrl').fill('https://ap.example/api');
    await page.locator('#efPostmanToken').fill('tok-2');
    await page.locator('#efSenderId').fill('0245:9999999999');
    await button(page, 'Otestovať').click();
    await expect(page.locator('#efConnectionResult')).toHaveText('Poskytovateľ odpovedá (produkčný režim).');
    await expect(page.locator('#efProviderChip')).toHaveText('Poštár: produkcia');
    expect(await calls(cloud, 'test')).toEqual([{ url: 'https://ap.example/api', token: 'tok-2', mode: 'production' }]);
    expect(await stored(page, 'fz8_settings')).toMatchObject({ efPostmanMode: 'production', efPostmanUrl: 'https://ap.example/api', efPostmanToken: 'tok-2', efSenderId: '0245:9999999999' });
    expect(await page.evaluate(() => transferableSettings().efPostmanToken)).toBeUndefined();

    await cloud.queue({ path: API, status: 200, body: { message: '<img src=x onerror="window.hit=1">' } });
    await button(page, 'Otestovať').click();
    await expect(page.locator('#efConnectionResult')).toHaveText('<img src=x onerror="window.hit=1">');
    await cloud.queue({ path: API, status: 401, body: { error: '<i>Neplatný</i> token' } });
    await button(page, 'Otestovať').click();
    await expect(page.locator('#efConnectionResult')).toHaveText('<i>Neplatný</i> token');
    expect((await audit(page))[0]).toMatchObject({ action: 'Chyba pripojenia', detail: '<i>Neplatný</i> token', level: 'error' });
    expect(await page.locator('#efConnectionResult img, #efConnectionResult i').count()).toBe(0);
  });

  test('prevalidation: results with warnings, and the shell\'s offline answer', async ({ page, cloud }) => {
    await openSection(page);
    await button(page, 'Predvalidovať').click();
    await expect(page.locator('#efValidation')).toHaveText('✓ TARVEN predvalidácia prešla.Nejde o oficiálnu Peppol/SK schematron validáciu.');
    expect((await calls(cloud, 'prevalidate'))[0]).toEqual({ companyId: 'default', xml: await page.locator('#efXmlPreview').inputValue() });

    await cloud.queue({ path: API, status: 200, body: { validation: { valid: false, errors: ['<b>Chyba</b> A'], warnings: ['Pozor B'] } } });
    await button(page, 'Predvalidovať').click();
    await expect(page.locator('#efValidation')).toHaveText('✕ XML má chyby.<b>Chyba</b> AUpozornenie: Pozor BNejde o oficiálnu Peppol/SK schematron validáciu.');
    expect((await audit(page))[0]).toMatchObject({ action: 'BIS predvalidácia', detail: '<b>Chyba</b> A; Upozornenie: Pozor B', level: 'error' });

    await cloud.queue({ path: API, status: 302, headers: { Location: 'https://127.0.0.1:1/vevorad/efaktura-api.php' } });
    await button(page, 'Predvalidovať').click();
    await expect(page.locator('#efValidation')).toHaveText(OFFLINE_TEXT);
    expect((await audit(page)).slice(0, 3).map(row => [row.action, row.detail, row.level])).toEqual([
      ['Predvalidácia zlyhala', OFFLINE_TEXT, 'error'],
      ['BIS predvalidácia', '<b>Chyba</b> A; Upozornenie: Pozor B', 'error'],
      ['BIS predvalidácia', 'Bez štrukturálnych chýb', 'info'],
    ]);
  });

  test('downloads name a number with slashes and spaces safely', async ({ page }) => {
    const dialogs = await openSection(page);
    const save = async click => {
      const download = page.waitForEvent('download');
      await click();
      const file = await download;
      return [file.suggestedFilename(), readFileSync(await file.path(), 'utf8')];
    };
    const [xmlName, xml] = await save(() => button(page, 'Stiahnuť XML').click());
    expect([xmlName, xml]).toEqual(['eFaktura_FA_2025_1.xml', await page.locator('#efXmlPreview').inputValue()]);
    await button(page, 'Stiahnuť TDD XML').click();
    await expect.poll(() => dialogs).toEqual(['Najprv vytvor TDD návrh.']);
    await button(page, 'Vytvoriť SK TDD').click();
    await expect.poll(() => dialogs.length).toBe(2);
    const [tddName, tdd] = await save(() => button(page, 'Stiahnuť TDD XML').click());
    expect([tddName, tdd]).toEqual(['TDD_FA_2025_1.xml', await page.locator('#efTddPreview').inputValue()]);
    expect((await audit(page)).map(row => [row.action, row.detail])).toEqual([
      ['TDD stiahnuté', 'TDD_FA_2025_1.xml'],
      ['SK TDD návrh vytvorený', expect.stringMatching(/^Faktúra FA\/2025 1; UUID [0-9a-f-]{36}$/)],
      ['XML stiahnuté', 'Export FA/2025 1 bol uložený do zariadenia.'],
    ]);
  });
});

test.describe('inbox and audit', () => {
  test('import with and without an ID, filters, opening and deleting', async ({ page }) => {
    const dialogs = await openSection(page);
    const input = page.locator('#efaktura input[type=file]');
    const ubl = '<?xml version="1.0"?><Invoice><cbc:CustomizationID>urn:x</cbc:CustomizationID><cbc:ID schemeID="x">INV-7</cbc:ID></Invoice>';
    await input.setInputFiles({ name: 'prijata.xml', mimeType: 'application/xml', buffer: Buffer.from(ubl) });
    await expect(page.locator('#efInbox tbody tr')).toHaveCount(1);
    await expect(input).toHaveValue('');
    await input.setInputFiles({ name: 'bez-cisla.xml', mimeType: 'application/xml', buffer: Buffer.from('nie je to XML') });
    await expect(page.locator('#efInbox tbody tr')).toHaveCount(2);
    const [noId, inv7] = await docs(page);
    expect([noId.number, inv7.number, inv7.direction, inv7.status, inv7.total, inv7.xml, inv7.providerResponse, inv7.invoiceId]).toEqual(['Prijatá eFaktúra', 'INV-7', 'incoming', 'accepted', 0, ubl, 'Ručný import', '']);
    expect(inv7.messageId).toMatch(/^import-\d+$/);
    await expect(page.locator('#efInbox tbody tr').nth(1).locator('td').nth(0)).toHaveText('INV-7 · 0,00 €');
    await expect(page.locator('#efInbox tbody tr').nth(1).locator('td').nth(1)).toHaveText('Prijatá');
    await expect(page.locator('#efInbox tbody tr').nth(1).locator('.chip')).toHaveText('Prijatá');
    expect((await audit(page)).map(row => row.detail)).toEqual(['bez-cisla.xml', 'prijata.xml']);

    await button(page, 'Vytvoriť BIS XML').click();
    await page.locator('#efDirection').selectOption('incoming');
    await expect(page.locator('#efInbox tbody tr')).toHaveCount(2);
    await page.locator('#efStatus').selectOption('ready');
    await expect(page.locator('#efInbox')).toHaveText('Schránka je prázdna.');
    await page.locator('#efDirection').selectOption('');
    await expect(page.locator('#efInbox tbody tr')).toHaveCount(1);
    await page.locator('#efStatus').selectOption('');

    await page.locator('#efInbox tbody tr').nth(2).getByRole('button', { name: 'XML' }).click();
    await expect(page.locator('#efXmlPreview')).toHaveValue(ubl);
    await expect(page.locator('#efInvoiceSelect')).toHaveValue('ready-1');
    await page.locator('#efInbox tbody tr').nth(1).getByRole('button', { name: 'Zmazať' }).click();
    await expect(page.locator('#efInbox tbody tr')).toHaveCount(2);
    expect(dialogs).toEqual(['Zmazať tento záznam zo schránky?']);
    expect((await docs(page)).map(doc => doc.number)).toEqual(['FA/2025 1', 'INV-7']);
  });

  test('the audit keeps the newest 300 entries', async ({ page }) => {
    await openSection(page);
    const full = Array.from({ length: 300 }, (_, n) => ({ id: 'a' + n, at: '2025-06-01T08:00:00.000Z', action: 'Krok ' + n, detail: '', level: 'info' }));
    await page.evaluate(rows => saveStore('fz8_efaudit', rows), full);
    await page.evaluate(() => addEfAudit('Nový krok', 'detail'));
    const rows = await audit(page);
    expect([rows.length, rows[0].action, rows[0].level, rows[1].action, rows.at(-1).action]).toEqual([300, 'Nový krok', 'info', 'Krok 0', 'Krok 298']);
    await expect(page.locator('#efAudit .ef-audit-row')).toHaveCount(300);
    await expect(page.locator('#efAudit .ef-audit-row').first()).toContainText('Nový krok');
  });
});
