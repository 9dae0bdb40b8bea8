// Several companies in one account, their integrations, and the way to the suite's other
// applications, through the real shell and the stand-in cloud. Each company's data stays in its
// own scope and its own cloud data set, whatever the order of switches, reloads and devices.
import { test, expect } from '../support/fixtures.mjs';
import { collectErrors, openApp, readScopeRecords, reloadApp, seedLocalStorage } from '../support/page.mjs';
import { invoiceRecord } from '../support/invoicing.mjs';
import { PASSWORD, startCloudSession } from '../support/session.mjs';

const EMAIL = 'jana@firma.sk';
const MASK = '••••••••';
const scopeOf = company => 'user:' + EMAIL + '|company:' + company;
const scopedKey = (key, company) => key + '::' + encodeURIComponent(scopeOf(company));
const payload = (invoices, settings = { profileReady: true }) => ({ version: 20, invoices, customers: [], products: [], settings, draft: null, eInvoices: [], eAudit: [] });
const COMPANIES = [
  { id: 'alfa', name: 'Alfa s.r.o.', ico: '11111111', address: 'Hlavná 1, Bratislava' },
  { id: 'beta', name: 'Beta s.r.o.' },
  { id: 'gama', name: 'Gama s.r.o.', ico: '33333333' },
];

// A signed-in device whose active company is `active`; `data` holds each company's cloud data set.
async function openSignedIn(page, cloud, { companies = COMPANIES, active = companies[0].id, data = {}, local = {} } = {}) {
  await startCloudSession(page, cloud, { email: EMAIL, companies, activeCompanyId: active, data });
  const entries = { fp_cloud_user: EMAIL, tv_active_company: active };
  for (const [key, value] of Object.entries({ fz8_settings: { profileReady: true }, ...local })) entries[scopedKey(key, active)] = value;
  await seedLocalStorage(page, entries);
  await openApp(page);
  await settle(page);
}

// A guest whose invoicing profile is set up, so that no onboarding stands in the way.
async function openGuest(page) {
  await seedLocalStorage(page, { fp_guest_mode: '1', 'fz8_settings::guest': { profileReady: true } });
  await openApp(page);
}

// The start's pull, the draft save and the push after it have run.
async function settle(page) {
  await page.waitForTimeout(1800);
  await page.evaluate(() => cloudPushSettled());
}

// Stores a company's integration settings at the cloud, as a save from another device would.
async function storeIntegrations(page, companyId, settings) {
  const answer = await page.request.post('/integration-api.php?action=save', { data: { companyId, settings } });
  expect(answer.ok()).toBe(true);
}

// Every switch asked for so far has ended.
async function switched(page) {
  await expect.poll(() => page.evaluate(() => companySwitchesV19)).toBeGreaterThan(0);
  await page.evaluate(() => companySwitchChainV19);
}

async function openAccountPane(page, pane) {
  await page.evaluate(() => openCloudAccount());
  await page.locator(`[data-account-tab="${pane}"]`).click();
}

const account = async cloud => (await cloud.state()).accounts[0];
const cloudInvoices = async (cloud, company) => (await account(cloud)).dataSets[company]?.data.invoices.map(i => i.num);
const pushes = async cloud => (await cloud.requests('/vevorad/api.php')).filter(r => r.method === 'POST' && r.url.endsWith('action=sync')).map(r => JSON.parse(r.body));
const integrationSaves = async cloud => (await cloud.requests('/vevorad/integration-api.php')).filter(r => r.url.endsWith('action=save')).map(r => JSON.parse(r.body));
const shown = page => page.evaluate(() => ({
  company: localStorage.getItem('tv_active_company'),
  scope: currentStorageScope(),
  invoices: invs().map(i => i.num),
  switcher: $('companySwitcherName').textContent,
}));

// Every push carried only the invoices of the company it named: numbers start with the company's id.
async function expectPushesIsolated(cloud) {
  for (const push of await pushes(cloud)) {
    for (const invoice of push.data.invoices) expect(invoice.num.startsWith(push.companyId.toUpperCase())).toBe(true);
  }
}

test.describe('company list', () => {
  const cases = [
    { name: 'one company', companies: [COMPANIES[0]], archive: 0, switches: 0 },
    { name: 'two companies', companies: COMPANIES.slice(0, 2), archive: 2, switches: 1 },
  ];
  for (const { name, companies, archive, switches } of cases) {
    test(`${name}: "Archivovať" on ${archive} cards, "Prepnúť" on ${switches}`, async ({ page, cloud }) => {
      await openSignedIn(page, cloud, { companies });
      await openAccountPane(page, 'companies');
      const cards = page.locator('#companyCards .company-card');
      await expect(cards).toHaveCount(companies.length);
      await expect(cards.getByRole('button', { name: 'Archivovať' })).toHaveCount(archive);
      await expect(cards.getByRole('button', { name: 'Prepnúť' })).toHaveCount(switches);
      await expect(cards.first()).toHaveClass(/active/);
      await expect(cards.first()).toContainText('Alfa s.r.o.IČO 11111111 · Hlavná 1, BratislavaAktívna firma');
      if (companies.length > 1) await expect(cards.nth(1)).toContainText('Beta s.r.o.Bez IČO · Adresa nie je vyplnenáOddelené pracovné údaje');
    });
  }

  test('archived companies are left out, an empty list says so, and markup in a name stays text', async ({ page, cloud }) => {
    const companies = [{ id: 'alfa', name: '<img src=x onerror=alert(1)>' }, { id: 'stara', name: 'Stará', archived: true }];
    await openSignedIn(page, cloud, { companies });
    await openAccountPane(page, 'companies');
    await expect(page.locator('#companyCards .company-card')).toHaveCount(1);
    await expect(page.locator('#companyCards strong')).toHaveText('<img src=x onerror=alert(1)>');
    await expect(page.locator('#companySwitcherName')).toHaveText('<img src=x onerror=alert(1)>');
    await page.evaluate(() => { TarvenV13.account = { ...TarvenV13.account, companies: [] }; renderCompanyUi(); });
    await expect(page.locator('#companyCards')).toHaveText('Zatiaľ nemáte pridanú firmu.');
    await expect(page.locator('#companySwitcherName')).toHaveText('Moja firma');
  });

  test('the header switcher names the active company and opens the companies; a guest gets the login dialog', async ({ page, cloud }) => {
    await openGuest(page);
    await expect(page.locator('#companySwitcherV19')).toHaveText('AKTÍVNA FIRMAMoja firmaPrepnúť alebo pridať firmu');
    await page.locator('#companySwitcherV19').click();
    await expect(page.locator('#loginModal')).toBeVisible();

    await openSignedIn(page, cloud, { active: 'beta' });
    await expect(page.locator('#companySwitcherName')).toHaveText('Beta s.r.o.');
    const order = await page.evaluate(() => [...document.querySelector('.app-header .wrap').querySelectorAll('.app-title, #companySwitcherV19, .header-actions > *')].map(e => e.id || e.className));
    expect(order).toEqual(['app-title', 'companySwitcherV19', 'suiteMenu', 'home-link', 'cloudButton', 'headerProfileCard', 'newInvoiceButton']);
    await page.locator('#companySwitcherV19').click();
    await expect(page.locator('#accountPaneCompanies')).toBeVisible();
    await expect(page.locator('#companyCards .company-card.active')).toContainText('Beta s.r.o.');
  });

  test('a company needs a name; an edit of the active company keeps it active', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await openAccountPane(page, 'companies');
    await page.getByRole('button', { name: '＋ Pridať firmu' }).click();
    await expect(page.locator('#companyEditorTitle')).toHaveText('Nová firma');
    await page.getByRole('button', { name: 'Uložiť firmu' }).click();
    await expect(page.locator('.toast.error')).toHaveText('Zadajte obchodné meno firmy.');
    await page.getByRole('button', { name: 'Zrušiť' }).click();
    await expect(page.locator('#companyEditor')).toBeHidden();

    await page.locator('.company-card.active').getByRole('button', { name: 'Upraviť' }).click();
    await expect(page.locator('#companyEditorTitle')).toHaveText('Upraviť firmu');
    await expect(page.locator('#companyIcoV19')).toHaveValue('11111111');
    await page.fill('#companyNameV19', '  Alfa Plus s.r.o. ');
    await page.getByRole('button', { name: 'Uložiť firmu' }).click();
    await expect(page.locator('.toast.success')).toHaveText('Firma bola uložená.');
    await expect(page.locator('#companySwitcherName')).toHaveText('Alfa Plus s.r.o.');
    expect((await account(cloud)).companies.map(c => [c.id, c.name])).toEqual([['alfa', 'Alfa Plus s.r.o.'], ['beta', 'Beta s.r.o.'], ['gama', 'Gama s.r.o.']]);
    expect((await shown(page)).scope).toBe(scopeOf('alfa'));
  });
});

test.describe('switching the active company', () => {
  test('a new company that the cloud makes active starts empty; the previous company\'s changes went out under its own id', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { companies: [COMPANIES[0]], data: { alfa: payload([invoiceRecord({ num: 'ALFA-1' })]) } });
    // A change that has not been pushed yet when the new company is saved.
    await page.evaluate(() => saveStore('fz8_invoices', [...invs(), { id: 'a2', num: 'ALFA-2' }]));
    await openAccountPane(page, 'companies');
    await page.getByRole('button', { name: '＋ Pridať firmu' }).click();
    await page.fill('#companyNameV19', 'Nová firma s.r.o.');
    await page.getByRole('button', { name: 'Uložiť firmu' }).click();
    await expect(page.locator('.toast.success').last()).toHaveText('Firma bola uložená.');

    const created = (await account(cloud)).companies.find(c => c.name === 'Nová firma s.r.o.');
    expect(await shown(page)).toEqual({ company: created.id, scope: scopeOf(created.id), invoices: [], switcher: 'Nová firma s.r.o.' });
    expect(await cloudInvoices(cloud, 'alfa')).toEqual(['ALFA-1', 'ALFA-2']);
    const alfaPushes = (await pushes(cloud)).filter(p => p.data.invoices.some(i => i.num === 'ALFA-2'));
    expect(alfaPushes.length).toBeGreaterThan(0);
    await expectPushesIsolated(cloud);
    await expect(page.locator('.company-card.active')).toContainText('Nová firma s.r.o.');
    expect(JSON.parse((await readScopeRecords(page, scopeOf('alfa'))).fz8_invoices).map(i => i.num)).toEqual(['ALFA-1', 'ALFA-2']);
  });

  test('archiving the active company switches to the one the cloud names and shows its data', async ({ page, cloud }) => {
    const messages = [];
    page.on('dialog', dialog => { messages.push(dialog.message()); dialog.accept(); });
    await openSignedIn(page, cloud, {
      companies: COMPANIES.slice(0, 2),
      data: { alfa: payload([invoiceRecord({ num: 'ALFA-1' })]), beta: payload([invoiceRecord({ num: 'BETA-1' })]) },
    });
    expect((await shown(page)).invoices).toEqual(['ALFA-1']);
    await openAccountPane(page, 'companies');
    await page.locator('.company-card.active').getByRole('button', { name: 'Archivovať' }).click();
    await expect(page.locator('.toast.success').last()).toHaveText('Firma bola archivovaná.');
    expect(messages).toEqual(['Archivovať firmu? Jej údaje zostanú v cloude a môžete ich neskôr obnoviť cez podporu.']);
    expect(await shown(page)).toEqual({ company: 'beta', scope: scopeOf('beta'), invoices: ['BETA-1'], switcher: 'Beta s.r.o.' });
    await expect(page.locator('#companyCards .company-card')).toHaveCount(1);
    await expect(page.locator('#companyCards .company-card')).not.toContainText('Archivovať');
    // The archived company's local scope stays on the device.
    expect(JSON.parse((await readScopeRecords(page, scopeOf('alfa'))).fz8_invoices).map(i => i.num)).toEqual(['ALFA-1']);
    await expectPushesIsolated(cloud);
  });

  test('a refused switch changes nothing local', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { data: { alfa: payload([invoiceRecord({ num: 'ALFA-1' })]) } });
    await cloud.queue({ path: '/vevorad/api.php?action=company_set_active', status: 503, body: { error: 'Cloud je dočasne nedostupný.' } });
    expect(await page.evaluate(() => switchCompanyV19('beta', false))).toBe(false);
    await expect(page.locator('.toast.error')).toHaveText('Cloud je dočasne nedostupný.');
    expect(await shown(page)).toEqual({ company: 'alfa', scope: scopeOf('alfa'), invoices: ['ALFA-1'], switcher: 'Alfa s.r.o.' });
  });

  test('three companies keep three data sets across switches, reloads and a second device', async ({ page, cloud, browser }) => {
    const errors = collectErrors(page);
    await openSignedIn(page, cloud);
    for (const company of ['alfa', 'beta', 'gama']) {
      if (company !== 'alfa') {
        await openAccountPane(page, 'companies');
        await page.locator(`.company-card[data-company="${company}"]`).getByRole('button', { name: 'Prepnúť' }).click();
        await switched(page);
        await page.evaluate(() => closeAccountModal());
      }
      expect((await shown(page)).invoices).toEqual([]);
      const num = company.toUpperCase() + '-1';
      await page.evaluate(([num, name]) => {
        saveStore('fz8_invoices', [{ id: num, num, docType: 'invoice', customer: { name: 'Odberateľ' }, items: [] }]);
        saveStore('fz8_customers', [{ id: num, name: 'Zákazník ' + name }]);
      }, [num, company]);
    }
    // A customer of the active company half edited in the register when the switch comes.
    await page.evaluate(() => { showTab('customers', navButton('customers')); editCustomer('GAMA-1'); });
    await page.evaluate(() => switchCompanyV19('alfa', false));
    expect(await shown(page)).toEqual({ company: 'alfa', scope: scopeOf('alfa'), invoices: ['ALFA-1'], switcher: 'Alfa s.r.o.' });
    expect(await page.evaluate(() => [$('pcname').value, editingCustomerId])).toEqual(['', null]);
    await page.evaluate(() => showTab('customers', navButton('customers')));
    await expect(page.locator('#customerList')).toContainText('Zákazník alfa');
    await expect(page.locator('#customerList')).not.toContainText('Zákazník gama');

    await reloadApp(page);
    await settle(page);
    expect(await shown(page)).toEqual({ company: 'alfa', scope: scopeOf('alfa'), invoices: ['ALFA-1'], switcher: 'Alfa s.r.o.' });
    for (const company of ['alfa', 'beta', 'gama']) expect(await cloudInvoices(cloud, company)).toEqual([company.toUpperCase() + '-1']);
    await expectPushesIsolated(cloud);

    const other = await (await browser.newContext()).newPage();
    await other.request.post('/api.php?action=login', { data: { email: EMAIL, password: PASSWORD } });
    await seedLocalStorage(other, { fp_cloud_user: EMAIL });
    await openApp(other);
    await expect.poll(() => shown(other)).toEqual({ company: 'alfa', scope: scopeOf('alfa'), invoices: ['ALFA-1'], switcher: 'Alfa s.r.o.' });
    await other.evaluate(() => switchCompanyV19('beta', false));
    expect(await shown(other)).toEqual({ company: 'beta', scope: scopeOf('beta'), invoices: ['BETA-1'], switcher: 'Beta s.r.o.' });
    await other.context().close();
    expect(errors).toEqual([]);
  });

  test('when the cloud names another active company, the scope follows at once and no data crosses', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { data: { alfa: payload([invoiceRecord({ num: 'ALFA-1' })]), beta: payload([invoiceRecord({ num: 'BETA-1' })]) } });
    // Another device makes beta active while this one still has alfa's change waiting.
    await page.request.post('/api.php?action=company_set_active', { data: { companyId: 'beta' } });
    await page.evaluate(() => saveStore('fz8_invoices', [...invs(), { id: 'a2', num: 'ALFA-2' }]));
    await page.evaluate(() => fetchAccount(false));
    expect(await shown(page)).toEqual({ company: 'beta', scope: scopeOf('beta'), invoices: ['BETA-1'], switcher: 'Beta s.r.o.' });
    await settle(page);
    expect(await cloudInvoices(cloud, 'alfa')).toEqual(['ALFA-1', 'ALFA-2']);
    expect(await cloudInvoices(cloud, 'beta')).toEqual(['BETA-1']);
    await expectPushesIsolated(cloud);
  });
});

test.describe('integrations', () => {
  const ALFA_SETTINGS = {
    paybysquare: { apiKey: 'pbs-alfa', merchantName: 'Alfa príjemca' },
    epostman: { apiUrl: 'https://postar.alfa.sk', token: 'tok-alfa', senderId: 'ALFA-SENDER', mode: 'production' },
    backup: { provider: 'webdav', url: 'https://nas.alfa.sk/dav', username: 'alfa', password: 'heslo-alfa', schedule: 'daily', keep: '30' },
  };

  test('the forms load the company\'s settings with masked secrets; masked and emptied secrets are kept', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await storeIntegrations(page, 'alfa', { ...ALFA_SETTINGS, smtp: { host: 'smtp.alfa.sk', port: '465', password: 'smtp-heslo' } });
    await openAccountPane(page, 'integrations');
    await expect(page.locator('#integrationCompanyBadge')).toHaveText('Alfa s.r.o.');
    await expect(page.locator('#ixPayName')).toHaveValue('Alfa príjemca');
    for (const id of ['#ixPayKey', '#ixPostToken', '#ixSmtpPass']) await expect(page.locator(id)).toHaveValue(MASK);
    await expect(page.locator('#ixPayKey')).toHaveAttribute('type', 'password');
    await expect(page.locator('#ixPayKey')).toHaveAttribute('placeholder', MASK);
    await expect(page.locator('#ixSmtpPort')).toHaveValue('465');
    await expect(page.locator('#ixPostMode')).toHaveValue('production');
    await expect(page.locator('#ixState-paybysquare')).toHaveText('Nastavené');
    await expect(page.locator('#ixState-bank')).toHaveText('Nepripojené');

    await page.fill('#ixPostToken', '');
    await page.fill('#ixSmtpPass', 'nove-heslo');
    await page.getByRole('button', { name: 'Uložiť všetky integrácie' }).click();
    await expect(page.locator('.toast.success')).toHaveText('Integrácie boli bezpečne uložené.');
    const sent = (await integrationSaves(cloud)).at(-1);
    expect(sent.companyId).toBe('alfa');
    expect(Object.keys(sent.settings)).toEqual(['paybysquare', 'eshop', 'epostman', 'mubo', 'smtp', 'bank', 'webhooks']);
    expect([sent.settings.paybysquare.apiKey, sent.settings.epostman.token, sent.settings.smtp.password, sent.settings.bank.token])
      .toEqual(['__KEEP__', '__KEEP__', 'nove-heslo', '__KEEP__']);
    const stored = (await account(cloud)).integrations.alfa;
    expect([stored.paybysquare.apiKey, stored.epostman.token, stored.smtp.password]).toEqual(['pbs-alfa', 'tok-alfa', 'nove-heslo']);
    await expect(page.locator('#ixSmtpPass')).toHaveValue(MASK);
  });

  test('a card whose section holds only a default reads "Nastavené" after the first save', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await openAccountPane(page, 'integrations');
    await expect(page.locator('#ixShopPlatform')).toHaveValue('woocommerce');
    await expect(page.locator('#ixPostMode')).toHaveValue('test');
    await expect(page.locator('#ixSmtpPort')).toHaveValue('587');
    await expect(page.locator('.integration-state')).toHaveText(Array(7).fill('Nepripojené'));
    await page.getByRole('button', { name: 'Uložiť všetky integrácie' }).click();
    await expect(page.locator('.toast.success')).toHaveText('Integrácie boli bezpečne uložené.');
    const states = await page.locator('.integration-card').evaluateAll(cards => cards.map(card => [card.dataset.integration, card.querySelector('.integration-state').textContent]));
    expect(states).toEqual([['paybysquare', 'Nepripojené'], ['eshop', 'Nastavené'], ['epostman', 'Nastavené'], ['mubo', 'Nepripojené'],
      ['smtp', 'Nastavené'], ['bank', 'Nepripojené'], ['webhooks', 'Nepripojené']]);
    await expect(page.locator('#ixState-eshop')).toHaveClass(/ok/);
  });

  test('saving copies the payee name and the e-invoice connection into the settings, never the masked key', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { local: { fz8_settings: { profileReady: true, sname: 'Pôvodné meno', apiKey: 'lokalny-kluc' } } });
    await storeIntegrations(page, 'alfa', { paybysquare: { apiKey: 'pbs-alfa' } });
    await openAccountPane(page, 'integrations');
    await expect(page.locator('#ixPayKey')).toHaveValue(MASK);
    await page.fill('#ixPayName', 'Alfa príjemca');
    await page.fill('#ixPostUrl', 'https://postar.alfa.sk');
    await page.fill('#ixPostSender', 'ALFA-SENDER');
    await page.selectOption('#ixPostMode', 'production');
    await page.getByRole('button', { name: 'Uložiť všetky integrácie' }).click();
    await expect(page.locator('.toast.success')).toHaveText('Integrácie boli bezpečne uložené.');
    const record = await page.evaluate(() => settings());
    expect([record.apiKey, record.sname, record.efPostmanUrl, record.efSenderId, record.efPostmanMode])
      .toEqual(['lokalny-kluc', 'Alfa príjemca', 'https://postar.alfa.sk', 'ALFA-SENDER', 'production']);
    // The settings form shows the new name, so a later save there keeps it.
    await expect(page.locator('#sname')).toHaveValue('Alfa príjemca');
    // A key typed in place of the mask comes back masked: still nothing to copy.
    await page.fill('#ixPayKey', 'novy-kluc');
    await page.getByRole('button', { name: 'Uložiť všetky integrácie' }).click();
    await expect.poll(() => page.evaluate(() => settings().apiKey)).toBe('lokalny-kluc');
    expect((await account(cloud)).integrations.alfa.paybysquare.apiKey).toBe('novy-kluc');
  });

  test('after a switch inside the open dialog the forms hold the new company\'s settings, and saving keeps each company\'s own', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { data: { beta: payload([], { profileReady: true, sname: 'Beta dodávateľ' }) } });
    await storeIntegrations(page, 'alfa', ALFA_SETTINGS);
    await openAccountPane(page, 'integrations');
    await expect(page.locator('#ixPostSender')).toHaveValue('ALFA-SENDER');
    await page.locator('[data-account-tab="companies"]').click();
    await page.locator('.company-card[data-company="beta"]').getByRole('button', { name: 'Prepnúť' }).click();
    await switched(page);
    await expect(page.locator('.toast.success').last()).toHaveText('Aktívna firma bola prepnutá.');

    await page.locator('[data-account-tab="integrations"]').click();
    await expect(page.locator('#integrationCompanyBadge')).toHaveText('Beta s.r.o.');
    for (const id of ['#ixPayName', '#ixPostUrl', '#ixPostSender', '#ixPayKey']) await expect(page.locator(id)).toHaveValue('');
    await page.locator('[data-account-tab="backups"]').click();
    await expect(page.locator('#ixBackupUrl')).toHaveValue('');
    await expect(page.locator('#backupCompanyBadge')).toHaveText('Beta s.r.o.');
    await page.locator('[data-account-tab="integrations"]').click();
    await page.getByRole('button', { name: 'Uložiť všetky integrácie' }).click();
    await expect(page.locator('.toast.success').last()).toHaveText('Integrácie boli bezpečne uložené.');

    const { integrations } = await account(cloud);
    expect([integrations.beta.paybysquare.merchantName, integrations.beta.epostman.apiUrl, integrations.beta.epostman.senderId]).toEqual(['', '', '']);
    expect(integrations.alfa).toEqual(ALFA_SETTINGS);
    expect(await page.evaluate(() => [currentStorageScope(), settings().sname, settings().efSenderId])).toEqual([scopeOf('beta'), 'Beta dodávateľ', undefined]);
  });

  test('a late answer for the company just left is dropped, and the forms take no input until theirs arrives', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await storeIntegrations(page, 'alfa', ALFA_SETTINGS);
    await storeIntegrations(page, 'beta', { paybysquare: { merchantName: 'Beta príjemca' } });
    const setUp = (await integrationSaves(cloud)).length;
    await cloud.queue({ path: '/vevorad/integration-api.php?action=get&companyId=alfa', pass: true, delay: 3500, times: 3 });
    await cloud.queue({ path: '/vevorad/integration-api.php?action=get&companyId=beta', pass: true, delay: 2000 });
    await page.evaluate(() => { openCloudAccount(); loadIntegrations(); });
    await page.evaluate(() => switchCompanyV19('beta', false));
    expect(await page.evaluate(() => saveIntegrationsV19())).toBe(false);
    await expect(page.locator('.toast.error')).toHaveText('Integrácie aktívnej firmy sa ešte načítavajú.');
    expect(await page.evaluate(() => [$('integrationForms').inert, $('accountPaneBackups').inert])).toEqual([true, true]);
    await expect(page.locator('#ixPayName')).toHaveValue('Beta príjemca');
    expect(await page.evaluate(() => [$('integrationForms').inert, $('accountPaneBackups').inert])).toEqual([false, false]);
    // The answers for alfa, held longer, arrive now.
    await page.waitForTimeout(3500);
    await expect(page.locator('#ixPayName')).toHaveValue('Beta príjemca');
    await expect(page.locator('#ixPostSender')).toHaveValue('');
    expect(await integrationSaves(cloud)).toHaveLength(setUp);
  });

  test('testing a connection reports the cloud\'s answer', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await storeIntegrations(page, 'alfa', { smtp: { host: 'smtp.alfa.sk' } });
    await openAccountPane(page, 'integrations');
    await page.locator('[data-integration="smtp"]').getByRole('button', { name: 'Otestovať' }).click();
    await expect(page.locator('.toast.success')).toHaveText('Pripojenie je overené.');
    await expect(page.locator('#ixState-smtp')).toHaveText('Pripojené');
    await page.locator('[data-integration="bank"]').getByRole('button', { name: 'Otestovať' }).click();
    await expect(page.locator('.toast.error')).toHaveText('Integrácia nie je nastavená.');
    await expect(page.locator('#ixState-bank')).toHaveText('Nepripojené');
  });
});

test.describe('suite navigation', () => {
  const KNIHA = 'https://cloud.tarven.sk/kniha/';

  // The public host is out of reach in tests: its pages are answered here.
  async function answerSuitePages(page) {
    await page.context().route('https://cloud.tarven.sk/**', route => route.fulfill({ contentType: 'text/html', body: '<title>suite</title>' }));
  }

  test('without a sign-in the tiles lead straight to the other application', async ({ page, cloud }) => {
    await answerSuitePages(page);
    await openGuest(page);
    await page.locator('#suiteTiles').getByRole('button', { name: /TARVEN Kniha/ }).click();
    await page.waitForURL(KNIHA);
    expect(await cloud.requests('/vevorad/sso.php')).toEqual([]);
  });

  test('signed in, the menu goes through the cloud so the session comes along', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await page.locator('#suiteMenuButton').click();
    // The shell follows the cloud's redirect itself; what counts is that the cloud was asked.
    const [request] = await Promise.all([page.waitForRequest(/sso\.php/), page.locator('#suiteMenuPanel').getByRole('button', { name: /TARVEN Kniha/ }).click()]);
    expect(request.url()).toBe('http://127.0.0.1:44127/sso.php?return=' + encodeURIComponent(KNIHA));
    await expect.poll(async () => (await cloud.requests('/vevorad/sso.php')).map(r => new URL(r.url, cloud.origin).searchParams.get('return'))).toEqual([KNIHA]);
  });

  test('the menu opens and shuts with its button, stays open for clicks inside and closes for others', async ({ page }) => {
    await openGuest(page);
    const button = page.locator('#suiteMenuButton');
    const panel = page.locator('#suiteMenuPanel');
    await expect(button).toHaveText('Nástroje ⌄');
    await expect(button).toHaveAttribute('aria-expanded', 'false');
    await button.click();
    await expect(panel).toBeVisible();
    await expect(button).toHaveAttribute('aria-expanded', 'true');
    await panel.locator('.suite-menu-title').click();
    await expect(panel).toBeVisible();
    await expect(panel.locator('.suite-entry.active')).toHaveText('✎TARVEN DozuvivDoklady, platby a MUBO');
    await expect(panel.locator('.suite-entry.active')).toHaveAttribute('href', '/');
    await expect(panel.getByRole('link', { name: 'Celý ekosystém →' })).toHaveAttribute('href', 'https://cloud.tarven.sk/');
    await button.click();
    await expect(panel).toBeHidden();
    await button.click();
    await page.locator('#syncCard').click();
    await expect(panel).toBeHidden();
    await expect(button).toHaveAttribute('aria-expanded', 'false');
  });

  test('the tab bar carries the final labels, its accessible name and the suite tiles before the figures', async ({ page }) => {
    await openGuest(page);
    await expect(page.getByRole('navigation', { name: 'Hlavná navigácia TARVEN Dozuviv' })).toBeVisible();
    const tabs = await page.locator('#sideNav .tab').evaluateAll(all => all.map(tab => [tab.dataset.tab, tab.querySelector('b').textContent, tab.querySelector('small').textContent, tab.title]));
    expect(tabs).toEqual([
      ['edit', 'Fakturácia', 'Nový doklad', 'Fakturácia'], ['list', 'Doklady', 'Prehľad a výsledky', 'Doklady'],
      ['customers', 'Kontakty', 'Odberatelia a firmy', 'Kontakty'], ['products', 'Katalóg', 'Položky a služby', 'Katalóg'],
      ['efaktura', 'eFaktúra', 'XML a doručenie', 'eFaktúra'], ['settings', 'Nastavenia', 'Firma, vzhľad a účet', 'Nastavenia'],
    ]);
    const order = await page.locator('#sideNav > div').evaluateAll(all => all.map(box => box.id || box.className));
    expect(order).toEqual(['caption', 'suiteTiles', 'sideInsights', 'foot']);
    await expect(page.locator('#suiteTiles .suite-caption')).toHaveText('TARVEN NÁSTROJE');
    await expect(page.locator('#suiteTiles .suite-tile.active')).toContainText('TARVEN Dozuviv');
    await expect(page.locator('#suiteTiles .suite-home')).toHaveAttribute('href', 'https://cloud.tarven.sk/');
    await expect(page.locator('#list h1')).toHaveText('Doklady a výsledky');
  });
});

test('the profile card names the account profile first, then the invoicing profile, then the e-mail', async ({ page, cloud }) => {
  await openSignedIn(page, cloud, { local: { fz8_settings: { profileReady: true, profileDisplayName: 'Fakturačné meno', sname: 'Dodávateľ s.r.o.' } } });
  const steps = [
    [() => { TarvenV13.account = { ...TarvenV13.account, profile: { displayName: 'Jana z účtu' } }; }, 'Jana z účtu'],
    [() => { TarvenV13.account = { ...TarvenV13.account, profile: {} }; }, 'Fakturačné meno'],
    [() => saveStore('fz8_settings', { ...settings(), profileDisplayName: '' }), 'Dodávateľ s.r.o.'],
    [() => saveStore('fz8_settings', { ...settings(), sname: '' }), 'jana'],
  ];
  for (const [step, name] of steps) {
    await page.evaluate(step);
    await page.evaluate(() => refreshAll());
    await expect(page.locator('#headerProfileName')).toHaveText(name);
    await expect(page.locator('#headerProfileAvatar')).toHaveText(name[0].toUpperCase());
  }
  await expect(page.locator('#headerProfilePlan')).toHaveText(EMAIL);
});
