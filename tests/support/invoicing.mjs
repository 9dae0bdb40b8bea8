// Helpers for the invoicing tests: a guest session with prepared records and a fixed clock.
import { openApp, seedLocalStorage } from './page.mjs';

// Mid-June, midday UTC: the same calendar day in every time zone the tests use.
export const NOW = '2025-06-15T10:00:00Z';
export const TODAY = '2025-06-15';
// A minute after the fixed start: pausing there leaves the page's timers to the test.
export const LATER = new Date(Date.parse(NOW) + 60_000);

export const NBSP = '\u00a0';

export const SUPPLIER = {
  sname: 'Ján Novák – Stolárstvo',
  saddress: 'Hlavná 1\n811 01 Bratislava',
  sico: '12345678',
  sdic: '1020304050',
  siban: 'SK31 1200 0000 1987 4263 7541',
  sswift: 'SUBASKBX',
  sphone: '+421 900 123 456',
  semail: 'jan@novak.sk',
};

// Opens the application as a guest whose profile is set up, with the given scope keys stored.
export async function openGuestApp(page, { settings = {}, invoices, customers, products, draft, now = NOW } = {}) {
  await page.clock.setFixedTime(now);
  const stored = { fz8_settings: { profileReady: true, ...settings }, fz8_invoices: invoices, fz8_customers: customers, fz8_products: products, fz8_draft: draft };
  const entries = { fp_guest_mode: '1' };
  for (const [key, value] of Object.entries(stored)) if (value !== undefined) entries[key + '::guest'] = value;
  await seedLocalStorage(page, entries);
  await openApp(page);
}

// Shows a section through its button in the side navigation.
export function openTab(page, name) {
  return page.locator(`.tab[data-tab="${name}"]`).click();
}

// Exact texts (no-break spaces kept, unlike toHaveText) of every element the locator finds.
export const textsOf = locator => locator.evaluateAll(elements => elements.map(element => element.textContent));

// The stored value of a scope key as the page sees it.
export function stored(page, key) {
  return page.evaluate(name => parseStore(name, null), key);
}

// An invoice record as earlier saves left it; fields can be overridden or removed (undefined).
export function invoiceRecord(fields = {}) {
  const record = {
    id: 'inv-' + Math.random().toString(36).slice(2),
    docType: 'invoice', numberSeries: 'FA', num: 'FA-2025-0001', vs: '20250001',
    issued: '2025-06-01', delivered: '2025-06-01', due: '2025-06-15', method: 'Bankový prevod',
    paid: false, paidAmount: 0, paidDate: '',
    customer: { name: 'Odberateľ s.r.o.', address: 'Dlhá 2, Košice', ico: '87654321', dic: '', vat: '', email: '', phone: '' },
    items: [{ desc: 'Práca', qty: 1, unit: 'h', price: 100, vat: 0 }],
    note: '', base: 100, vatTotal: 0, total: 100, vatMode: 'nonVat', updated: '2025-06-01T08:00:00.000Z',
    ...fields,
  };
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}
