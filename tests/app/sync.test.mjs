// Cloud synchronisation through the real shell and the stand-in cloud: pushes, pulls, the
// conflict questions, the session check, and answers that arrive after the scope has changed.
import { test, expect, newContext } from '../support/fixtures.mjs';
import { openApp, readScopeRecords, seedLocalStorage } from '../support/page.mjs';
import { invoiceRecord } from '../support/invoicing.mjs';
import { startCloudSession } from '../support/session.mjs';

const EMAIL = 'jana@firma.sk';
const SCOPE = 'user:jana@firma.sk|company:default';
const SETTINGS = { profileReady: true, sname: 'Jana Kováčová' };
const scopedKey = (key, scope = SCOPE) => key + '::' + encodeURIComponent(scope);
const payload = (invoices, extra = {}) => ({ version: 20, invoices, customers: [], products: [], settings: SETTINGS, draft: null, eInvoices: [], eAudit: [], ...extra });
const shifted = (stamp, ms) => new Date(Date.parse(stamp) + ms).toISOString();

// Answers each confirmation with the next answer (true accepts) and records its text.
function answerDialogs(page, answers) {
  const messages = [];
  page.on('dialog', dialog => {
    messages.push(dialog.message());
    if (answers.shift()) dialog.accept();
    else dialog.dismiss();
  });
  return messages;
}

const pushes = async cloud => (await cloud.requests('/vevorad/api.php')).filter(r => r.method === 'POST' && r.url.endsWith('action=sync'));
const cloudInvoices = async (cloud, company = 'default') => (await cloud.state()).accounts[0].dataSets[company]?.data.invoices.map(i => i.num);
const localInvoices = page => page.evaluate(() => invs().map(i => i.num));

// A signed-in device: the account with its cloud data, the scope's stored keys, then the start
// (whose pull runs at once).
async function openSignedIn(page, cloud, { cloudData, companies, local = {} } = {}) {
  await startCloudSession(page, cloud, { email: EMAIL, companies, data: cloudData ? { default: cloudData } : undefined });
  const entries = { fp_cloud_user: EMAIL };
  for (const [key, value] of Object.entries({ fz8_settings: SETTINGS, ...local })) entries[scopedKey(key)] = value;
  await seedLocalStorage(page, entries);
  await openApp(page);
}

// A first start takes the cloud's data and pushes it back after the draft save: wait for that.
async function quiet(page, cloud) {
  await expect.poll(async () => (await pushes(cloud)).length, { timeout: 10_000 }).toBeGreaterThan(0);
  await page.evaluate(() => cloudPushSettled());
}

// The draft save and the push after it have run, whatever the last step started.
async function settle(page) {
  await page.waitForTimeout(2000);
  await page.evaluate(() => cloudPushSettled());
}

// The cloud's stamp of the account's data set.
const cloudStamp = async (cloud, company = 'default') => (await cloud.state()).accounts[0].dataSets[company].updatedAt;

test.describe('pull at start', () => {
  test('a fresh device takes the cloud\'s data without asking, though its editor saved a blank draft', async ({ page, cloud }) => {
    const dialogs = answerDialogs(page, []);
    const blankDraft = { id: 'd', items: [{ desc: '', qty: 1, unit: 'ks', price: 0 }], customer: { name: '' } };
    await openSignedIn(page, cloud, { cloudData: payload([invoiceRecord({ num: 'FA-CLOUD' })]), local: { fz8_draft: blankDraft } });
    await expect.poll(() => localInvoices(page)).toEqual(['FA-CLOUD']);
    const stamp = await cloudStamp(cloud);
    expect(await page.evaluate(() => [readScoped('fp_cloud_version'), readScoped('fp_local_updated')])).toEqual([stamp, stamp]);
    expect(dialogs).toEqual([]);
  });

  const pushPrompt = 'Rovnaké údaje boli zmenené na inom zariadení.\n\nOK = načítať cloudovú verziu\nZrušiť = ponechať lokálnu verziu';
  const prompt = 'V cloude aj v tomto zariadení sú rozdielne údaje.\n\nOK = použiť cloudovú verziu\nZrušiť = ponechať lokálnu verziu a nahrať ju do cloudu';
  for (const [answer, local, cloudAfter] of [[true, ['FA-CLOUD'], ['FA-CLOUD']], [false, ['FA-LOCAL'], ['FA-LOCAL']]]) {
    test(`a device with its own invoices asks which side wins; ${answer ? 'OK takes the cloud' : 'Zrušiť uploads the local data'}`, async ({ page, cloud }) => {
      const dialogs = answerDialogs(page, [answer]);
      await openSignedIn(page, cloud, { cloudData: payload([invoiceRecord({ num: 'FA-CLOUD' })]), local: { fz8_invoices: [invoiceRecord({ num: 'FA-LOCAL' })] } });
      await expect.poll(() => dialogs).toEqual([prompt]);
      await expect.poll(() => localInvoices(page)).toEqual(local);
      await expect.poll(() => cloudInvoices(cloud)).toEqual(cloudAfter);
    });
  }

  // Known version and local change time relative to the cloud's stamp; the outcome of the start's pull.
  const margins = [
    // The pull pushes; the cloud, which holds another stamp, answers that push with 409.
    { name: 'a cloud less than a second newer is the same version: the pull pushes the pending changes', known: -500, pending: true, asked: pushPrompt },
    { name: 'a cloud more than a second newer with nothing changed here is taken silently', known: -1500, pending: false, asked: null },
    { name: 'a cloud more than a second newer with pending changes asks', known: -1500, pending: true, asked: prompt },
    { name: 'a cloud more than a second newer with a typed draft changed since asks', known: -1500, pending: false, draft: true, asked: prompt },
  ];
  for (const { name, known, pending, draft, asked } of margins) {
    test(name, async ({ page, cloud }) => {
      const dialogs = answerDialogs(page, [true]);
      await startCloudSession(page, cloud, { email: EMAIL, data: { default: payload([invoiceRecord({ num: 'FA-CLOUD' })]) } });
      const stamp = await cloudStamp(cloud);
      const entries = {
        fp_cloud_user: EMAIL,
        [scopedKey('fz8_settings')]: SETTINGS,
        [scopedKey('fz8_invoices')]: [invoiceRecord({ num: 'FA-LOCAL' })],
        [scopedKey('fp_cloud_version')]: shifted(stamp, known),
        [scopedKey('fp_local_updated')]: draft ? shifted(stamp, 5000) : shifted(stamp, known),
      };
      if (draft) entries[scopedKey('fz8_draft')] = { id: 'd', customer: { name: 'Rozpísaný odberateľ' }, items: [] };
      await seedLocalStorage(page, entries);
      if (pending) {
        // A change queued before the start, as an earlier session that could not push left it.
        await page.addScriptTag({ url: '/offline-db.js' });
        await page.evaluate(async scope => { await TarvenOffline.init(scope); await TarvenOffline.queueMutation('fz8_invoices'); }, SCOPE);
      }
      await openApp(page);
      // Every question is answered with OK: the cloud's version wins.
      await expect.poll(() => localInvoices(page)).toEqual(['FA-CLOUD']);
      if (asked) await expect.poll(() => dialogs[0]).toBe(asked);
      else expect(dialogs).toEqual([]);
      const firstPush = (await pushes(cloud))[0];
      if (asked === pushPrompt) expect(JSON.parse(firstPush.body).baseUpdatedAt).toBe(shifted(stamp, known));
    });
  }

  test('after the cloud\'s data is applied, the draft save pushes it back with the new stamp as base', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { cloudData: payload([invoiceRecord({ num: 'FA-CLOUD' })]) });
    const stamp = await cloudStamp(cloud);
    await expect.poll(async () => (await pushes(cloud)).length, { timeout: 5000 }).toBe(1);
    const [push] = await pushes(cloud);
    expect(JSON.parse(push.body)).toMatchObject({ baseUpdatedAt: stamp, companyId: 'default' });
    await expect.poll(() => page.evaluate(() => readScoped('fp_cloud_version'))).not.toBe(stamp);
  });
});

test.describe('session check', () => {
  const endings = [
    { name: 'a 401', setup: () => {} },
    { name: 'the shell\'s 503 for an unreachable cloud', setup: cloud => cloud.outage('down', 4000) },
  ];
  for (const { name, setup } of endings) {
    test(`${name} ends the local sign-in and keeps the user's data in their scope`, async ({ page, cloud }) => {
      await seedLocalStorage(page, { fp_cloud_user: EMAIL, [scopedKey('fz8_invoices')]: [invoiceRecord({ num: 'FA-MOJA' })], [scopedKey('fz8_settings')]: SETTINGS });
      await setup(cloud);
      await openApp(page);
      await expect(page.locator('#landingPage')).toBeVisible();
      expect(await page.evaluate(() => [localStorage.getItem('fp_cloud_user'), currentStorageScope(), invs(), TarvenV13.account])).toEqual([null, 'guest', [], null]);
      await expect(page.locator('#cloudButton')).toHaveText('◌ Prihlásiť do cloudu');
      expect(JSON.parse((await readScopeRecords(page, SCOPE)).fz8_invoices).map(i => i.num)).toEqual(['FA-MOJA']);
      await cloud.whenUp();
    });
  }

  test('going on locally while the pull\'s session check waits keeps the device out of the account', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { cloudData: payload([]) });
    await quiet(page, cloud);
    const checks = async () => (await cloud.requests('/vevorad/api.php')).filter(r => r.url.endsWith('action=me')).length;
    const before = await checks();
    await cloud.queue({ path: '/vevorad/api.php?action=me', method: 'GET', pass: true, delay: 1500 });
    await page.evaluate(() => { window.pullDone = cloudPull(); });
    await expect.poll(checks).toBe(before + 1);
    // The cookie session stays alive, so the held check answers with the account.
    await page.evaluate(() => enterGuestApp());
    await page.evaluate(() => window.pullDone);
    expect(await page.evaluate(() => [localStorage.getItem('fp_cloud_user'), currentStorageScope(), localStorage.getItem('fp_guest_mode'), TarvenV13.account])).toEqual([null, 'guest', '1', null]);
    await expect(page.locator('#cloudButton')).toHaveText('◌ Lokálny režim');
  });

  test('after sign-out the data stays, and signing in again shows it before any download', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { cloudData: payload([invoiceRecord({ num: 'FA-1' })]) });
    await expect.poll(() => localInvoices(page)).toEqual(['FA-1']);
    await page.evaluate(() => cloudLogout());
    await expect(page.locator('#landingPage')).toBeVisible();
    expect(await localInvoices(page)).toEqual([]);
    await cloud.queue({ path: '/vevorad/api.php?action=sync&companyId=default', method: 'GET', pass: true, delay: 3000 });
    await page.evaluate(() => setLandingAuthMode('login'));
    await page.fill('#authEmail', EMAIL);
    await page.fill('#authPassword', 'tajne-heslo-1');
    await page.locator('#authSubmit').click();
    await expect(page.locator('#appShell')).toBeVisible();
    expect(await localInvoices(page)).toEqual(['FA-1']);
    // The sign-in's download is on its way (held) while the data is already on screen.
    const heldDownloads = async () => (await cloud.requests('/vevorad/api.php')).filter(r => r.url.includes('action=sync&') && !r.complete).length;
    await expect.poll(heldDownloads).toBe(1);
    expect(await localInvoices(page)).toEqual(['FA-1']);
  });
});

test.describe('push', () => {
  test('two saves 500 ms apart lead to one push, 1200 ms after the second, without the local-only keys', async ({ page, cloud }) => {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await openSignedIn(page, cloud, { cloudData: payload([]), local: { fz8_settings: { ...SETTINGS, apiKey: 'tajny-kluc', efPostmanToken: 'tajny-token' } } });
    await expect(page.locator('#cloudButton')).toHaveText('☁ ' + EMAIL);
    await page.evaluate(() => saveStore('fz8_invoices', [{ id: 'a', num: 'FA-A' }]));
    await page.clock.runFor(500);
    await page.evaluate(() => saveStore('fz8_invoices', [{ id: 'a', num: 'FA-A' }, { id: 'b', num: 'FA-B' }]));
    await page.clock.runFor(1199);
    expect(await pushes(cloud)).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(async () => (await pushes(cloud)).length).toBe(1);
    const body = JSON.parse((await pushes(cloud))[0].body);
    expect(body.data.invoices.map(i => i.num)).toEqual(['FA-A', 'FA-B']);
    expect(body.data.settings).toEqual(SETTINGS);
    await expect.poll(() => page.evaluate(() => readScoped('fp_cloud_version'))).toBe(await cloudStamp(cloud));
    expect(await page.evaluate(async () => [(await TarvenOffline.pending()).length, settings().apiKey])).toEqual([0, 'tajny-kluc']);
  });

  test('a write that lands while a push runs still reaches the cloud', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { cloudData: payload([]) });
    await quiet(page, cloud);
    await cloud.queue({ path: '/vevorad/api.php?action=sync', method: 'POST', pass: true, delay: 1500 });
    await page.evaluate(() => { saveStore('fz8_invoices', [{ id: 'a', num: 'FA-A' }]); cloudPush(); });
    await page.evaluate(() => saveStore('fz8_invoices', [{ id: 'a', num: 'FA-A' }, { id: 'b', num: 'FA-B' }]));
    await page.evaluate(() => cloudPush());
    await expect.poll(() => cloudInvoices(cloud), { timeout: 10_000 }).toEqual(['FA-A', 'FA-B']);
    await expect.poll(() => page.evaluate(async () => (await TarvenOffline.pending()).length)).toBe(0);
  });

  test('a push takes its company from the scope its data comes from, and an answer for a closed scope is dropped', async ({ page, cloud }) => {
    const companies = [{ id: 'default', name: 'Prvá' }, { id: 'druha', name: 'Druhá' }];
    await openSignedIn(page, cloud, { cloudData: payload([]), companies });
    await quiet(page, cloud);
    await cloud.queue({ path: '/vevorad/api.php?action=sync', method: 'POST', pass: true, delay: 1500 });
    // The account's active company changes before the scope follows.
    await page.evaluate(() => {
      saveStore('fz8_invoices', [{ id: 'a', num: 'FA-PRVA' }]);
      localStorage.setItem('tv_active_company', 'druha');
      cloudPush();
    });
    const secondScope = 'user:jana@firma.sk|company:druha';
    await page.evaluate(async () => {
      await activateUserStorage('jana@firma.sk');
      saveStore('fz8_invoices', [{ id: 'b', num: 'FA-DRUHA' }]);
    });
    await expect.poll(() => cloudInvoices(cloud, 'druha')).toEqual(['FA-DRUHA']);
    expect(await cloudInvoices(cloud)).toEqual(['FA-PRVA']);
    for (const push of await pushes(cloud)) {
      const body = JSON.parse(push.body);
      if (body.data.invoices.some(i => i.num === 'FA-PRVA')) expect(body.companyId).toBe('default');
      if (body.data.invoices.some(i => i.num === 'FA-DRUHA')) expect(body.companyId).toBe('druha');
    }
    await page.evaluate(() => cloudPushSettled());
    // Each scope keeps its own bookkeeping: the first company's answer emptied no other queue.
    expect((await readScopeRecords(page, secondScope)).fp_cloud_version).toBe(await cloudStamp(cloud, 'druha'));
    expect(await page.evaluate(async scope => [currentStorageScope(), (await TarvenOffline.pending()).length, (await TarvenOffline.pending(scope)).length], SCOPE))
      .toEqual([secondScope, 0, 1]);
  });

  const conflict = [
    { answers: [true], local: ['FA-INE'], cloud: ['FA-INE'], status: '☁ Synchronizujem…' },
    { answers: [false, true], local: ['FA-MOJE'], cloud: ['FA-MOJE'], status: '☁ ' + EMAIL },
    { answers: [false, false], local: ['FA-MOJE'], cloud: ['FA-INE'], status: '◌ Zmeny čakajú na synchronizáciu' },
  ];
  for (const { answers, local, cloud: cloudAfter, status } of conflict) {
    test(`a push answered with 409, answered ${answers.map(a => (a ? 'OK' : 'Zrušiť')).join(' then ')}`, async ({ page, cloud }) => {
      const dialogs = answerDialogs(page, [...answers]);
      await openSignedIn(page, cloud, { cloudData: payload([]) });
      await expect(page.locator('#cloudButton')).toHaveText('☁ ' + EMAIL);
      // The start's pull and its push-back are over before the other device pushes.
      await quiet(page, cloud);
      await settle(page);
      // Another device pushes in the meantime.
      await cloud.pushData(EMAIL, 'default', payload([invoiceRecord({ num: 'FA-INE' })]));
      await page.evaluate(() => { saveStore('fz8_invoices', [{ id: 'm', num: 'FA-MOJE' }]); return cloudPush(); });
      expect(dialogs).toEqual([
        'Rovnaké údaje boli zmenené na inom zariadení.\n\nOK = načítať cloudovú verziu\nZrušiť = ponechať lokálnu verziu',
        'Chceš lokálnou verziou vedome prepísať cloudové zmeny?',
      ].slice(0, answers.length));
      expect(await localInvoices(page)).toEqual(local);
      expect(await cloudInvoices(cloud)).toEqual(cloudAfter);
      await expect(page.locator('#cloudButton')).toHaveText(status);
    });
  }
});

test('two devices signed in to one account converge without a question', async ({ browser, cloud }) => {
  const first = await (await newContext(browser)).newPage();
  const second = await (await newContext(browser)).newPage();
  const dialogs = [answerDialogs(first, []), answerDialogs(second, [])];
  await openSignedIn(first, cloud, { cloudData: payload([]) });
  await quiet(first, cloud);
  await second.request.post('/api.php?action=login', { data: { email: EMAIL, password: 'tajne-heslo-1' } });
  await seedLocalStorage(second, { fp_cloud_user: EMAIL });
  await openApp(second);
  await settle(second);

  for (const [page, number, expected] of [[first, 'FA-PRVE', ['FA-PRVE']], [second, 'FA-DRUHE', ['FA-PRVE', 'FA-DRUHE']]]) {
    await page.evaluate(() => syncNow());
    await settle(page);
    await page.evaluate(num => saveStore('fz8_invoices', [...invs(), { id: num, num }]), number);
    await settle(page);
    await expect.poll(() => cloudInvoices(cloud)).toEqual(expected);
  }
  await first.evaluate(() => syncNow());
  expect(await localInvoices(first)).toEqual(['FA-PRVE', 'FA-DRUHE']);
  expect(dialogs).toEqual([[], []]);
});
