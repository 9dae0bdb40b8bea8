// Customer register, product catalogue and the saved customers in the editor's picker.
import { test, expect } from '../support/fixtures.mjs';
import { collectDialogs, scriptErrors } from '../support/page.mjs';
import { LATER, openGuestApp, openTab, stored } from '../support/invoicing.mjs';

function saveCustomerForm(page) {
  return page.locator('#customers').getByRole('button', { name: 'Uložiť', exact: true }).click();
}

function customer(name, extra = {}) {
  return { id: 'c-' + name, name, address: 'Ulica 1, Mesto', ico: '', dic: '', vat: '', email: '', phone: '', favorite: false, lastUsed: '', ...extra };
}

test.describe('customer register', () => {
  test('saving a new customer stores the trimmed form, clears it and lists the customer', async ({ page }) => {
    const errors = scriptErrors(page);
    await openGuestApp(page);
    await openTab(page, 'customers');
    await expect(page.locator('#customers .section-head')).toContainText('DATABÁZA KONTAKTOV');
    await expect(page.locator('#customerList')).toHaveText('Zatiaľ nemáš uložených odberateľov.');

    const values = { pcname: '  Kováč s.r.o. ', pcaddress: 'Hlavná 1\n040 01 Košice ', pcico: ' 36123456', pcdic: '2021234567', pcvat: 'SK2021234567', pcemail: 'info@kovac.sk ', pcphone: '+421 900 000 000' };
    for (const [id, value] of Object.entries(values)) await page.fill('#' + id, value);
    await page.check('#pcfavorite');
    await saveCustomerForm(page);

    const [saved] = await stored(page, 'fz8_customers');
    expect(saved).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: 'Kováč s.r.o.', address: 'Hlavná 1\n040 01 Košice', ico: '36123456',
      dic: '2021234567', vat: 'SK2021234567', email: 'info@kovac.sk', phone: '+421 900 000 000', favorite: true, lastUsed: '',
    });
    for (const id of Object.keys(values)) await expect(page.locator('#' + id)).toHaveValue('');
    await expect(page.locator('#pcfavorite')).not.toBeChecked();
    await expect(page.locator('#customerList tbody tr')).toHaveCount(1);
    await expect(page.locator('#customerList tbody tr td').first()).toHaveText(/^⭐ Kováč s\.r\.o\.\s*Hlavná 1\s*040 01 Košice$/);
    expect(errors).toEqual([]);
  });

  test('a customer without a name is refused with a message and nothing is stored', async ({ page }) => {
    await openGuestApp(page);
    const messages = collectDialogs(page);
    await openTab(page, 'customers');
    await page.fill('#pcname', '   ');
    await page.fill('#pcico', '123');
    await saveCustomerForm(page);
    expect(messages).toEqual(['Zadaj názov odberateľa.']);
    expect(await stored(page, 'fz8_customers')).toBeNull();
    await expect(page.locator('#pcico')).toHaveValue('123');
  });

  test('favourites come first, then every customer by name in Slovak order', async ({ page }) => {
    await openGuestApp(page, {
      customers: [customer('Ihla'), customer('Chata'), customer('Hora'), customer('Zámok', { favorite: true }), customer('Čierny'), customer('Cibuľa'), customer('Alfa', { favorite: true })],
    });
    await openTab(page, 'customers');
    await expect(page.locator('#customerList thead th')).toHaveText(['Odberateľ', 'IČO', '']);
    await expect(page.locator('#customerList tbody tr td:first-child b')).toHaveText(['⭐ Alfa', '⭐ Zámok', 'Cibuľa', 'Čierny', 'Hora', 'Chata', 'Ihla']);
  });

  test('editing replaces the whole record: registry fields go, lastUsed is cleared, the favourite mark is kept', async ({ page }) => {
    const fromRegistry = customer('ABC Stavby s.r.o.', {
      ico: '36123456', email: 'abc@stavby.sk', favorite: true, lastUsed: '2026-03-01T10:00:00.000Z', legalForm: 'Spoločnosť s ručením obmedzeným', status: 'Aktívna',
    });
    await openGuestApp(page, { customers: [customer('Prvý'), fromRegistry] });
    await openTab(page, 'customers');
    await page.locator('#customerList tr', { hasText: 'ABC Stavby' }).getByRole('button', { name: 'Upraviť' }).click();
    await expect(page.locator('#pcname')).toHaveValue('ABC Stavby s.r.o.');
    await expect(page.locator('#pcemail')).toHaveValue('abc@stavby.sk');
    await expect(page.locator('#pcdic')).toHaveValue('');
    await expect(page.locator('#pcfavorite')).toBeChecked();
    expect(await page.evaluate(() => editingCustomerId)).toBe(fromRegistry.id);

    await page.fill('#pcphone', '0900 111 222');
    await saveCustomerForm(page);
    const list = await stored(page, 'fz8_customers');
    expect(list).toEqual([customer('Prvý'), {
      id: fromRegistry.id, name: 'ABC Stavby s.r.o.', address: 'Ulica 1, Mesto', ico: '36123456', dic: '', vat: '',
      email: 'abc@stavby.sk', phone: '0900 111 222', favorite: true, lastUsed: '',
    }]);
    expect(await page.evaluate(() => editingCustomerId)).toBeNull();
  });

  test('two customers may share an IČO; a remembered document updates the first of them', async ({ page }) => {
    await openGuestApp(page);
    await openTab(page, 'customers');
    for (const name of ['Prvá pobočka', 'Druhá pobočka']) {
      await page.fill('#pcname', name);
      await page.fill('#pcico', '44555666');
      await saveCustomerForm(page);
    }
    expect((await stored(page, 'fz8_customers')).map(item => [item.name, item.ico])).toEqual([['Prvá pobočka', '44555666'], ['Druhá pobočka', '44555666']]);
    await page.evaluate(() => rememberCustomer({ name: 'Pekáreň Hlavná s.r.o.', address: 'Hlavná 1', ico: '44555666', dic: '', vat: '', email: '', phone: '' }));
    expect((await stored(page, 'fz8_customers')).map(item => item.name)).toEqual(['Pekáreň Hlavná s.r.o.', 'Druhá pobočka']);
  });

  test('deleting asks first; a refusal keeps the customer', async ({ page }) => {
    await openGuestApp(page, { customers: [customer('Ostáva'), customer('Odchádza')] });
    await openTab(page, 'customers');
    const row = page.locator('#customerList tr', { hasText: 'Odchádza' });

    const refused = collectDialogs(page, { accept: false });
    await row.getByRole('button', { name: 'Zmazať' }).click();
    expect(refused).toEqual(['Zmazať odberateľa?']);
    expect((await stored(page, 'fz8_customers')).map(item => item.name)).toEqual(['Ostáva', 'Odchádza']);

    page.removeAllListeners('dialog');
    collectDialogs(page);
    await row.getByRole('button', { name: 'Zmazať' }).click();
    await expect(page.locator('#customerList tbody tr')).toHaveCount(1);
    expect((await stored(page, 'fz8_customers')).map(item => item.name)).toEqual(['Ostáva']);
  });

  test('record values are shown as text, ids included', async ({ page }) => {
    const hostile = customer('<img src=x onerror="window.hacked=1">', { id: `x" onclick="window.hacked=2`, address: '<b>bold</b>', ico: "1'2" });
    const errors = scriptErrors(page);
    await openGuestApp(page, { customers: [hostile] });
    await openTab(page, 'customers');
    await expect(page.locator('#customerList tbody td').first()).toContainText('<img src=x onerror="window.hacked=1">');
    await expect(page.locator('#customerList tbody td').nth(1)).toHaveText("1'2");
    await page.locator('#customerList').getByRole('button', { name: 'Upraviť' }).click();
    await expect(page.locator('#pcaddress')).toHaveValue('<b>bold</b>');
    expect(await page.evaluate(() => [window.hacked, editingCustomerId])).toEqual([undefined, hostile.id]);
    expect(errors).toEqual([]);
  });
});

test.describe('product catalogue', () => {
  test('a new product starts from the defaults and is stored with its rules', async ({ page }) => {
    const errors = scriptErrors(page);
    await openGuestApp(page, { settings: { vatMode: 'vat', defaultVat: '19' } });
    await openTab(page, 'products');
    await expect(page.locator('#productFormTitle')).toHaveText('Nová položka');
    await expect(page.locator('#productList')).toContainText('Katalóg je zatiaľ prázdny');
    await expect(page.locator('#productList')).toContainText('Pridaj najčastejšie služby a produkty, aby bola ďalšia faktúra ešte rýchlejšia.');
    await expect(page.locator('#productUnit')).toHaveValue('ks');
    await expect(page.locator('#productPrice')).toHaveValue('0');
    await expect(page.locator('#productVat')).toHaveValue('19');

    await page.fill('#productName', '  Montáž zábradlia ');
    await page.fill('#productPrice', '-12.5');
    await page.fill('#productUnit', '  ');
    await page.selectOption('#productVat', '5');
    await page.fill('#productCategory', ' Služby ');
    await page.fill('#productNote', ' na mieste ');
    await page.getByRole('button', { name: 'Uložiť položku' }).click();

    await expect(page.locator('.toast.success')).toHaveText('Položka bola uložená.');
    const [saved] = await stored(page, 'fz8_products');
    expect(saved).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: 'Montáž zábradlia', price: 0, unit: 'ks', vat: 5,
      category: 'Služby', note: 'na mieste', updatedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
    await expect(page.locator('#productName')).toHaveValue('');
    await expect(page.locator('#productVat')).toHaveValue('19');
    await expect(page.locator('#productList .product-row')).toHaveText([/Montáž zábradlia\s*Služby · ks · DPH 5 %\s*0,00\s€\s*Do faktúry\s*Upraviť\s*×/]);
    expect(errors).toEqual([]);
  });

  test('a product without a name is refused with an error toast', async ({ page }) => {
    await openGuestApp(page);
    await openTab(page, 'products');
    await page.fill('#productPrice', '10');
    await page.getByRole('button', { name: 'Uložiť položku' }).click();
    await expect(page.locator('.toast.error')).toHaveText('Zadaj názov položky.');
    expect(await stored(page, 'fz8_products')).toBeNull();
    await expect(page.locator('#productPrice')).toHaveValue('10');
  });

  test('the newest product is stored first while the list is alphabetical', async ({ page }) => {
    await openGuestApp(page, { products: [{ id: 'p-b', name: 'Brúsenie', price: 20, unit: 'h', vat: 23, category: 'Služby' }] });
    await openTab(page, 'products');
    for (const [name, price] of [['Čistenie', '15'], ['Audit', '100.5']]) {
      await page.fill('#productName', name);
      await page.fill('#productPrice', price);
      await page.getByRole('button', { name: 'Uložiť položku' }).click();
    }
    expect((await stored(page, 'fz8_products')).map(item => item.name)).toEqual(['Audit', 'Čistenie', 'Brúsenie']);
    await expect(page.locator('#productList .product-row b')).toHaveText(['Audit', 'Brúsenie', 'Čistenie']);
    await expect(page.locator('#productList .product-price')).toHaveText([/^100,50\s€$/, /^20,00\s€$/, /^15,00\s€$/]);
  });

  test('searching matches name or category in any letter case, and says when nothing matches', async ({ page }) => {
    await openGuestApp(page, {
      products: [
        { id: 'p1', name: 'Montáž', price: 1, unit: 'ks', vat: 23, category: 'SLUŽBY' },
        { id: 'p2', name: 'Služobná cesta', price: 1, unit: 'km', vat: 0 },
        { id: 'p3', name: 'Skrutky', price: 1, unit: 'bal', vat: 23, category: 'Materiál' },
        { id: 'p4', name: 'Nástroj' },
      ],
    });
    await openTab(page, 'products');
    await expect(page.locator('#productList small')).toHaveText(['SLUŽBY · ks · DPH 23 %', 'Bez kategórie · ks · DPH 0 %', 'Materiál · bal · DPH 23 %', 'Bez kategórie · km · DPH 0 %']);
    await page.fill('#productSearch', 'služ');
    await expect(page.locator('#productList .product-row b')).toHaveText(['Montáž', 'Služobná cesta']);
    await page.fill('#productSearch', 'MATERIÁL');
    await expect(page.locator('#productList .product-row b')).toHaveText(['Skrutky']);
    await page.fill('#productSearch', 'drevo');
    await expect(page.locator('#productList')).toHaveText('Žiadna položka nezodpovedá hľadaniu.');
  });

  test('editing shows its title and replaces the product in place; deleting asks first', async ({ page }) => {
    const products = [
      { id: 'p1', name: 'Prvá', price: 5, unit: 'ks', vat: 23, category: 'A', note: 'n' },
      { id: 'p2', name: 'Druhá', price: 7, unit: 'h' },
    ];
    await openGuestApp(page, { products: products });
    await openTab(page, 'products');
    await page.evaluate(() => editProduct('missing'));
    await expect(page.locator('#productFormTitle')).toHaveText('Nová položka');

    await page.locator('.product-row', { hasText: 'Druhá' }).getByRole('button', { name: 'Upraviť' }).click();
    await expect(page.locator('#productFormTitle')).toHaveText('Upraviť položku');
    await expect(page.locator('#productVat')).toHaveValue('23');
    await expect(page.locator('#productUnit')).toHaveValue('h');
    await page.fill('#productName', 'Druhá upravená');
    await page.getByRole('button', { name: 'Uložiť položku' }).click();
    await expect(page.locator('#productFormTitle')).toHaveText('Nová položka');
    expect((await stored(page, 'fz8_products')).map(item => [item.id, item.name, item.vat])).toEqual([['p1', 'Prvá', 23], ['p2', 'Druhá upravená', 23]]);

    const messages = collectDialogs(page, { accept: false });
    await page.locator('.product-row', { hasText: 'Prvá' }).getByRole('button', { name: 'Zmazať' }).click();
    expect(messages).toEqual(['Zmazať túto položku z katalógu?']);
    expect(await stored(page, 'fz8_products')).toHaveLength(2);
    page.removeAllListeners('dialog');
    collectDialogs(page);
    await page.locator('.product-row', { hasText: 'Prvá' }).getByRole('button', { name: 'Zmazať' }).click();
    await expect(page.locator('#productList .product-row')).toHaveCount(1);
    expect((await stored(page, 'fz8_products')).map(item => item.id)).toEqual(['p2']);
  });

  test('"Do faktúry" puts the product into a new row of the editor', async ({ page }) => {
    await openGuestApp(page, { products: [{ id: 'p1', name: 'Montáž <b>zábradlia</b>', price: 120, unit: 'm', vat: 19 }] });
    await openTab(page, 'products');
    await page.getByRole('button', { name: 'Do faktúry' }).click();
    await expect(page.locator('#edit')).toBeVisible();
    const last = page.locator('#items .item').last();
    await expect(last.locator('.desc')).toHaveValue('Montáž <b>zábradlia</b>');
    await expect(last.locator('.unit')).toHaveValue('m');
    await expect(last.locator('.price')).toHaveValue('120');
    await expect(page.locator('.toast.success')).toHaveText('Položka bola vložená do dokladu.');
  });
});

test.describe('saved customers in the editor picker', () => {
  const RECENT = Array.from({ length: 12 }, (_, i) => customer('Nedávny ' + String(i + 1).padStart(2, '0'), {
    lastUsed: `2026-01-${String(i + 1).padStart(2, '0')}T08:00:00.000Z`,
  }));

  test('favourites, recently used and everyone, with a customer in several sections', async ({ page }) => {
    const favourite = customer('Obľúbená firma', { favorite: true, ico: '36123456', lastUsed: '2026-02-01T08:00:00.000Z' });
    await openGuestApp(page, { customers: [...RECENT, favourite] });
    await page.locator('#customerSearch').focus();
    const drop = page.locator('#customerDrop');
    await expect(drop).toBeVisible();
    await expect(drop.locator('.section')).toHaveText(['Obľúbení', 'Naposledy použití', 'Všetci uložení']);
    const options = await drop.locator(':scope > *').evaluateAll(nodes => nodes.map(node => node.querySelector('b')?.textContent ?? node.textContent));
    expect(options).toEqual([
      'Obľúbení', '★ Obľúbená firma',
      'Naposledy použití', 'Obľúbená firma', ...['12', '11', '10', '09', '08', '07', '06', '05', '04'].map(n => 'Nedávny ' + n),
      'Všetci uložení', ...RECENT.map(item => item.name), 'Obľúbená firma',
    ]);
    await expect(drop.locator('.option', { hasText: '★ Obľúbená firma' }).locator('small')).toHaveText('IČO: 36123456 · Ulica 1, Mesto');

    // Any text hides the full list; a click outside the picker closes it.
    await page.fill('#customerSearch', 'x');
    await page.locator('#customerSearch + button').click();
    await expect(drop.locator('.section')).toHaveText(['Obľúbení', 'Naposledy použití']);
    await page.locator('#editorTitle').click();
    await expect(drop).toBeHidden();
  });

  test('without saved customers the picker invites to type', async ({ page }) => {
    await openGuestApp(page);
    await page.evaluate(() => customerDropdown());
    await expect(page.locator('#customerDrop .option')).toHaveText(['Začni písať názov, IČO alebo mesto.']);
    await page.locator('#customerDrop .option').click();
    await expect(page.locator('#cname')).toHaveValue('');
  });

  test('picking a saved customer fills the seven fields and leaves its last use alone', async ({ page }) => {
    const chosen = customer('Tatra <i>Softvér</i>', {
      address: 'Mlynské nivy 45\n821 09 Bratislava', ico: '35999888', dic: '2020999888', vat: 'SK2020999888',
      email: 'fakturacia@tatra.sk', phone: '02 123 456', lastUsed: '2026-01-05T08:00:00.000Z',
    });
    await openGuestApp(page, { customers: [...RECENT.slice(0, 6), chosen] });
    await page.locator('#customerSearch').focus();
    await page.locator('#customerDrop .option', { hasText: 'Tatra <i>Softvér</i>' }).first().click();
    await expect(page.locator('#customerDrop')).toBeHidden();
    const fields = { customerSearch: chosen.name, cname: chosen.name, caddress: chosen.address, cico: chosen.ico, cdic: chosen.dic, cvat: chosen.vat, cemail: chosen.email, cphone: chosen.phone };
    for (const [id, value] of Object.entries(fields)) await expect(page.locator('#' + id)).toHaveValue(value);
    expect((await stored(page, 'fz8_customers')).find(item => item.id === chosen.id).lastUsed).toBe(chosen.lastUsed);
  });

  test('one typed character filters the saved customers and asks no registry', async ({ page, cloud }) => {
    await openGuestApp(page, { customers: [customer('Alfa', { ico: '111' }), customer('Beta', { address: 'Zvolen' }), customer('Gama', { address: 'Prešov' })] });
    await page.clock.pauseAt(LATER);
    await page.locator('#customerSearch').pressSequentially('z');
    const drop = page.locator('#customerDrop');
    await expect(drop.locator('.section')).toHaveText(['Uložení odberatelia']);
    await expect(drop.locator('.option b')).toHaveText(['Beta']);
    await page.fill('#customerSearch', ' 1 ');
    await expect(drop.locator('.option b')).toHaveText(['Alfa']);
    await page.clock.runFor(2000);
    expect(await cloud.requests('/vevorad/registry.php')).toEqual([]);
    await expect(drop.locator('.section')).toHaveText(['Uložení odberatelia']);
  });
});
