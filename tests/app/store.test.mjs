// The local data store: IndexedDB records per storage scope behind the synchronous mirror,
// migration from local storage, the sync queue, scope switches and the page's store functions.
import { test, expect } from '../support/fixtures.mjs';
import { collectDialogs, openApp, readDatabase, readScopeRecords, reloadApp, seedDatabase, seedLocalStorage, withoutIndexedDB } from '../support/page.mjs';

const USER_SCOPE = 'user:ana@firma.sk|company:default';
const INVOICES = [{ id: 'inv-1', num: '2026001', total: 120.5 }, { id: 'inv-2', num: '2026002', total: 99 }];

// The page's own timers stand still, the draft autosave 450 ms after start among them, so the
// store holds only what each test writes, however slowly the page comes up. The clock starts a
// minute back so that pausing it at the present is always ahead of it.
test.beforeEach(async ({ page }) => {
  const now = Date.now();
  await page.clock.install({ time: now - 60_000 });
  await page.clock.pauseAt(now);
});

test.describe('migration from local storage', () => {
  test('a bare guest key moves into the database once and stays in local storage', async ({ page }) => {
    await seedLocalStorage(page, { fz8_invoices: INVOICES, fz8_products: 'not json' });
    await openApp(page);
    const [record] = (await readDatabase(page)).filter(entry => entry.id === 'guest::fz8_invoices');
    expect(record).toMatchObject({ id: 'guest::fz8_invoices', scope: 'guest', key: 'fz8_invoices', value: JSON.stringify(INVOICES) });
    expect(record.updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await page.evaluate(() => [localStorage.getItem('fz8_invoices'), invs(), products()])).toEqual([JSON.stringify(INVOICES), INVOICES, []]);

    // Repeating the activation, even with changed local storage, leaves the database as it was.
    const repeat = await page.evaluate(async () => {
      localStorage.setItem('fz8_invoices', '[]');
      localStorage.setItem('fz8_invoices::guest', '[]');
      return TarvenOffline.init('guest', OFFLINE_KEYS);
    });
    expect(repeat.scope).toBe('guest');
    expect(repeat.keys).toEqual(expect.arrayContaining(['fz8_invoices', 'fz8_products']));
    const [again] = (await readDatabase(page)).filter(entry => entry.id === 'guest::fz8_invoices');
    expect(again).toEqual(record);
    expect(await page.evaluate(() => invs())).toEqual(INVOICES);
  });

  test('the scoped form wins over the bare key, and the bare key counts only for the guest', async ({ page }) => {
    await seedLocalStorage(page, {
      fz8_customers: [{ name: 'Bare' }],
      'fz8_customers::guest': [{ name: 'Scoped guest' }],
      fz8_settings: { sname: 'Bare settings' },
      ['fz8_customers::' + encodeURIComponent(USER_SCOPE)]: [{ name: 'Ana customer' }],
    });
    await openApp(page);
    expect(await readScopeRecords(page, 'guest')).toMatchObject({
      fz8_customers: JSON.stringify([{ name: 'Scoped guest' }]),
      fz8_settings: JSON.stringify({ sname: 'Bare settings' }),
    });
    await page.evaluate(() => activateUserStorage('Ana@Firma.sk'));
    expect(await readScopeRecords(page, USER_SCOPE)).toEqual({ fz8_customers: JSON.stringify([{ name: 'Ana customer' }]) });
    expect(await page.evaluate(() => [currentStorageScope(), customers(), settings()])).toEqual([USER_SCOPE, [{ name: 'Ana customer' }], {}]);
  });

  test('a database value is never replaced by an older local-storage one', async ({ page }) => {
    await seedDatabase(page, 'guest', { fz8_settings: { sname: 'From database' } });
    await seedLocalStorage(page, { fz8_settings: { sname: 'From local storage' } });
    await openApp(page);
    expect(await page.evaluate(() => settings())).toEqual({ sname: 'From database' });
  });
});

test('before the database is ready, reads and writes use the scoped local-storage form', async ({ page }) => {
  await withoutIndexedDB(page);
  collectDialogs(page, { accept: false });
  await seedLocalStorage(page, { 'fz8_settings::guest': { sname: 'Lokálne' }, fz8_settings: { sname: 'Bare' } });
  await page.goto('/');
  await page.waitForFunction(() => typeof readScoped === 'function' && $('landingPage'));
  const result = await page.evaluate(() => {
    const before = [TarvenOffline.isReady(), readScoped('fz8_settings'), readScoped('fz8_missing', 'fallback')];
    const written = writeScoped('fz8_products', '[1]');
    return [...before, written, localStorage.getItem('fz8_products::guest'), TarvenOffline.readSync('fz8_products')];
  });
  expect(result).toEqual([false, '{"sname":"Lokálne"}', 'fallback', true, '[1]', null]);
});

test.describe('scope switches', () => {
  const guestData = {
    fz8_invoices: INVOICES,
    fz8_customers: [{ name: 'Beta' }],
    fz8_settings: { sname: 'Hosť', apiKey: 'k-1' },
    fz8_draft: { num: '2026003' },
    fp_cloud_version: '2026-05-01T10:00:00.000Z',
  };

  test('registration carries every offline key with a value into an empty account scope', async ({ page }) => {
    await seedDatabase(page, 'guest', { ...guestData, fz8_ef_uuid_map: { a: 'b' } });
    await openApp(page);
    const scope = await page.evaluate(() => activateUserStorage('Ana@Firma.sk', true));
    expect(scope).toBe(USER_SCOPE);
    const carried = await page.evaluate(keys => Object.fromEntries(keys.map(key => [key, readScoped(key)])), Object.keys(guestData));
    expect(carried).toEqual(Object.fromEntries(Object.entries(guestData).map(([key, value]) => [key, typeof value === 'string' ? value : JSON.stringify(value)])));
    await expect.poll(() => readScopeRecords(page, USER_SCOPE)).toEqual(carried);
    // Keys outside the offline list stay behind; the guest keeps its own copy; nothing is queued.
    expect(await page.evaluate(() => readScoped('fz8_ef_uuid_map'))).toBeNull();
    expect(Object.keys(await readScopeRecords(page, 'guest'))).toEqual(expect.arrayContaining([...Object.keys(guestData), 'fz8_ef_uuid_map']));
    expect(await page.evaluate(() => TarvenOffline.pending())).toEqual([]);
  });

  test('an account scope that has settings gets nothing carried over', async ({ page }) => {
    await seedDatabase(page, USER_SCOPE, { fz8_settings: { sname: 'Ana' } });
    await seedDatabase(page, 'guest', guestData);
    await openApp(page);
    await page.evaluate(() => activateUserStorage('ana@firma.sk', true));
    expect(await page.evaluate(() => [settings(), invs(), readScoped('fz8_draft')])).toEqual([{ sname: 'Ana' }, [], null]);
    expect(await readScopeRecords(page, USER_SCOPE)).toEqual({ fz8_settings: JSON.stringify({ sname: 'Ana' }) });
  });

  test('signing in without carry-over and going back to the guest keeps both data sets apart', async ({ page }) => {
    await seedDatabase(page, 'guest', guestData);
    await openApp(page);
    const views = await page.evaluate(async () => {
      await activateUserStorage('ana@firma.sk');
      const user = [TarvenOffline.scope(), invs().length];
      saveStore('fz8_customers', [{ name: 'Ana zákazník' }]);
      const guest = await activateGuestStorage();
      return [user, guest, currentStorageScope(), customers()];
    });
    expect(views).toEqual([[USER_SCOPE, 0], 'guest', 'guest', [{ name: 'Beta' }]]);
    await expect.poll(() => readScopeRecords(page, USER_SCOPE)).toMatchObject({ fz8_customers: JSON.stringify([{ name: 'Ana zákazník' }]) });
  });

  test('the active company names the user scope', async ({ page }) => {
    await seedLocalStorage(page, { tv_active_company: 'c-42' });
    await openApp(page);
    expect(await page.evaluate(async () => [activeCompanyId(), await activateUserStorage('X@Y.sk'), currentStorageScope()]))
      .toEqual(['c-42', 'user:x@y.sk|company:c-42', 'user:x@y.sk|company:c-42']);
    expect(await page.evaluate(() => [scopedKeyFor('fz8_settings', 'user:x@y.sk|company:c-42'), scopedKey('fz8_draft')]))
      .toEqual(['fz8_settings::user%3Ax%40y.sk%7Ccompany%3Ac-42', 'fz8_draft::user%3Ax%40y.sk%7Ccompany%3Ac-42']);
  });
});

test.describe('writes and the sync queue', () => {
  test('saveStore writes JSON, stamps the change time and queues the key', async ({ page }) => {
    await openApp(page);
    const outcome = await page.evaluate(async () => {
      const saved = saveStore('fz8_invoices', [{ id: 'a', total: 10 }]);
      const read = invs();
      read[0].total = 99; // every read is a fresh copy
      const unqueued = saveStore('fz8_draft', { num: '1' }, { queue: false });
      return [saved, unqueued, invs(), readScoped('fz8_invoices'), readScoped('fp_local_updated')];
    });
    expect(outcome.slice(0, 4)).toEqual([true, true, [{ id: 'a', total: 10 }], '[{"id":"a","total":10}]']);
    expect(Date.now() - Date.parse(outcome[4])).toBeLessThan(60_000);
    await expect.poll(() => page.evaluate(async () => (await TarvenOffline.pending()).length)).toBe(1);
    const [entry] = await page.evaluate(() => TarvenOffline.pending());
    expect(entry).toMatchObject({ scope: 'guest', resource: 'fz8_invoices', operation: 'upsert', entityId: '', attempts: 0 });
    expect(typeof entry.id).toBe('number');
    expect(Date.now() - Date.parse(entry.createdAt)).toBeLessThan(60_000);
    await expect.poll(() => readScopeRecords(page, 'guest')).toMatchObject({ fz8_invoices: '[{"id":"a","total":10}]', fz8_draft: '{"num":"1"}' });
  });

  test('queue entries belong to the scope active at the call and are listed and cleared per scope', async ({ page }) => {
    await openApp(page);
    const lists = await page.evaluate(async () => {
      await TarvenOffline.queueMutation('fz8_invoices');
      await TarvenOffline.queueMutation('fz8_customers', 'delete', 'c-1');
      await activateUserStorage('ana@firma.sk');
      await TarvenOffline.queueMutation('fz8_products');
      const shape = entries => entries.map(e => [e.scope, e.resource, e.operation, e.entityId]);
      const before = [shape(await TarvenOffline.pending('guest')), shape(await TarvenOffline.pending())];
      await TarvenOffline.clearQueue('guest');
      return [...before, shape(await TarvenOffline.pending('guest')), shape(await TarvenOffline.pending())];
    });
    expect(lists).toEqual([
      [['guest', 'fz8_invoices', 'upsert', ''], ['guest', 'fz8_customers', 'delete', 'c-1']],
      [[USER_SCOPE, 'fz8_products', 'upsert', '']],
      [],
      [[USER_SCOPE, 'fz8_products', 'upsert', '']],
    ]);
  });

  test('clearScope of the active scope empties the mirror, the records and the queue of that scope only', async ({ page }) => {
    await seedDatabase(page, USER_SCOPE, { fz8_settings: { sname: 'Ana' } });
    await seedDatabase(page, 'guest', { fz8_settings: { sname: 'Hosť' }, fz8_invoices: INVOICES });
    await openApp(page);
    await page.evaluate(() => TarvenOffline.queueMutation('fz8_invoices'));
    expect(await page.evaluate(async () => {
      await TarvenOffline.clearScope();
      return [settings(), invs(), TarvenOffline.readSync('fz8_settings'), (await TarvenOffline.pending()).length];
    })).toEqual([{}, [], null, 0]);
    expect(await readScopeRecords(page, 'guest')).toEqual({});
    expect(await readScopeRecords(page, USER_SCOPE)).toEqual({ fz8_settings: JSON.stringify({ sname: 'Ana' }) });
  });

  test('remove drops a key at once and from the database', async ({ page }) => {
    await seedDatabase(page, 'guest', { fz8_draft: { num: '7' } });
    await openApp(page);
    expect(await page.evaluate(() => { TarvenOffline.remove('fz8_draft'); return readScoped('fz8_draft', 'gone'); })).toBe('gone');
    await expect.poll(() => readScopeRecords(page, 'guest')).toEqual({});
  });

  test('a write the database refuses is reported on the console and kept in the mirror', async ({ page }) => {
    await openApp(page);
    const messages = [];
    page.on('console', message => messages.push(message.text()));
    const kept = await page.evaluate(() => {
      const uncloneable = { run() {} };
      return [TarvenOffline.writeSync('fz8_probe', uncloneable), TarvenOffline.readSync('fz8_probe') !== null];
    });
    expect(kept).toEqual([true, true]);
    await expect.poll(() => messages.find(text => text.startsWith('TARVEN IndexedDB write:'))).toBeTruthy();
  });

  test('a data set written before a reload is there after it', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    await page.evaluate(invoices => {
      saveStore('fz8_invoices', invoices);
      saveStore('fz8_customers', [{ name: 'Gama', ico: '12345678' }]);
      saveStore('fz8_settings', { sname: 'Moja firma', apiKey: 'tajné' });
    }, INVOICES);
    await expect.poll(async () => Object.keys(await readScopeRecords(page, 'guest')).length).toBeGreaterThanOrEqual(4);
    await reloadApp(page);
    expect(await page.evaluate(() => [invs(), customers(), settings()])).toEqual([
      INVOICES, [{ name: 'Gama', ico: '12345678' }], { sname: 'Moja firma', apiKey: 'tajné' },
    ]);
  });
});

test('the estimate reports usage, quota and the percentage with one decimal', async ({ page }) => {
  await openApp(page);
  const cases = [
    { figures: { usage: 1_000_000, quota: 3_000_000 }, expected: { usage: 1_000_000, quota: 3_000_000, percent: 33.3 } },
    { figures: { usage: 2_000_000, quota: 3_000_000 }, expected: { usage: 2_000_000, quota: 3_000_000, percent: 66.7 } },
    { figures: { usage: 5, quota: 0 }, expected: { usage: 5, quota: 0, percent: 0 } },
    { figures: null, expected: { usage: 0, quota: 0, percent: 0 } },
  ];
  for (const { figures, expected } of cases) {
    const estimate = await page.evaluate(async figures => {
      Object.defineProperty(navigator, 'storage', { configurable: true, value: figures ? { estimate: async () => figures } : undefined });
      return TarvenOffline.estimate();
    }, figures);
    expect(estimate).toEqual(expected);
  }
  expect(await page.evaluate(() => TarvenOffline.persistStorage())).toBe(false);
});

test('settings that leave the device lose the local-only keys, and arriving ones get them back', async ({ page }) => {
  await seedDatabase(page, 'guest', { fz8_settings: { sname: 'Firma', apiKey: 'qr-key', efPostmanToken: '' } });
  await openApp(page);
  const result = await page.evaluate(() => ({
    constants: [OFFLINE_KEYS, LOCAL_ONLY_SETTING_KEYS],
    transferable: transferableSettings(),
    explicit: transferableSettings({ a: 1, apiKey: 'x', efPostmanToken: 'y' }),
    stored: settings(),
    merged: [
      mergeTransferredSettings({ sname: 'Cloud' }),
      mergeTransferredSettings({ sname: 'Cloud', apiKey: 'cloud-key', efPostmanToken: 'cloud-token' }),
      mergeTransferredSettings(null),
    ],
  }));
  expect(result.constants).toEqual([
    ['fz8_invoices', 'fz8_customers', 'fz8_products', 'fz8_settings', 'fz8_evevorad', 'fz8_efaudit', 'fz8_draft', 'fp_cloud_version', 'fp_local_updated', 'fz8_lastCloudBackup'],
    ['apiKey', 'efPostmanToken'],
  ]);
  expect(result.transferable).toEqual({ sname: 'Firma' });
  expect(result.explicit).toEqual({ a: 1 });
  expect(result.stored).toEqual({ sname: 'Firma', apiKey: 'qr-key', efPostmanToken: '' });
  expect(result.merged).toEqual([
    { sname: 'Cloud', apiKey: 'qr-key' },
    { sname: 'Cloud', apiKey: 'qr-key', efPostmanToken: 'cloud-token' },
    { apiKey: 'qr-key' },
  ]);
});
