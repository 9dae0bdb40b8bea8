// Company registry lookup: answer shapes and their normalisation, the search with its number
// mode, the cloud pass-through with the public API behind it, the per-IČO detail cache, and
// the customer and supplier pickers built on it.
import { pathToFileURL } from 'node:url';
import { test, expect } from '../support/fixtures.mjs';
import { LATER, openGuestApp, openTab } from '../support/invoicing.mjs';
import { openApp } from '../support/page.mjs';
import { SITE_WEB } from '../support/shell.mjs';

// page.route cannot see requests that a service worker answers.
test.use({ serviceWorkers: 'block' });

const REGISTRY_PATH = '/vevorad/registry.php';

// The registry paths the cloud pass-through received, in order.
async function passThroughPaths(cloud) {
  return (await cloud.requests(REGISTRY_PATH)).map(entry => new URL(entry.url, cloud.origin).searchParams.get('path'));
}

// Makes the cloud pass-through fail so that every request reaches the public API.
function passThroughDown(cloud) {
  return cloud.queue({ path: REGISTRY_PATH, status: 502, body: { error: 'Register je nedostupný.' }, times: 1000 });
}

// Answers the public registry API: `reply(path)` gives { status, json } or a JSON value; the
// returned list holds each requested path with its query.
async function routePublicApi(page, reply) {
  const base = await page.evaluate(() => REGISTRY_API_BASE);
  const seen = [];
  await page.route(base + '/**', async route => {
    const url = new URL(route.request().url());
    const path = url.pathname + url.search;
    seen.push({ path, accept: route.request().headers().accept });
    const answer = await reply(path);
    // The public API is another origin: it allows the page's calls.
    const headers = { 'Access-Control-Allow-Origin': '*' };
    if (answer && answer.status) await route.fulfill({ status: answer.status, json: answer.json ?? {}, headers });
    else await route.fulfill({ json: answer, headers });
  });
  return seen;
}


test.describe('normalising answers', () => {
  const cases = [
    {
      name: 'street, house number, postal code and city form one line',
      answer: { name: 'ABC s.r.o.', ico: '36123456', address: { street: 'Hlavná', streetNumber: '12', postalCode: '04001', city: 'Košice' } },
      expected: { name: 'ABC s.r.o.', ico: '36123456', address: 'Hlavná 12, 040 01 Košice' },
    },
    {
      name: 'a street that already holds its number keeps it once',
      answer: { name: 'A', address: { street: 'Hlavná 12', houseNumber: '12', zip: '040 01', municipality: 'Košice', country: 'Slovensko' } },
      expected: { address: 'Hlavná 12, 040 01 Košice, Slovensko' },
    },
    {
      name: 'a number inside a street name is not its house number',
      answer: { name: 'A', address: { streetName: '1. mája', orientationNumber: '1', psc: '81101', town: 'Bratislava' } },
      expected: { address: '1. mája 1, 811 01 Bratislava' },
    },
    {
      name: 'the company under organization, with the alternative field names',
      answer: {
        organization: {
          businessName: 'Beta a.s.', nationalId: 'SK 35-999-888', taxId: '2020999888', vatId: 'SK2020999888',
          legalFormName: 'Akciová spoločnosť', statusCode: 'active',
          registeredOffice: [{ line1: 'Mlynské nivy', buildingNumber: '45', zipCode: '82109', cityName: 'Bratislava' }],
        },
      },
      expected: {
        name: 'Beta a.s.', ico: '35999888', dic: '2020999888', vat: 'SK2020999888',
        address: 'Mlynské nivy 45, 821 09 Bratislava', legalForm: 'Akciová spoločnosť', status: 'active',
      },
    },
    {
      name: 'legal form and status given as named objects',
      answer: { subject: { companyName: 'Gama', legalForm: { code: '112', name: 'Spoločnosť s ručením obmedzeným' }, status: { code: 'l', name: 'V likvidácii' }, icDph: 'SK1' } },
      expected: { name: 'Gama', legalForm: 'Spoločnosť s ručením obmedzeným', status: 'V likvidácii', vat: 'SK1' },
    },
    {
      name: 'an address given as text, with postal code and city of the company beside it',
      answer: { entity: { fullName: 'Delta', seat: 'Námestie SNP 3, Zvolen', postalCode: '96001', city: 'Zvolen' } },
      expected: { name: 'Delta', address: 'Námestie SNP 3, Zvolen' },
    },
    {
      name: 'the company-level formatted address wins over the address object',
      answer: { name: 'E', formattedAddress: ' Kvetná 22, 010 01 Žilina ', address: { street: 'Iná', city: 'Iné' } },
      expected: { address: 'Kvetná 22, 010 01 Žilina' },
    },
    {
      name: 'an address object with its own formatted text',
      answer: { name: 'F', headquarters: { label: 'Záhradná 3, Banská Bystrica', street: 'Záhradná' } },
      expected: { address: 'Záhradná 3, Banská Bystrica' },
    },
    {
      name: 'an empty address list, and company-level street and postal code',
      answer: { name: 'G', address: [], street: 'Kúpeľná', postalCode: '08001', municipality: 'Prešov' },
      expected: { address: 'Kúpeľná, 080 01 Prešov' },
    },
    {
      name: 'not an object at all',
      answer: 'Firma',
      expected: { name: '', ico: '', address: '' },
    },
  ];
  test('every accepted field name and address form gives one flat company', async ({ page }) => {
    await openApp(page);
    const companies = await page.evaluate(list => list.map(({ answer }) => normalize(answer)), cases);
    cases.forEach(({ name, expected }, index) => {
      expect(companies[index], name).toMatchObject({ email: '', phone: '', ...expected });
      expect(Object.keys(companies[index]).sort(), name).toEqual(['address', 'dic', 'email', 'ico', 'legalForm', 'name', 'phone', 'status', 'vat']);
    });
  });

  test('first value, postal codes and merging a detail over a company', async ({ page }) => {
    await openApp(page);
    const result = await page.evaluate(() => ({
      first: [firstValue(undefined, null, '  ', 0, 'x'), firstValue(), firstValue(' a ')],
      postal: [formatPostalCode('04001'), formatPostalCode(' 040 01 '), formatPostalCode('SK-040 01'), formatPostalCode('1234'), formatPostalCode(null)],
      merged: mergeRegistryCompany(
        { name: 'Base', ico: '1', dic: 'D', vat: '', address: '', legalForm: 'L', status: '', email: '', phone: '', lastUsed: 'keep' },
        { name: 'Detail', ico: '', dic: '', vat: 'V', address: 'A', legalForm: '', status: 'S', email: 'x@y.sk', phone: '1' },
      ),
    }));
    expect(result.first).toEqual(['0', '', 'a']);
    expect(result.postal).toEqual(['040 01', '040 01', 'SK-040 01', '1234', '']);
    expect(result.merged).toEqual({ name: 'Detail', ico: '1', dic: 'D', vat: 'V', address: 'A', legalForm: 'L', status: 'S', email: '', phone: '', lastUsed: 'keep' });
  });
});

test('the company list is found in any of the accepted answer shapes', async ({ page }) => {
  await openApp(page);
  const a = { name: 'A' };
  const b = { name: 'B' };
  const cases = [
    { answer: [a, b], expected: [a, b] },
    { answer: { data: { items: [a] } }, expected: [a] },
    { answer: { hits: [b], results: [a] }, expected: [a] },
    { answer: { meta: { count: 1 }, documents: [b] }, expected: [b] },
    { answer: { data: { page: 1 }, records: [a] }, expected: [a] },
    { answer: { results: [], items: [a] }, expected: [] },
    { answer: { ico: '36123456' }, expected: [{ ico: '36123456' }] },
    { answer: { total: 0 }, expected: [] },
    { answer: 'text', expected: [] },
    { answer: null, expected: [] },
  ];
  const found = await page.evaluate(list => list.map(({ answer }) => resultArray(answer)), cases);
  expect(found).toEqual(cases.map(({ expected }) => expected));
});

test.describe('searching', () => {
  test('an IČO typed with spaces is looked up by number and the search stops at the named company', async ({ page, cloud }) => {
    await openApp(page);
    const direct = await routePublicApi(page, () => ({ status: 500 }));
    const companies = await page.evaluate(() => searchRegistry('  36 123 456 '));
    expect(companies).toEqual([{
      name: 'ABC Stavby s.r.o.', ico: '36123456', dic: '2021234567', vat: 'SK2021234567',
      address: 'Hlavná 12, 040 01 Košice, Slovensko', legalForm: 'Spoločnosť s ručením obmedzeným', status: 'Aktívna', email: '', phone: '',
    }]);
    // The number lookup is the company's detail too: no second lookup, no other path, no public API.
    expect(await passThroughPaths(cloud)).toEqual(['/v1/lookup/36123456']);
    expect(direct).toEqual([]);
    const [request] = await cloud.requests(REGISTRY_PATH);
    expect(request.headers.accept).toBe('application/json');
  });

  test('a name is searched by name only, with the limit and the chosen source, and completed', async ({ page, cloud }) => {
    await openApp(page);
    const companies = await page.evaluate(() => searchRegistry('Kováč', 'Živnostenský register'));
    expect(companies.map(company => [company.name, company.address])).toEqual([['Ján Kováč - KOVOMONT', 'Záhradná 3, 974 01 Banská Bystrica, Slovensko']]);
    expect(await passThroughPaths(cloud)).toEqual([
      '/v1/search?q=Kov%C3%A1%C4%8D&limit=20&register=%C5%BDivnostensk%C3%BD%20register',
      '/v1/lookup/50111222',
    ]);
  });

  const modes = [
    { query: 'Tatra 35999888', paths: ['/v1/lookup/35999888'] },
    { query: 'SK-123-456 firma', paths: ['/v1/lookup/123456', '/v1/companies/123456', '/v1/search?q=SK-123-456%20firma&limit=20'] },
    { query: 'Firma 12345', paths: ['/v1/search?q=Firma%2012345&limit=20'] },
    { query: '123456789', paths: ['/v1/search?q=123456789&limit=20'] },
  ];
  for (const { query, paths } of modes) {
    test(`"${query}" asks ${paths.map(path => path.split('?')[0]).join(', ')}`, async ({ page, cloud }) => {
      await openApp(page);
      await page.evaluate(text => searchRegistry(text), query);
      expect(await passThroughPaths(cloud)).toEqual(paths);
    });
  }

  test('the public API answers when the pass-through fails, in its nested shapes', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openApp(page);
    const direct = await routePublicApi(page, path => {
      if (path.startsWith('/v1/search')) {
        return { data: { items: [
          { name: 'Pekáreň <b>Hlavná</b>', nationalId: '44 555 666', address: { street: 'Hlavná', number: '1', psc: '08001', city: 'Prešov' } },
          { businessName: 'Pekáreň Hlavná s.r.o.', ico: '44555666' },
          { name: 'Bez IČO', address: 'Hlavná 5, Prešov' },
          { name: 'Bez IČO', addressText: 'hlavná 5, prešov' },
          { ico: '11111111' },
        ] } };
      }
      return { status: 404 };
    });
    const companies = await page.evaluate(() => searchRegistry('Pekáreň'));
    // Same IČO offered once (the first wins); without IČO, name and address decide, in any case.
    expect(companies.map(company => [company.name, company.ico, company.address])).toEqual([
      ['Pekáreň <b>Hlavná</b>', '44555666', 'Hlavná 1, 080 01 Prešov'],
      ['Bez IČO', '', 'Hlavná 5, Prešov'],
    ]);
    expect(direct.map(entry => entry.path)).toEqual(['/v1/search?q=Pek%C3%A1re%C5%88&limit=20']);
    expect(direct[0].accept).toBe('application/json');
    expect(await passThroughPaths(cloud)).toEqual(['/v1/search?q=Pek%C3%A1re%C5%88&limit=20']);
  });

  test('a number lookup answered by a bare object counts as one company', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openApp(page);
    const direct = await routePublicApi(page, path => (path === '/v1/companies/12345678'
      ? { name: 'Omega s.r.o.', ico: '12345678', address: { street: 'Dlhá', streetNumber: '8', postalCode: '94901', city: 'Nitra' } }
      : { status: 404 }));
    const companies = await page.evaluate(() => searchRegistry('12345678'));
    expect(companies.map(company => company.address)).toEqual(['Dlhá 8, 949 01 Nitra']);
    expect(direct.map(entry => entry.path)).toEqual(['/v1/lookup/12345678', '/v1/companies/12345678', '/v1/lookup/12345678']);
  });

  test('at most six companies without an address are completed per search', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openApp(page);
    const found = Array.from({ length: 8 }, (_, i) => ({ name: 'Firma ' + (i + 1), ico: String(10000001 + i) }));
    const direct = await routePublicApi(page, path => {
      if (path.startsWith('/v1/search')) return { results: [{ name: 'S adresou', ico: '99999999', address: 'Hotová 1' }, ...found] };
      const ico = path.split('/').pop();
      return { company: { ico, address: { street: 'Ulica', streetNumber: ico.slice(-1), city: 'Trnava' } } };
    });
    const companies = await page.evaluate(() => searchRegistry('Firma'));
    expect(companies.map(company => company.address)).toEqual([
      'Hotová 1', 'Ulica 1, Trnava', 'Ulica 2, Trnava', 'Ulica 3, Trnava', 'Ulica 4, Trnava', 'Ulica 5, Trnava', 'Ulica 6, Trnava', '', '',
    ]);
    expect(direct.filter(entry => entry.path.startsWith('/v1/lookup/')).map(entry => entry.path).sort())
      .toEqual(['10000001', '10000002', '10000003', '10000004', '10000005', '10000006'].map(ico => '/v1/lookup/' + ico));
  });

  test('an empty answer is an empty list, while a search without any answer fails', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openApp(page);
    let down = false;
    await routePublicApi(page, path => (down || path.startsWith('/v1/lookup') ? { status: 503 } : { results: [] }));
    expect(await page.evaluate(() => searchRegistry('Nikto 7654321'))).toEqual([]);
    down = true;
    expect(await page.evaluate(() => searchRegistry('Nikto 7654321').then(() => 'found', err => err.message))).toBe('HTTP 503');
  });

  test('a cloud answer that is not JSON counts as a failure and the public API is asked next', async ({ page, cloud }) => {
    await cloud.queue({ path: REGISTRY_PATH, status: 200, body: '<html>Údržba</html>', headers: { 'Content-Type': 'text/html' } });
    await openApp(page);
    const direct = await routePublicApi(page, () => ({ results: [{ name: 'Z' }] }));
    expect(await page.evaluate(() => fetchRegistry('/v1/search?q=Z&limit=20'))).toEqual({ results: [{ name: 'Z' }] });
    expect(direct.map(entry => entry.path)).toEqual(['/v1/search?q=Z&limit=20']);
    expect(await passThroughPaths(cloud)).toEqual(['/v1/search?q=Z&limit=20']);
  });

  test('a page opened from a file asks the public API only', async ({ page }) => {
    await page.goto(pathToFileURL(`${SITE_WEB}/index.html`).href);
    const requested = [];
    page.on('request', request => requested.push(request.url()));
    const direct = await routePublicApi(page, () => ({ company: { name: 'Zo súboru', ico: '1' } }));
    expect(await page.evaluate(() => fetchRegistry('/v1/lookup/1'))).toEqual({ company: { name: 'Zo súboru', ico: '1' } });
    expect(direct.map(entry => entry.path)).toEqual(['/v1/lookup/1']);
    expect(requested.filter(url => url.includes('registry.php'))).toEqual([]);
  });
});

test('parallel completions of one IČO share one lookup, and a failed lookup is asked again', async ({ page, cloud }) => {
  await passThroughDown(cloud);
  await openApp(page);
  let failing = true;
  let release;
  const gate = new Promise(resolve => { release = resolve; });
  const direct = await routePublicApi(page, async () => {
    await gate;
    return failing ? { status: 500 } : { company: { name: 'Presná s.r.o.', ico: '31313131', address: 'Krátka 2, Senec' } };
  });
  const pending = page.evaluate(() => {
    const company = { name: 'Presna', ico: '31313131', address: '' };
    return Promise.all([enrichRegistryCompany(company), enrichRegistryCompany({ ...company })]);
  });
  await expect.poll(() => direct.length).toBe(1);
  release();
  expect(await pending).toEqual([{ name: 'Presna', ico: '31313131', address: '' }, { name: 'Presna', ico: '31313131', address: '' }]);

  failing = false;
  const [first, second] = await page.evaluate(async () => {
    const company = { name: 'Presna', ico: '31313131', address: '' };
    return [await enrichRegistryCompany(company), await enrichRegistryCompany(company)];
  });
  expect(first).toEqual({ name: 'Presná s.r.o.', ico: '31313131', address: 'Krátka 2, Senec' });
  expect(second).toEqual(first);
  // One shared failed lookup, one retry, then the cached success.
  expect(direct.map(entry => entry.path)).toEqual(['/v1/lookup/31313131', '/v1/lookup/31313131']);
  expect(await page.evaluate(() => enrichRegistryCompany({ name: 'Bez IČO', ico: '' }))).toEqual({ name: 'Bez IČO', ico: '' });
});

test.describe('customer picker', () => {
  const SEARCH_ANSWER = {
    results: [
      { name: '<img src=x onerror="window.hacked=1">Tatra', ico: '35999888', legalForm: { name: 'Akciová spoločnosť' }, status: { name: 'Aktívna' }, address: 'Mlynské nivy 45, Bratislava' },
      { name: 'Tatra bez IČO' },
    ],
  };

  test('a burst of typing sends one search 450 ms after the last key, and shows the companies as text', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openGuestApp(page, { customers: [{ id: 'c1', name: 'Tatra servis', ico: '', address: 'Poprad', favorite: false, lastUsed: '' }] });
    const direct = await routePublicApi(page, () => SEARCH_ANSWER);
    // From here on page timers run only when the test moves the clock.
    await page.clock.pauseAt(LATER);
    await page.locator('#customerSearch').pressSequentially('Tatra');
    const drop = page.locator('#customerDrop');
    await expect(drop.locator('.section')).toHaveText(['Uložení odberatelia', 'Verejný register']);
    await expect(drop.locator('.option').last()).toHaveText('Hľadám…');
    await page.clock.runFor(449);
    expect(direct).toEqual([]);
    await page.clock.runFor(1);
    await expect(drop.locator('.option[data-pick="customer"]')).toHaveCount(2);
    expect(direct.map(entry => entry.path)).toEqual(['/v1/search?q=Tatra&limit=20']);

    const options = drop.locator('.option[data-pick="customer"]');
    await expect(options.first().locator('b')).toHaveText('<img src=x onerror="window.hacked=1">Tatra');
    await expect(options.first()).toContainText('REGISTER');
    await expect(options.first().locator('small')).toHaveText('IČO: 35999888 · Mlynské nivy 45, Bratislava · Akciová spoločnosť · Aktívna');
    await expect(options.nth(1).locator('small')).toHaveText('IČO: neuvedené · adresa neuvedená');
    await expect(drop.locator('.option b').first()).toHaveText('Tatra servis');
    expect(await page.evaluate(() => [window.hacked, document.querySelectorAll('#customerDrop img').length])).toEqual([undefined, 0]);
  });

  test('an empty result and a registry that does not answer show different messages', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openGuestApp(page);
    let down = false;
    await routePublicApi(page, path => (down || path.startsWith('/v1/lookup') ? { status: 503 } : { results: [] }));
    const drop = page.locator('#customerDrop');
    await page.fill('#customerSearch', 'Neznáma 7654321');
    await expect(drop.locator('.option')).toHaveText(['Nič sa nenašlo. Skús celý názov alebo presné IČO.']);
    await expect(drop.locator('.section')).toHaveText(['Verejný register']);

    down = true;
    await page.fill('#customerSearch', 'Neznáma firma');
    await expect(drop.locator('.option')).toHaveText(['Register sa nepodarilo načítať. Skús presné IČO alebo skontroluj internet.']);
    await expect(drop.locator('.section')).toHaveText(['Verejný register']);
  });

  test('picking a registry company fills the editor and keeps the saved contact details of that customer', async ({ page, cloud }) => {
    const saved = {
      id: 'c-abc', name: 'ABC (staré meno)', address: 'Stará 1', ico: '36123456', dic: '', vat: '',
      email: 'uctaren@abc.sk', phone: '055 123 456', favorite: true, lastUsed: '',
    };
    await openGuestApp(page, { customers: [saved] });
    await page.fill('#customerSearch', 'ABC Stavby');
    const option = page.locator('#customerDrop .option[data-pick="customer"]');
    await expect(option).toHaveCount(1);
    await option.click();
    await expect(page.locator('#customerDrop')).toBeHidden();
    const fields = {
      customerSearch: 'ABC Stavby s.r.o.', cname: 'ABC Stavby s.r.o.', caddress: 'Hlavná 12, 040 01 Košice, Slovensko', cico: '36123456',
      cdic: '2021234567', cvat: 'SK2021234567', cemail: 'uctaren@abc.sk', cphone: '055 123 456',
    };
    for (const [id, value] of Object.entries(fields)) await expect(page.locator('#' + id)).toHaveValue(value);

    const customers = await page.evaluate(() => customers());
    expect(customers).toEqual([{
      ...saved, name: 'ABC Stavby s.r.o.', address: 'Hlavná 12, 040 01 Košice, Slovensko', dic: '2021234567', vat: 'SK2021234567',
      legalForm: 'Spoločnosť s ručením obmedzeným', status: 'Aktívna', lastUsed: expect.stringMatching(/^\d{4}-\d\d-\d\dT/),
    }]);
    expect(await page.evaluate(() => registryResults[0].address)).toBe('Hlavná 12, 040 01 Košice, Slovensko');
    expect(await passThroughPaths(cloud)).toEqual(['/v1/search?q=ABC%20Stavby&limit=20', '/v1/lookup/36123456']);
  });

  test('a new registry customer is remembered with empty contact details', async ({ page }) => {
    await openGuestApp(page);
    await page.fill('#customerSearch', '51333444');
    await page.locator('#customerDrop .option[data-pick="customer"]').click();
    await expect(page.locator('#cname')).toHaveValue('Mária Horváthová');
    await expect(page.locator('#cemail')).toHaveValue('');
    expect((await page.evaluate(() => customers())).map(item => [item.name, item.ico, item.email, item.phone, item.favorite]))
      .toEqual([['Mária Horváthová', '51333444', '', '', false]]);
  });
});

test.describe('supplier picker', () => {
  async function openSettings(page) {
    await openGuestApp(page, { settings: { vatMode: 'vat', sdic: 'pôvodné DIČ', sicdph: 'pôvodné IČ DPH' } });
    await openTab(page, 'settings');
  }

  test('hints, then the registry companies; a pick fills the supplier fields without storing them', async ({ page }) => {
    await openSettings(page);
    const drop = page.locator('#supplierDrop');
    await page.locator('#supplierSearch').focus();
    await expect(drop.locator('.option')).toHaveText(['Napíš aspoň 2 znaky názvu alebo IČO.']);
    await page.locator('#supplierSearch').pressSequentially('K');
    await expect(drop.locator('.option')).toHaveText(['Napíš aspoň 2 znaky.']);
    await page.locator('#supplierSearch').pressSequentially('ov');
    await expect(drop.locator('.section')).toHaveText(['Verejný register']);
    await expect(drop.locator('.option[data-pick="supplier"]')).toHaveText([/Ján Kováč - KOVOMONT/]);

    await drop.locator('.option[data-pick="supplier"]').click();
    await expect(drop).toBeHidden();
    const fields = {
      supplierSearch: 'Ján Kováč - KOVOMONT', sname: 'Ján Kováč - KOVOMONT', saddress: 'Záhradná 3, 974 01 Banská Bystrica, Slovensko',
      sico: '50111222', sdic: '1081112223', sicdph: 'pôvodné IČ DPH',
    };
    for (const [id, value] of Object.entries(fields)) await expect(page.locator('#' + id)).toHaveValue(value);
    expect(await page.evaluate(() => settings().sname)).toBeUndefined();
  });

  test('a registry that does not answer shows only the failure', async ({ page, cloud }) => {
    await passThroughDown(cloud);
    await openSettings(page);
    await routePublicApi(page, () => ({ status: 500 }));
    await page.selectOption('#supplierRegistrySource', 'Obchodný register');
    await page.fill('#supplierSearch', 'Tatra');
    await expect(page.locator('#supplierDrop > *')).toHaveText(['Register sa nepodarilo načítať.']);
  });
});
