// Checks of IBAN, IČO and DIČ where they are entered: warnings beside the fields that never stop a save.
import { test, expect } from '../support/fixtures.mjs';
import { SUPPLIER, openGuestApp, openTab, stored } from '../support/invoicing.mjs';

const WRONG_DIGITS = 'IBAN nesedí v kontrolných čísliciach. Skontroluj ho, platba na chybný IBAN nedôjde.';

test('the checks of IBAN, IČO and DIČ', async ({ page }) => {
  await openGuestApp(page);
  const cases = [
    ['ibanProblem', 'SK31 1200 0000 1987 4263 7541', ''],
    ['ibanProblem', 'sk3112000000198742637541', ''],
    ['ibanProblem', 'DE89 3704 0044 0532 0130 00', ''],
    ['ibanProblem', 'GB82 WEST 1234 5698 7654 32', ''],
    ['ibanProblem', '', ''],
    ['ibanProblem', 'SK00 1234', 'IBAN krajiny SK má mať 24 znakov, zadaný má 8.'],
    ['ibanProblem', 'SK32 1200 0000 1987 4263 7541', WRONG_DIGITS],
    ['ibanProblem', 'SK31 1200 0000 1987 4263 7514', WRONG_DIGITS],
    ['ibanProblem', 'SK31-1200-0000-1987-4263-7541', 'IBAN má nesprávny tvar: kód krajiny, dve kontrolné číslice a potom len písmená a číslice.'],
    ['ibanProblem', 'QQ12 3456 7890', 'IBAN má mať 15 až 34 znakov.'],
    ['icoProblem', '35999888', ''],
    ['icoProblem', '00 151 742', ''],
    ['icoProblem', '', ''],
    ['icoProblem', 'ABC12', 'IČO má mať 8 číslic.'],
    ['icoProblem', '123456789', 'IČO má mať 8 číslic.'],
    ['icoProblem', '12345678', 'IČO nesedí v kontrolnej číslici. Skontroluj ho.'],
    ['dicProblem', '2020999888', ''],
    ['dicProblem', '20 2099 9888', ''],
    ['dicProblem', 'SK2020999888', 'DIČ má mať 10 číslic.'],
    ['dicProblem', '202099988', 'DIČ má mať 10 číslic.'],
  ];
  const results = await page.evaluate(list => list.map(([check, value]) => window[check](value)), cases);
  expect(results).toEqual(cases.map(([, , message]) => message));
});

// The warning shown beside a field, '' when it is hidden.
const warningOf = (page, id) => page.evaluate(field => {
  const note = $(field).nextElementSibling;
  return note && note.classList.contains('field-warning') && !note.hidden ? note.textContent : '';
}, id);

test('supplier settings warn beside the field and still save', async ({ page }) => {
  await openGuestApp(page, { settings: { ...SUPPLIER, siban: 'SK00 1234' } });
  await openTab(page, 'settings');
  // A stored value is checked when the form shows it.
  expect(await warningOf(page, 'siban')).toBe('IBAN krajiny SK má mať 24 znakov, zadaný má 8.');
  await expect(page.locator('#siban')).toHaveAttribute('aria-invalid', 'true');
  await page.fill('#sico', 'ABC12');
  await page.fill('#sdic', '12345');
  expect([await warningOf(page, 'sico'), await warningOf(page, 'sdic')]).toEqual(['IČO má mať 8 číslic.', 'DIČ má mať 10 číslic.']);
  await page.fill('#siban', SUPPLIER.siban);
  expect(await warningOf(page, 'siban')).toBe('');
  await page.click('text=Uložiť profil a vzhľad');
  await expect(page.locator('.toast.success')).toHaveText('Profil a nastavenia boli uložené.');
  expect(await stored(page, 'fz8_settings')).toMatchObject({ sico: 'ABC12', sdic: '12345', siban: SUPPLIER.siban });
});

test('customer fields warn in the editor, for a picked customer and in the register', async ({ page }) => {
  const odd = { id: 'c1', name: 'Zahraničná firma', address: 'Wien', ico: 'FN 123', dic: '', vat: '', email: '', phone: '', favorite: false, lastUsed: '' };
  await openGuestApp(page, { customers: [odd] });
  await page.fill('#cico', 'ABC12');
  expect(await warningOf(page, 'cico')).toBe('IČO má mať 8 číslic.');
  await page.fill('#cico', '35 999 888');
  await page.fill('#cdic', '202099988');
  expect([await warningOf(page, 'cico'), await warningOf(page, 'cdic')]).toEqual(['', 'DIČ má mať 10 číslic.']);
  await page.locator('#customerSearch').focus();
  await page.locator('#customerDrop .option', { hasText: 'Zahraničná firma' }).click();
  expect([await warningOf(page, 'cico'), await warningOf(page, 'cdic')]).toEqual(['IČO má mať 8 číslic.', '']);

  await openTab(page, 'customers');
  await page.locator('#customerList button', { hasText: 'Upraviť' }).click();
  expect(await warningOf(page, 'pcico')).toBe('IČO má mať 8 číslic.');
  await page.fill('#pcico', '12345678');
  expect(await warningOf(page, 'pcico')).toBe('IČO nesedí v kontrolnej číslici. Skontroluj ho.');
});
