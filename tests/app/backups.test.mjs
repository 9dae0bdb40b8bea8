// Backups: the manual backup and its restore, deleting the scope's data, the backup settings and
// the folder backup with its pruning and daily run.
import { test, expect } from '../support/fixtures.mjs';
import { appReady, collectDialogs, openApp, readDatabase, readScopeRecords, seedDatabase, seedLocalStorage } from '../support/page.mjs';
import { NOW, SUPPLIER, invoiceRecord, openTab, stored } from '../support/invoicing.mjs';
import { startCloudSession } from '../support/session.mjs';

const USER_SCOPE = 'user:ana@firma.sk|company:default';
const FOLDER_BACKUP_FILE = 'TARVEN-zaloha-2025-06-15T10-00-00-000Z.json';
const PAYLOAD_KEYS = { invoices: 'fz8_invoices', customers: 'fz8_customers', products: 'fz8_products', settings: 'fz8_settings',
  draft: 'fz8_draft', eInvoices: 'fz8_evevorad', eAudit: 'fz8_efaudit' };
const DATA = {
  invoices: [invoiceRecord({ id: 'inv-1', num: 'FA-2025-0001' }), invoiceRecord({ id: 'inv-2', num: 'FA-2025-0002', total: 250.35 })],
  customers: [{ id: 'c-1', name: 'Odberateľ s.r.o.', ico: '87654321' }],
  products: [{ id: 'p-1', name: 'Práca', price: 100, unit: 'h', vat: 0 }],
  settings: { profileReady: true, ...SUPPLIER, backupMode: 'off', backupKeep: 30, logo: 'data:image/png;base64,AAAA' },
  draft: { id: 'draft-1', num: 'FA-2025-0003', customer: { name: 'Koncept a.s.' }, items: [{ desc: 'Návrh', qty: 2, unit: 'ks', price: 10 }] },
  eInvoices: [{ id: 'ef-1', invoiceId: 'inv-1', status: 'sent' }],
  eAudit: [{ at: '2025-06-10T08:00:00.000Z', action: 'send', invoiceId: 'inv-1' }],
};
// Without a draft, so that its restore toast stays out of the tests that read toasts.
const WITHOUT_DRAFT = { ...DATA, draft: undefined };

// The guest's application with the page's timers standing still at NOW, so that no draft save
// or daily backup runs unless a test lets the clock go on. Scope keys go into local storage in
// their scoped form, as an older version left them; `bare` ones under the bare key.
async function openGuest(page, scopeKeys = {}, bare = {}) {
  const now = Date.parse(NOW);
  await page.clock.install({ time: now - 60_000 });
  await page.clock.pauseAt(now);
  const entries = { fp_guest_mode: '1', ...bare };
  for (const [key, value] of Object.entries(scopeKeys)) entries[key + '::guest'] = value;
  await seedLocalStorage(page, entries);
  await openApp(page);
}

function scopeKeysOf(data) {
  return Object.fromEntries(Object.entries(PAYLOAD_KEYS).filter(([field]) => data[field] !== undefined).map(([field, key]) => [key, data[field]]));
}

const lastBackupDate = page => page.evaluate(() => readScoped('fz8_lastCloudBackup'));
const payload = page => page.evaluate(() => backupPayload());
const withoutCreated = ({ created, ...rest }) => rest;

// Runs `action` and waits for the reload it causes.
async function expectReload(page, action) {
  await Promise.all([page.waitForEvent('load'), action()]);
  await appReady(page);
}

function chooseBackupFile(page, content, name = 'zaloha.json') {
  const text = typeof content === 'string' ? content : JSON.stringify(content);
  return page.setInputFiles('#backupFile', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
}

async function download(page, action) {
  const [file] = await Promise.all([page.waitForEvent('download'), action()]);
  const { readFile } = await import('node:fs/promises');
  return { name: file.suggestedFilename(), text: await readFile(await file.path(), 'utf8') };
}

// The settings section, also behind the onboarding dialog that an emptied profile brings up.
const showSettings = page => page.evaluate(() => showTab('settings', navButton('settings')));
const settingsCard = (page, title) => page.locator('#settings .card', { has: page.locator('h2', { hasText: title }) });

test.describe('manual backup and restore', () => {
  test('backup, deletion and restore give back the same data, and the editor writes nothing in between', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await seedDatabase(page, USER_SCOPE, { fz8_invoices: [invoiceRecord({ id: 'other' })] });
    const { eInvoices, ...scoped } = DATA;
    await openGuest(page, { ...scopeKeysOf(scoped), fp_cloud_version: '2025-06-01T00:00:00.000Z' },
      { fz8_evevorad: JSON.stringify(eInvoices), fz8_settings: JSON.stringify({ sname: 'Staré' }) });
    await page.evaluate(() => saveStore('fz8_settings', { ...settings(), apiKey: 'qr-key' }));
    const before = await payload(page);
    expect(withoutCreated(before)).toEqual({ version: 20, ...DATA });

    await openTab(page, 'settings');
    const backup = await download(page, () => page.click('text=Stiahnuť zálohu'));
    expect(backup.name).toBe('tarven-zaloha-2025-06-15.json');
    expect(backup.text).toBe(JSON.stringify(before, null, 2));

    // Unsaved typing in the editor would be written as a draft when the page unloads.
    await page.evaluate(() => { $('cname').value = 'Rozpísané'; });
    await expectReload(page, () => settingsCard(page, 'Ručná záloha a obnova').locator('text=Vymazať všetky údaje').click());
    expect(dialogs).toEqual(['Naozaj vymazať všetky faktúry, odberateľov, položky a nastavenia v tomto profile?']);
    expect(await readScopeRecords(page, 'guest')).toEqual({});
    expect(await readDatabase(page, 'syncQueue')).toEqual([]);
    expect(withoutCreated(await payload(page))).toEqual({ version: 20, invoices: [], customers: [], products: [], settings: {}, draft: null, eInvoices: [], eAudit: [] });
    const localKeys = await page.evaluate(() => Object.keys(localStorage).sort());
    expect(localKeys).toEqual(['fp_guest_mode', 'fp_storage_scope']);
    expect(Object.keys(await readScopeRecords(page, USER_SCOPE))).toEqual(['fz8_invoices']);

    await page.evaluate(() => { $('cname').value = 'Iný rozpísaný'; });
    await showSettings(page);
    await expectReload(page, () => chooseBackupFile(page, backup.text, backup.name));
    expect(dialogs.slice(1)).toEqual(['Obnova prepíše aktuálne údaje. Pokračovať?']);
    expect(withoutCreated(await payload(page))).toEqual(withoutCreated(before));
    const queue = await readDatabase(page, 'syncQueue');
    expect(queue.map(entry => [entry.scope, entry.resource])).toEqual(
      ['fz8_invoices', 'fz8_customers', 'fz8_products', 'fz8_settings', 'fz8_evevorad', 'fz8_efaudit'].map(key => ['guest', key]));
    expect(await page.evaluate(() => readScoped('fp_local_updated'))).toBe('2025-06-15T10:00:00.000Z');
  });

  test('a file that is not a backup changes nothing', async ({ page }) => {
    const dialogs = collectDialogs(page);
    await openGuest(page, scopeKeysOf(DATA));
    await openTab(page, 'settings');
    const before = await readScopeRecords(page, 'guest');
    const files = [
      'toto nie je json',
      [],
      { invoices: [], customers: {}, settings: {} },
      { invoices: [], customers: [] },
      { invoices: [], customers: [], settings: 'nastavenia' },
      { invoices: [], customers: [], settings: [] },
      { invoices: [], customers: [], settings: {}, products: 'položky' },
      { invoices: [], customers: [], settings: {}, draft: ['koncept'] },
    ];
    for (const file of files) {
      dialogs.length = 0;
      await chooseBackupFile(page, file);
      await expect.poll(() => dialogs).toEqual(['Súbor nie je platná záloha aplikácie.']);
    }
    expect(await readScopeRecords(page, 'guest')).toEqual(before);
    expect(await readDatabase(page, 'syncQueue')).toEqual([]);
  });

  test('declining the question keeps the data', async ({ page }) => {
    const dialogs = collectDialogs(page, { accept: false });
    await openGuest(page, scopeKeysOf(DATA));
    await openTab(page, 'settings');
    await page.evaluate(() => { window.sameDocument = true; });
    await chooseBackupFile(page, { invoices: [], customers: [], settings: {} });
    await expect.poll(() => dialogs).toEqual(['Obnova prepíše aktuálne údaje. Pokračovať?']);
    expect(await page.evaluate(() => [window.sameDocument, invs().length])).toEqual([true, 2]);
  });

  test('missing parts: settings null keeps only the local-only keys, no draft keeps the draft, absent lists are emptied', async ({ page }) => {
    collectDialogs(page);
    await openGuest(page, scopeKeysOf({ ...DATA, settings: { ...DATA.settings, apiKey: 'qr-key', efPostmanToken: '' } }));
    await openTab(page, 'settings');
    await expectReload(page, () => chooseBackupFile(page, { invoices: [DATA.invoices[0]], customers: [], settings: null }));
    expect(withoutCreated(await payload(page))).toEqual({ version: 20, invoices: [DATA.invoices[0]], customers: [], products: [], settings: {},
      draft: DATA.draft, eInvoices: [], eAudit: [] });
    expect(await stored(page, 'fz8_settings')).toEqual({ apiKey: 'qr-key' });

    // From another device: this device's non-empty key stays, an empty one takes the file's value.
    await showSettings(page);
    await expectReload(page, () => chooseBackupFile(page, { invoices: [], customers: [], settings: { sname: 'Iná', apiKey: 'cudzí', efPostmanToken: 'token-z-druhého' } }));
    expect(await stored(page, 'fz8_settings')).toEqual({ sname: 'Iná', apiKey: 'qr-key', efPostmanToken: 'token-z-druhého' });
  });

  test('a refused write leaves the scope as it was, reports it and does not reload', async ({ page }) => {
    collectDialogs(page);
    await openGuest(page, scopeKeysOf(DATA));
    await openTab(page, 'settings');
    const before = await readScopeRecords(page, 'guest');
    await page.evaluate(() => {
      window.sameDocument = true;
      const put = IDBObjectStore.prototype.put;
      let calls = 0;
      IDBObjectStore.prototype.put = function refuseThird(...args) {
        calls += 1;
        if (calls === 3) throw new DOMException('Úložisko je plné.', 'QuotaExceededError');
        return put.apply(this, args);
      };
    });
    await chooseBackupFile(page, { invoices: [], customers: [], products: [], settings: {}, draft: null });
    await expect(page.locator('.toast.error')).toHaveText('Obnova zlyhala: Úložisko je plné.');
    expect(await page.evaluate(() => [window.sameDocument, invs().length, storedDataReplaced])).toEqual([true, 2, false]);
    expect(await readScopeRecords(page, 'guest')).toEqual(before);
    expect(await readDatabase(page, 'syncQueue')).toEqual([]);
  });

  test('with the host bridge, the text file goes to the bridge instead of a download', async ({ page }) => {
    await openGuest(page, scopeKeysOf(DATA));
    const calls = await page.evaluate(() => {
      const received = [];
      window.TarvenNative = { saveTextFile: (...args) => received.push(args) };
      exportBackup();
      downloadTextFile('poznamka.txt', 'Ahoj', 'text/plain');
      return received;
    });
    expect(calls.map(([name, , type]) => [name, type])).toEqual([['tarven-zaloha-2025-06-15.json', 'application/json'], ['poznamka.txt', 'text/plain']]);
    expect(JSON.parse(calls[0][1]).invoices).toEqual(DATA.invoices);
  });
});

test('the backup settings store the mode and a keep value limited to 1 to 365', async ({ page }) => {
  await openGuest(page, { fz8_settings: DATA.settings });
  await openTab(page, 'settings');
  const card = settingsCard(page, 'Cloud, synchronizácia a externé zálohy');
  await expect(card.locator('#backupStatus')).toHaveText('Zálohy sú voliteľné. Ak prehliadač nepodporuje zápis do priečinka, TARVEN ponúkne klasické stiahnutie súboru.');
  await expect(card.locator('#backupFolderState')).toHaveText('Nevybraný');
  for (const [typed, keep] of [['0', 30], ['', 30], ['400', 365], ['12', 12], ['-3', 1]]) {
    await card.locator('#backupMode').selectOption('save');
    await card.locator('#backupKeep').fill(typed);
    await card.locator('text=Uložiť nastavenie').click();
    expect(await stored(page, 'fz8_settings')).toMatchObject({ ...SUPPLIER, backupMode: 'save', backupKeep: keep });
    await expect(card.locator('#backupKeep')).toHaveValue(String(keep));
    await expect(card.locator('#backupStatus')).toHaveText('Nastavenie záloh bolo uložené.');
  }
});

test.describe('folder backup', () => {
  const folderName = 'Zálohy TARVEN';
  // A private folder of the origin stands in for the folder the user picks.
  const useFolderPicker = page => page.addInitScript(name => {
    window.showDirectoryPicker = async options => {
      window.pickerOptions = options;
      return (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
    };
  }, folderName);
  const folderFiles = page => page.evaluate(async name => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
    const files = {};
    for await (const [file, entry] of folder.entries()) if (entry.kind === 'file') files[file] = await (await entry.getFile()).text();
    return files;
  }, folderName);
  // Names only: a file that is being written may be gone by the time its content would be read.
  const folderNames = page => page.evaluate(async name => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
    const names = [];
    for await (const [file, entry] of folder.entries()) if (entry.kind === 'file' && !file.endsWith('.crswap')) names.push(file);
    return names.sort();
  }, folderName);
  const putFiles = (page, names) => page.evaluate(async ({ name, names }) => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
    for (const file of names) {
      const writable = await (await folder.getFileHandle(file, { create: true })).createWritable();
      await writable.write('{}');
      await writable.close();
    }
  }, { name: folderName, names });

  test('"Zálohovať teraz" picks the folder, writes the payload and keeps the newest files', async ({ page }) => {
    await useFolderPicker(page);
    await openGuest(page, scopeKeysOf({ ...WITHOUT_DRAFT, settings: { ...DATA.settings, backupKeep: '3' } }));
    const older = ['10', '11', '12', '13', '14'].map(day => `TARVEN-zaloha-2025-06-${day}T08-00-00-000Z.json`);
    await putFiles(page, [...older, 'tarven-zaloha-2025-06-20.json', 'faktury.pdf']);
    await openTab(page, 'settings');
    await page.click('text=Zálohovať teraz');
    await expect(page.locator('.toast.success').last()).toHaveText('Záloha bola úspešne uložená.');
    await expect(page.locator('.toast.success').first()).toHaveText('Priečinok pre zálohy bol pripojený.');
    expect(await page.evaluate(() => window.pickerOptions)).toEqual({ id: 'tarven-backups', mode: 'readwrite' });

    const files = await folderFiles(page);
    expect(Object.keys(files).sort()).toEqual([FOLDER_BACKUP_FILE, older[3], older[4], 'faktury.pdf', 'tarven-zaloha-2025-06-20.json'].sort());
    expect(files[FOLDER_BACKUP_FILE]).toBe(JSON.stringify(await payload(page), null, 2));
    await expect(page.locator('#backupFolderState')).toHaveText(folderName);
    await expect(page.locator('#backupStatus')).toHaveText(new RegExp('^Posledná záloha: .+ · ' + FOLDER_BACKUP_FILE.replace(/\./g, '\\.') + '$'));
    expect(await lastBackupDate(page)).toBe('2025-06-15');
    expect(await page.evaluate(() => backupHandle().name)).toBe(folderName);
  });

  test('the daily backup runs once per UTC day and scope, on the day\'s first start', async ({ page }) => {
    await useFolderPicker(page);
    await openGuest(page, scopeKeysOf(WITHOUT_DRAFT));
    await openTab(page, 'settings');
    await page.click('text=Vybrať priečinok');
    await expect(page.locator('.toast.success')).toHaveText('Priečinok pre zálohy bol pripojený.');
    await expect(page.locator('#backupStatus')).toHaveText('Vybraný priečinok: ' + folderName);
    // The start delay passes on the page's clock, so a file's stamp is 1.2 s after the start.
    const backupDays = async () => (await folderNames(page)).map(name => /^TARVEN-zaloha-(\d{4}-\d\d-\d\d)T\d\d-\d\d-\d\d-\d{3}Z\.json$/.exec(name)?.[1] ?? name);

    // Choosing the daily mode runs the day's backup after the start delay.
    await page.selectOption('#backupMode', 'daily');
    await page.locator('text=Uložiť nastavenie').first().click();
    expect(await backupDays()).toEqual([]);
    await page.clock.runFor(1300);
    await expect.poll(backupDays).toEqual(['2025-06-15']);
    // The day is recorded once the file is written; a start before that would back up again.
    await expect.poll(() => lastBackupDate(page)).toBe('2025-06-15');

    // A second start on the same day writes nothing.
    await page.reload();
    await appReady(page);
    await expect(page.locator('#backupFolderState')).toHaveText(folderName);
    await page.clock.runFor(1300);
    await page.waitForTimeout(300);
    expect(await backupDays()).toEqual(['2025-06-15']);

    // Another scope keeps its own date: the user's scope has no folder, so nothing runs there.
    expect(await page.evaluate(async () => { await activateUserStorage('ana@firma.sk'); return [backupHandle(), await runDailyBackupIfNeeded()]; })).toEqual([null, false]);

    // The next UTC day's first start writes the next file.
    await page.evaluate(() => activateGuestStorage());
    await page.clock.pauseAt(Date.parse('2025-06-16T00:00:05Z'));
    await page.reload();
    await appReady(page);
    await page.clock.runFor(1300);
    await expect.poll(backupDays).toEqual(['2025-06-15', '2025-06-16']);
    expect(await lastBackupDate(page)).toBe('2025-06-16');
  });

  test('in the mode "save" each invoice save writes a folder backup, and nothing happens without a folder', async ({ page }) => {
    await useFolderPicker(page);
    await openGuest(page, scopeKeysOf({ ...WITHOUT_DRAFT, settings: { ...DATA.settings, backupMode: 'save' } }));
    const saveNewInvoice = async customer => {
      await page.evaluate(() => newInvoice());
      await page.fill('#cname', customer);
      await page.fill('#caddress', 'Dlhá 2, Košice');
      await page.locator('#items .item').first().locator('.desc').fill('Montáž');
      await page.locator('#items .item').first().locator('.price').fill('80');
      await page.evaluate(() => saveInvoice());
      await expect(page.locator('.toast.success').last()).toHaveText(/uložená offline/);
    };
    await saveNewInvoice('Bez priečinka s.r.o.');
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => window.pickerOptions)).toBeUndefined();
    expect(await folderNames(page)).toEqual([]);
    await expect(page.locator('.toast.error')).toHaveCount(0);

    await openTab(page, 'settings');
    await page.click('text=Vybrať priečinok');
    await openTab(page, 'edit');
    await saveNewInvoice('S priečinkom a.s.');
    await expect.poll(() => folderNames(page)).toEqual([FOLDER_BACKUP_FILE]);
    const backup = JSON.parse((await folderFiles(page))[FOLDER_BACKUP_FILE]);
    expect(backup.invoices.map(invoice => invoice.customer.name)).toEqual(['S priečinkom a.s.', 'Bez priečinka s.r.o.', ...DATA.invoices.map(invoice => invoice.customer.name)]);
  });

  test('without the folder picker the backup is downloaded on request and nothing happens silently', async ({ page }) => {
    await page.addInitScript(() => { window.showDirectoryPicker = undefined; });
    await openGuest(page, scopeKeysOf(WITHOUT_DRAFT));
    await openTab(page, 'settings');
    await page.click('text=Vybrať priečinok');
    await expect(page.locator('.toast.error')).toHaveText('Tento prehliadač nepodporuje trvalý výber priečinka. Použite tlačidlo Stiahnuť zálohu.');
    expect(await page.evaluate(() => runCloudBackup(false))).toBe(false);
    const file = await download(page, () => page.click('text=Zálohovať teraz'));
    expect(file.name).toBe(FOLDER_BACKUP_FILE);
    expect(file.text).toBe(JSON.stringify(await payload(page), null, 2));
    await expect(page.locator('.toast.success')).toHaveText('Záloha bola stiahnutá do zariadenia.');
    expect(await lastBackupDate(page)).toBe(null);
  });

  test('a lapsed permission stops silent backups, and a failed write is reported and leaves no file', async ({ page }) => {
    await openGuest(page, scopeKeysOf(WITHOUT_DRAFT));
    await openTab(page, 'settings');
    // Handles with behaviour of the test's choosing live in the mirror only.
    const result = await page.evaluate(async () => {
      const removed = [];
      const folder = (permission, write) => ({
        name: 'NAS',
        queryPermission: async () => permission,
        requestPermission: async () => 'denied',
        getFileHandle: async () => ({ createWritable: async () => ({ write, close: async () => {}, abort: async () => {} }) }),
        removeEntry: async name => { removed.push(name); },
        entries: async function* entries() {},
      });
      TarvenOffline.writeSync('fz8_backup_handle', folder('prompt'));
      const silent = await runCloudBackup(false);
      const asked = await runCloudBackup(true);
      TarvenOffline.writeSync('fz8_backup_handle', folder('granted', async () => { throw new Error('Disk je plný.'); }));
      const failed = await runCloudBackup(true);
      return { silent, asked, failed, removed, last: readScoped('fz8_lastCloudBackup') };
    });
    expect(result).toEqual({ silent: false, asked: false, failed: false, removed: [FOLDER_BACKUP_FILE], last: null });
    await expect(page.locator('.toast.error')).toHaveText(['Vyberte alebo znovu povoľte priečinok pre zálohy.', 'Zálohovanie zlyhalo: Disk je plný.']);
    await expect(page.locator('#backupStatus')).toHaveText('Chyba zálohy: Disk je plný.');
  });

  test('pruning deletes only this product\'s oldest backups, never the file just written', async ({ page }) => {
    await openGuest(page);
    const backup = day => `TARVEN-zaloha-2025-06-${day}T08-00-00-000Z.json`;
    const others = [['tarven-zaloha-2025-06-20.json', 'file'], ['TARVEN-zaloha-2025-06-21.json', 'file'],
      ['TARVEN-ZALOHA-2025-06-22T08-00-00-000Z.json', 'file'], [backup(23) + '.bak', 'file'],
      ['tarven-zaloha-2025-06-24t08-00-00-000z.json', 'file'], ['poznamky.txt', 'file'], [backup(25), 'directory']];
    const otherNames = others.map(([name]) => name);
    const cases = [
      { keep: 3, current: backup(15), backups: [11, 12, 13, 14, 15], stuck: backup(12),
        attempts: [backup(12), backup(11)], left: [backup(12), backup(13), backup(14), backup(15)] },
      // Written after the clock was set back: older by its name, yet the file just written.
      { keep: 2, current: backup('09'), backups: ['09', 13, 14, 15], attempts: [backup(14), backup(13)], left: [backup('09'), backup(15)] },
      { keep: 0, current: '', backups: [13, 14], attempts: [backup(13)], left: [backup(14)] },
    ];
    for (const { keep, current, backups, stuck, attempts, left } of cases) {
      const files = [...backups.map(day => [backup(day), 'file']), ...others];
      const result = await page.evaluate(async ({ files, stuck, keep, current }) => {
        const present = new Map(files);
        const tried = [];
        const folder = {
          entries: async function* entries() { for (const [name, kind] of present) yield [name, { kind }]; },
          removeEntry: async name => {
            tried.push(name);
            if (name === stuck) throw new DOMException('Súbor je zamknutý.', 'NoModificationAllowedError');
            present.delete(name);
          },
        };
        await trimBackupFolder(folder, keep, current);
        return { attempts: tried, left: [...present.keys()].sort() };
      }, { files, stuck, keep, current });
      expect(result).toEqual({ attempts, left: [...left, ...otherNames].sort() });
    }
  });
});

// The signed-in user's application with the account dialog open on one pane. `integrations` are
// the company's stored integration settings.
const EMAIL = 'ana@firma.sk';
async function openAccountPane(page, cloud, tab, integrations) {
  await startCloudSession(page, cloud, { email: EMAIL, companies: [{ id: 'default', name: 'Stolárstvo Novák' }] });
  if (integrations) {
    expect((await page.request.post('/integration-api.php?action=save', { data: { companyId: 'default', settings: integrations } })).ok()).toBe(true);
  }
  const entries = { fp_cloud_user: EMAIL };
  for (const [key, value] of Object.entries(scopeKeysOf(WITHOUT_DRAFT))) entries[key + '::' + encodeURIComponent(USER_SCOPE)] = value;
  await seedLocalStorage(page, entries);
  await openApp(page);
  await page.waitForFunction(() => window.TarvenV13.account !== null);
  await page.evaluate(() => openCloudAccount());
  await page.click(`[data-account-tab="${tab}"]`);
}

test.describe('connected backup', () => {
  const BACKUP_CALLS = '/vevorad/integration-api.php';
  const shownFields = page => page.locator('[data-backup-field]:not([hidden]) input').evaluateAll(inputs => inputs.map(input => input.id));
  const lastBody = async (cloud, action) => JSON.parse((await cloud.requests(BACKUP_CALLS)).filter(entry => entry.url.endsWith('action=' + action)).at(-1).body);
  const pane = page => page.locator('#accountPaneBackups');

  test('the form shows each destination\'s fields and saves secrets only when typed', async ({ page, cloud }) => {
    await openAccountPane(page, cloud, 'backups');
    await expect(pane(page).locator('h2')).toHaveText('Cloudové zálohovanie');
    await expect(page.locator('#backupCompanyBadge')).toHaveText('Stolárstvo Novák');
    await expect(page.locator('#connectedBackupStatus')).toHaveText('Používa sa lokálne stiahnutie.');
    await expect(page.locator('.backup-provider b')).toHaveText(['Lokálne stiahnutie', 'Google Drive', 'OneDrive', 'Dropbox', 'WebDAV / NAS', 'S3 / vlastný cloud']);
    const expectations = { download: [], googledrive: ['ixBackupToken', 'ixBackupFolder'], onedrive: ['ixBackupToken'], dropbox: ['ixBackupToken'],
      webdav: ['ixBackupUrl', 'ixBackupUser', 'ixBackupPass'], custom: ['ixBackupPresigned'] };
    for (const [provider, fields] of Object.entries(expectations)) {
      await page.locator(`.backup-provider[data-provider="${provider}"]`).click();
      expect(await shownFields(page)).toEqual(fields);
      await expect(page.locator('.backup-provider.active')).toHaveAttribute('data-provider', provider);
    }
    expect(await page.evaluate(() => ['ixBackupToken', 'ixBackupPass', 'ixBackupPresigned', 'ixBackupUrl'].map(id => $(id).type))).toEqual(['password', 'password', 'password', 'url']);
    await expect(page.locator('#ixBackupUrl')).toHaveAttribute('placeholder', /remote\.php\/dav\/files\/user\/TARVEN$/);
    await expect(page.locator('#ixBackupPresigned')).toHaveAttribute('placeholder', /\{filename\}$/);

    await page.locator('.backup-provider[data-provider="webdav"]').click();
    await page.fill('#ixBackupUrl', ' https://nas.firma.sk/remote.php/dav/files/ana/TARVEN ');
    await page.fill('#ixBackupUser', ' ana ');
    await page.fill('#ixBackupPass', 'heslo-nas');
    await page.selectOption('#ixBackupSchedule', 'weekly');
    await page.fill('#ixBackupKeep', '12');
    await pane(page).locator('text=Uložiť nastavenie').click();
    await expect(page.locator('.toast.success')).toHaveText('Cloudové zálohovanie bolo uložené.');
    expect(await lastBody(cloud, 'save')).toEqual({ companyId: 'default', settings: { backup: {
      provider: 'webdav', schedule: 'weekly', keep: '12', accessToken: '__KEEP__', folderId: '', url: 'https://nas.firma.sk/remote.php/dav/files/ana/TARVEN',
      username: 'ana', password: 'heslo-nas', presignedUrl: '__KEEP__' } } });
    await expect(page.locator('#connectedBackupStatus')).toHaveText('Pripojenie webdav je uložené.');
    await expect(page.locator('#ixBackupPass')).toHaveValue('••••••••');

    // Saving again with the mask in place keeps the stored secret.
    await pane(page).locator('text=Uložiť nastavenie').click();
    await expect.poll(async () => (await lastBody(cloud, 'save')).settings.backup.password).toBe('__KEEP__');
    expect(JSON.stringify(await cloud.state())).toContain('heslo-nas');

    await cloud.queue({ path: BACKUP_CALLS + '?action=save', status: 400, body: { error: 'Neplatná adresa priečinka.' } });
    await pane(page).locator('text=Uložiť nastavenie').click();
    await expect(page.locator('.toast.error')).toHaveText('Neplatná adresa priečinka.');
  });

  test('stored settings fill the form when the account is known', async ({ page, cloud }) => {
    await openAccountPane(page, cloud, 'backups', { backup: { provider: 'dropbox', schedule: 'daily', keep: '7', accessToken: 'dbx-token' } });
    await expect(page.locator('#connectedBackupStatus')).toHaveText('Pripojenie dropbox je uložené.');
    await expect(page.locator('input[name="backupProviderV19"]:checked')).toHaveValue('dropbox');
    expect(await shownFields(page)).toEqual(['ixBackupToken']);
    expect(await page.evaluate(() => ['ixBackupToken', 'ixBackupSchedule', 'ixBackupKeep', 'ixBackupUrl'].map(id => $(id).value))).toEqual(['••••••••', 'daily', '7', '']);
  });

  test('"Zálohovať teraz" downloads a handed-back file or reports the upload', async ({ page, cloud }) => {
    await openAccountPane(page, cloud, 'backups');
    // The start's own draft save comes 450 ms after boot; the file is compared with the data after it.
    await expect.poll(() => page.evaluate(() => parseStore('fz8_draft', null) !== null)).toBe(true);
    const file = await download(page, () => pane(page).locator('text=Zálohovať teraz').click());
    expect(file.name).toMatch(/^TARVEN-zaloha-Stol-rstvo-Nov-k-[\dT-]+Z\.json$/);
    expect(withoutCreated(JSON.parse(file.text))).toEqual(withoutCreated(await payload(page)));
    await expect(page.locator('#connectedBackupStatus')).toHaveText(`Záloha ${file.name} bola stiahnutá.`);
    await expect(page.locator('.toast.success')).toHaveText('Záloha bola úspešne vytvorená.');
    expect(await lastBody(cloud, 'backup_now')).toMatchObject({ companyId: 'default', companyName: 'Stolárstvo Novák', data: { invoices: DATA.invoices } });

    await page.locator('.backup-provider[data-provider="googledrive"]').click();
    await page.fill('#ixBackupToken', 'token-drive');
    await pane(page).locator('text=Uložiť nastavenie').click();
    await expect(page.locator('#connectedBackupStatus')).toHaveText('Pripojenie googledrive je uložené.');
    await pane(page).locator('text=Zálohovať teraz').click();
    await expect(page.locator('#connectedBackupStatus')).toHaveText(/^Záloha TARVEN-zaloha-Stol-rstvo-Nov-k-.+ bola odoslaná\.$/);

    // "Stiahnuť lokálne" is the manual backup.
    expect((await download(page, () => pane(page).locator('text=Stiahnuť lokálne').click())).name).toMatch(/^tarven-zaloha-\d{4}-\d\d-\d\d\.json$/);
  });

  test('an answer that confirms no backup takes the failure path', async ({ page, cloud }) => {
    await openAccountPane(page, cloud, 'backups');
    const answers = [
      { status: 200, body: { ok: true, filename: 'nic.json' }, message: 'Cloud nepotvrdil uloženie zálohy.' },
      { status: 200, body: { ok: true, filename: 'nic.json', download: true }, message: 'Cloud nepotvrdil uloženie zálohy.' },
      { status: 200, body: '<html>OK</html>', message: 'Cloud nepotvrdil uloženie zálohy.' },
      { status: 507, body: { error: 'Úložisko je plné.' }, message: 'Úložisko je plné.' },
      { status: 502, body: 'Bad gateway', message: 'Požiadavka zlyhala.' },
    ];
    for (const { status, body, message } of answers) {
      await cloud.queue({ path: BACKUP_CALLS + '?action=backup_now', status, body });
      await pane(page).locator('text=Zálohovať teraz').click();
      await expect(page.locator('#connectedBackupStatus')).toHaveText(message);
      await expect(page.locator('.toast.error').last()).toHaveText(message);
    }
    await expect(page.locator('.toast.success')).toHaveCount(0);
  });
});

test.describe('personal data and account deletion', () => {
  const pane = page => page.locator('#accountPaneData');

  test('the pane offers the export, the legal documents and the danger zone; the export downloads the cloud\'s answer', async ({ page, cloud }) => {
    await openAccountPane(page, cloud, 'data');
    await expect(pane(page).locator('h2')).toHaveText('Údaje a súkromie');
    await expect(pane(page).locator('h3')).toHaveText(['Stiahnuť moje údaje', 'Právne dokumenty', 'Zrušenie účtu']);
    const links = await pane(page).locator('a').evaluateAll(anchors => anchors.map(a => [a.getAttribute('href'), a.textContent, a.target]));
    expect(links).toEqual([['privacy.html', 'Ochrana údajov', '_blank'], ['terms.html', 'Podmienky', '_blank'], ['dpa.html', 'Sprostredkovateľská zmluva', '_blank']]);
    await expect(pane(page).locator('[data-open-cookie-settings]')).toHaveText('Nastavenia cookies');

    const file = await download(page, () => pane(page).locator('text=Stiahnuť GDPR export').click());
    expect(file.name).toMatch(/^tarven-osobne-udaje-\d{4}-\d\d-\d\d\.json$/);
    const exported = JSON.parse(file.text);
    expect(exported.account.email).toBe(EMAIL);
    expect(file.text).toBe(JSON.stringify(exported, null, 2));

    for (const [status, body, message] of [[500, { error: 'Export je dočasne nedostupný.' }, 'Export je dočasne nedostupný.'], [500, {}, 'Export sa nepodarilo vytvoriť.']]) {
      await cloud.queue({ path: '/vevorad/api.php?action=export_data', status, body });
      await pane(page).locator('text=Stiahnuť GDPR export').click();
      await expect(page.locator('.toast.error').last()).toHaveText(message);
    }
  });

  test('the deletion needs exactly "VYMAZAŤ", then the guest scope and the landing page follow and local data stays', async ({ page, cloud }) => {
    const dialogs = collectDialogs(page, { answers: [null, 'vymazať', 'VYMAZAT', ' VYMAZAŤ', 'VYMAZAŤ'] });
    await openAccountPane(page, cloud, 'data');
    for (let attempt = 0; attempt < 4; attempt += 1) await pane(page).locator('text=Natrvalo vymazať účet').click();
    await expect.poll(() => dialogs.length).toBe(4);
    expect((await cloud.requests('/vevorad/api.php')).filter(entry => entry.method === 'DELETE')).toEqual([]);

    await pane(page).locator('text=Natrvalo vymazať účet').click();
    await expect(page.locator('.toast.success')).toHaveText('Účet bol vymazaný.');
    expect(dialogs).toEqual(Array(5).fill('Vymazanie je trvalé. Pre potvrdenie napíšte presne: VYMAZAŤ'));
    const [call] = (await cloud.requests('/vevorad/api.php')).filter(entry => entry.method === 'DELETE');
    expect([call.url, JSON.parse(call.body)]).toEqual(['/vevorad/api.php?action=delete_account', { confirm: 'VYMAZAŤ' }]);
    await expect(page.locator('#landingPage')).toBeVisible();
    await expect(page.locator('#accountModal')).toBeHidden();
    expect(await page.evaluate(() => [localStorage.getItem('fp_cloud_user'), currentStorageScope(), TarvenOffline.scope()])).toEqual([null, 'guest', 'guest']);
    expect(JSON.parse((await readScopeRecords(page, USER_SCOPE)).fz8_invoices)).toEqual(DATA.invoices);
  });

  test('a refused deletion changes nothing on the device', async ({ page, cloud }) => {
    collectDialogs(page, { answers: ['VYMAZAŤ'] });
    await openAccountPane(page, cloud, 'data');
    await cloud.queue({ path: '/vevorad/api.php?action=delete_account', status: 403, body: { error: 'Účet má nezaplatené faktúry.' } });
    await pane(page).locator('text=Natrvalo vymazať účet').click();
    await expect(page.locator('.toast.error')).toHaveText('Účet má nezaplatené faktúry.');
    expect(await page.evaluate(() => [localStorage.getItem('fp_cloud_user'), TarvenOffline.scope()])).toEqual([EMAIL, USER_SCOPE]);
    await expect(page.locator('#accountModal')).toBeVisible();
  });
});
