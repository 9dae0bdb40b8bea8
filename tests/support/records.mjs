// Invoice records and a supplier profile for browser tests, seeded before the page boots.
import { openApp, seedLocalStorage } from './page.mjs';

export const SUPPLIER = {
  profileReady: true,
  vatMode: 'nonVat',
  sname: 'Kováč s.r.o.',
  saddress: 'Hlavná 1\n811 01 Bratislava',
  sico: '12345678',
  sdic: '2020123456',
  sicdph: 'SK2020123456',
  siban: 'SK31 1200 0000 1987 4263 7541',
  sswift: 'SUBASKBX',
  sphone: '+421 900 123 456',
  semail: 'faktury@kovac.sk',
  scontact: 'Ján Kováč',
  registryText: 'Zapísaná v OR OS Bratislava I\nOddiel Sro, vložka 1/B',
};

let sequence = 0;
export function invoiceRecord(fields = {}) {
  sequence += 1;
  return {
    id: 'id-' + sequence,
    docType: 'invoice',
    numberSeries: 'FA',
    num: 'FA-2025-' + String(sequence).padStart(4, '0'),
    vs: '2025' + String(sequence).padStart(4, '0'),
    issued: '2025-03-01',
    delivered: '2025-03-01',
    due: '2025-03-15',
    method: 'Bankový prevod',
    paid: false,
    paidAmount: 0,
    paidDate: '',
    customer: { name: 'Odberateľ a.s.', address: 'Dlhá 2\n040 01 Košice', ico: '87654321', dic: '2020987654', vat: '', email: 'uctaren@odberatel.sk', phone: '' },
    items: [{ desc: 'Služba', qty: 1, unit: 'ks', price: 100, vat: 0 }],
    note: '',
    base: 100,
    vatTotal: 0,
    total: 100,
    vatMode: 'nonVat',
    updated: '2025-03-01T09:00:00.000Z',
    ...fields,
  };
}

// Opens the application as a guest with the given settings and saved documents.
export async function openWithRecords(page, { settings = SUPPLIER, invoices = [] } = {}) {
  await seedLocalStorage(page, {
    fp_guest_mode: '1',
    'fz8_settings::guest': settings,
    'fz8_invoices::guest': invoices,
  });
  await openApp(page);
}
