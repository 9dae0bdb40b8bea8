// Numbering, variable symbols, dates, sums and payment status of documents.
import { test, expect, newContext } from '../support/fixtures.mjs';
import { scriptErrors } from '../support/page.mjs';
import { openGuestApp, invoiceRecord, stored, TODAY } from '../support/invoicing.mjs';

const withNumbers = (...numbers) => numbers.map(num => invoiceRecord({ num }));

test.describe('numbering', () => {
  const cases = [
    { name: 'first of a series in a year', saved: [], series: 'FA', next: 'FA-2025-0001' },
    { name: 'gaps are not filled', saved: withNumbers('FA-2025-0001', 'FA-2025-0002', 'FA-2025-0005'), series: 'FA', next: 'FA-2025-0006' },
    { name: 'an earlier year does not count', saved: withNumbers('FA-2024-0042'), series: 'FA', next: 'FA-2025-0001' },
    { name: 'other series count apart', saved: withNumbers('FA-2025-0009', 'PF-2025-0003'), series: 'PF', next: 'PF-2025-0004' },
    {
      name: 'every document type of the series counts',
      saved: [invoiceRecord({ num: 'FA-2025-0003' }), invoiceRecord({ num: 'FA-2025-0004', docType: 'credit' })],
      series: 'FA', next: 'FA-2025-0005',
    },
    { name: 'a hand-typed short number counts', saved: withNumbers('FA-2025-77'), series: 'FA', next: 'FA-2025-0078' },
    { name: 'a number without digits after the prefix counts 0', saved: withNumbers('FA-2025-X'), series: 'FA', next: 'FA-2025-0001' },
    { name: 'the prefix compares case-sensitively', saved: withNumbers('fa-2025-0040'), series: 'FA', next: 'FA-2025-0001' },
    { name: 'after 9999 comes 10000 in full', saved: withNumbers('FA-2025-9999'), series: 'FA', next: 'FA-2025-10000' },
    { name: 'beyond 10000 nothing is cut', saved: withNumbers('FA-2025-123456'), series: 'FA', next: 'FA-2025-123457' },
  ];
  test('next free number per series and year', async ({ page }) => {
    await openGuestApp(page);
    for (const { name, saved, series, next } of cases) {
      const proposed = await page.evaluate(([records, s]) => saveStore('fz8_invoices', records) && nextNumber(s), [saved, series]);
      expect(proposed, name).toBe(next);
    }
  });

  test('deleting the highest document frees its number', async ({ page }) => {
    await openGuestApp(page, { invoices: withNumbers('FA-2025-0001', 'FA-2025-0002', 'FA-2025-0005', 'FA-2025-0006') });
    expect(await page.evaluate(() => nextNumber('FA'))).toBe('FA-2025-0007');
    await page.evaluate(() => saveStore('fz8_invoices', invs().filter(record => record.num !== 'FA-2025-0006')));
    expect(await page.evaluate(() => nextNumber('FA'))).toBe('FA-2025-0006');
  });

  test('without a series the series field decides, and an empty field means FA', async ({ page }) => {
    await openGuestApp(page, { invoices: withNumbers('ZF-2025-0002', 'FA-2025-0010') });
    expect(await page.evaluate(() => { $('numberSeries').value = 'ZF'; return nextNumber(); })).toBe('ZF-2025-0003');
    expect(await page.evaluate(() => { $('numberSeries').value = ''; return nextNumber(); })).toBe('FA-2025-0011');
  });

  test('the year is the local calendar year at the moment of numbering', async ({ browser }) => {
    const context = await newContext(browser, { timezoneId: 'Europe/Bratislava' });
    const page = await context.newPage();
    // 23:30 UTC on New Year's Eve is already the new year in Bratislava, while today() is still the UTC date.
    await openGuestApp(page, { now: '2025-12-31T23:30:00Z', invoices: withNumbers('FA-2025-0004') });
    expect(await page.evaluate(() => [nextNumber('FA'), today()])).toEqual(['FA-2026-0001', '2025-12-31']);
    await context.close();
  });
});

test('variable symbols keep the last ten digits of the number', async ({ page }) => {
  await openGuestApp(page);
  const cases = { 'FA-2025-0007': '20250007', 'PF-2025-0012': '20250012', '2025/ABC/1234567890123': '4567890123', 'ABC': '', '': '' };
  for (const [number, symbol] of Object.entries(cases)) {
    expect(await page.evaluate(n => variableSymbol(n), number), number).toBe(symbol);
  }
});

test.describe('dates', () => {
  test.use({ timezoneId: 'Europe/Bratislava' });

  test('addDays counts calendar days across summer time, months, years and leap days', async ({ page }) => {
    await openGuestApp(page);
    const cases = [
      ['2025-03-20', 14, '2025-04-03'], ['2025-10-20', 14, '2025-11-03'], ['2024-02-28', 1, '2024-02-29'],
      ['2025-02-28', 1, '2025-03-01'], ['2025-12-25', 14, '2026-01-08'], ['2025-06-15', 0, '2025-06-15'],
      ['2025-03-05', -10, '2025-02-23'], ['not a date', 14, ''],
    ];
    for (const [date, days, expected] of cases) {
      expect(await page.evaluate(([d, n]) => addDays(d, n), [date, days]), `${date} + ${days}`).toBe(expected);
    }
  });

  test('today is the UTC calendar date', async ({ page }) => {
    // 00:30 in Bratislava on 21 March is still 20 March in UTC.
    await openGuestApp(page, { now: '2025-03-20T23:30:00Z' });
    expect(await page.evaluate(() => today())).toBe('2025-03-20');
  });
});

test('document types, labels and series', async ({ page }) => {
  await openGuestApp(page);
  const labels = await page.evaluate(() => ['invoice', 'proforma', 'advance', 'offer', 'delivery', 'credit', undefined, 'bogus']
    .map(type => [documentTypeLabel(type), documentTypeSeries(type)]));
  expect(labels).toEqual([
    ['Faktúra', 'FA'], ['Proforma faktúra', 'PF'], ['Zálohová faktúra', 'ZF'], ['Cenová ponuka', 'CP'],
    ['Dodací list', 'DL'], ['Dobropis', 'DB'], ['Faktúra', 'FA'], ['Faktúra', 'FA'],
  ]);
  await expect(page.locator('#docType option')).toHaveText(['Faktúra', 'Proforma faktúra', 'Zálohová faktúra', 'Cenová ponuka', 'Dodací list', 'Dobropis']);
});

test.describe('sums of the editor rows', () => {
  const rows = [{ desc: 'Stôl', qty: 2, unit: 'ks', price: 10, vat: 23 }, { desc: 'Doprava', qty: 1, unit: 'ks', price: 5, vat: 5 }];
  const cases = [
    { name: 'VAT payer: VAT per line', vatMode: 'vat', rows, sums: { base: 25, vat: 4.85, total: 29.85 }, shown: ['25,00 EUR', '4,85 EUR', '29,85 EUR'] },
    { name: 'non-payer: no VAT whatever the selects show', vatMode: 'nonVat', rows, sums: { base: 25, vat: 0, total: 25 }, shown: ['25,00 EUR', '0,00 EUR', '25,00 EUR'] },
    {
      name: 'three times 0.1 stays unrounded and shows 0,30',
      vatMode: 'nonVat', rows: [1, 2, 3].map(() => ({ desc: 'Drobnosť', qty: 1, unit: 'ks', price: 0.1, vat: 23 })),
      sums: { base: 0.30000000000000004, vat: 0, total: 0.30000000000000004 }, shown: ['0,30 EUR', '0,00 EUR', '0,30 EUR'],
    },
    {
      name: 'empty, non-numeric and unknown-rate fields count as 0',
      vatMode: 'vat', rows: [{ desc: 'A', qty: '', unit: 'ks', price: 10, vat: 23 }, { desc: 'B', qty: 'x', unit: 'ks', price: 'y', vat: 23 }, { desc: 'C', qty: 3, unit: 'ks', price: 10, vat: 7 }],
      sums: { base: 30, vat: 0, total: 30 }, shown: ['30,00 EUR', '0,00 EUR', '30,00 EUR'],
    },
    {
      name: 'thousands and rounding of the shown sums',
      vatMode: 'vat', rows: [{ desc: 'Montáž', qty: 3, unit: 'h', price: 411.51, vat: 19 }],
      sums: { base: 1234.53, vat: 234.5607, total: 1469.0907 }, shown: ['1 234,53 EUR', '234,56 EUR', '1 469,09 EUR'],
    },
  ];
  for (const { name, vatMode, rows: items, sums, shown } of cases) {
    test(name, async ({ page }) => {
      await openGuestApp(page, { settings: { vatMode } });
      const result = await page.evaluate(list => {
        $('items').innerHTML = '';
        list.forEach(item => addItem(item));
        return { sums: totals(), total: calculate(), items: itemData() };
      }, items);
      expect(result.sums.base).toBeCloseTo(sums.base, 12);
      expect(result.sums.vat).toBeCloseTo(sums.vat, 12);
      expect(result.total).toBe(result.sums.total);
      expect(result.sums.total).toBeCloseTo(sums.total, 12);
      if (sums.base === 0.30000000000000004) expect(result.sums.base).toBe(0.30000000000000004);
      expect(result.items.every(item => Number.isFinite(item.qty) && Number.isFinite(item.price) && Number.isFinite(item.vat))).toBe(true);
      if (vatMode === 'nonVat') expect(result.items.map(item => item.vat)).toEqual(items.map(() => 0));
      const texts = await page.evaluate(() => ['baseTotal', 'vatTotal', 'total'].map(id => $(id).textContent.replace(/\s/g, ' ')));
      expect(texts).toEqual(shown);
    });
  }
});

test.describe('payment status', () => {
  const cases = [
    { name: 'marked paid', record: { paid: true, paidAmount: 0 }, status: 'paid' },
    { name: 'total 0', record: { total: 0, base: 0, due: '2025-01-01' }, status: 'paid' },
    { name: 'within half a cent', record: { paidAmount: 99.996, total: 100 }, status: 'paid' },
    { name: 'just outside half a cent', record: { paidAmount: 99.994, total: 100, due: '2025-01-01' }, status: 'partial' },
    { name: 'partly paid and past due', record: { paidAmount: 50, due: '2025-01-01' }, status: 'partial' },
    { name: 'past due', record: { due: '2025-06-14' }, status: 'overdue' },
    { name: 'due today', record: { due: TODAY }, status: 'unpaid' },
    { name: 'due later', record: { due: '2025-07-01' }, status: 'unpaid' },
    { name: 'no due date', record: { due: '' }, status: 'overdue' },
    { name: 'negative paid amount counts 0', record: { paidAmount: -20, due: '2025-07-01' }, status: 'unpaid' },
    { name: 'non-numeric paid amount counts 0', record: { paidAmount: 'abc', due: '2025-07-01' }, status: 'unpaid' },
    { name: 'older record without paid amount, marked paid', record: { paidAmount: undefined, paid: true }, status: 'paid' },
    { name: 'older record without paid amount, open', record: { paidAmount: undefined, due: '2025-07-01' }, status: 'unpaid' },
    { name: 'credit note counts the same way', record: { docType: 'credit', paidAmount: 40, due: '2025-01-01' }, status: 'partial' },
    {
      name: 'older record without sums is summed from its items',
      record: { base: undefined, vatTotal: undefined, total: undefined, vatMode: undefined, items: [{ desc: 'Práca', qty: 2, unit: 'h', price: 30, vat: 20 }], due: '2025-07-01' },
      status: 'unpaid',
    },
  ];
  test('status and its text for each case', async ({ page }) => {
    await openGuestApp(page);
    const texts = { paid: 'Zaplatená', partial: 'Čiastočne zaplatená', overdue: 'Po splatnosti', unpaid: 'Nezaplatená' };
    for (const { name, record, status } of cases) {
      const result = await page.evaluate(r => [statusOf(r), statusText(statusOf(r))], invoiceRecord(record));
      expect(result, name).toEqual([status, texts[status]]);
    }
  });

  test('status texts and the label of an older record', async ({ page }) => {
    await openGuestApp(page);
    expect(await page.evaluate(() => [statusText('bogus'), statusText(undefined)])).toEqual(['Nezaplatená', 'Nezaplatená']);
    const old = invoiceRecord({ docType: undefined });
    expect(await page.evaluate(r => documentTypeLabel(r.docType), old)).toBe('Faktúra');
  });

  test('older record without sums: totals follow its own VAT mode, else the current one', async ({ page }) => {
    await openGuestApp(page, { settings: { vatMode: 'vat' } });
    const items = [{ desc: 'Práca', qty: 2, unit: 'h', price: 50, vat: 20 }];
    const sums = await page.evaluate(list => [
      recordTotals({ items: list }),
      recordTotals({ items: list, vatMode: 'nonVat' }),
      recordTotals({ items: list, vatMode: 'nonVat', base: 7, vatTotal: 0, total: 7 }),
    ], items);
    expect(sums).toEqual([{ base: 100, vat: 20, total: 120 }, { base: 100, vat: 0, total: 100 }, { base: 7, vat: 0, total: 7 }]);
  });
});

test.describe('editor payment rules', () => {
  test('paid select sets and clears the payment date, the amount stays', async ({ page }) => {
    await openGuestApp(page);
    await page.fill('#paidAmount', '12');
    await page.selectOption('#paid', 'true');
    await expect(page.locator('#paidDate')).toHaveValue(TODAY);
    await page.fill('#paidDate', '2025-06-01');
    await page.selectOption('#paid', 'false');
    await page.selectOption('#paid', 'true');
    await expect(page.locator('#paidDate')).toHaveValue(TODAY);
    await page.fill('#paidDate', '2025-06-02');
    await page.evaluate(() => paidChanged());
    await expect(page.locator('#paidDate')).toHaveValue('2025-06-02');
    await page.selectOption('#paid', 'false');
    await expect(page.locator('#paidDate')).toHaveValue('');
    await expect(page.locator('#paidAmount')).toHaveValue('12');
  });

  test('the paid amount decides the paid select against the current total', async ({ page }) => {
    await openGuestApp(page);
    await page.locator('#items .item .desc').fill('Práca');
    await page.locator('#items .item .price').fill('100');
    const cases = [['99.99', 'false'], ['100', 'true'], ['150', 'true'], ['-5', 'false'], ['', 'false'], ['50', 'false']];
    for (const [amount, paid] of cases) {
      await page.fill('#paidAmount', amount);
      await expect(page.locator('#paid'), `amount ${amount}`).toHaveValue(paid);
    }
    await page.fill('#paidAmount', '100');
    await page.locator('#items .item .price').fill('200');
    await expect(page.locator('#paid')).toHaveValue('true');
    await expect(page.locator('#paidDate')).toHaveValue('');
  });

  test('a zero total is never paid by amount', async ({ page }) => {
    await openGuestApp(page);
    await page.locator('#items .item .price').fill('0');
    await page.fill('#paidAmount', '10');
    await expect(page.locator('#paid')).toHaveValue('false');
  });

  test('toggling the paid mark keeps the amount: a partly paid document goes back to partial', async ({ page }) => {
    const record = invoiceRecord({ id: 'part', paidAmount: 40, due: '2025-01-01' });
    const other = invoiceRecord({ id: 'other', num: 'FA-2025-0002' });
    await openGuestApp(page, { invoices: [record, other] });
    const states = await page.evaluate(() => {
      const read = () => { const r = invs().find(x => x.id === 'part'); return [r.paid, r.paidDate, r.paidAmount, statusOf(r)]; };
      togglePaid('part');
      const first = read();
      togglePaid('part');
      const second = read();
      togglePaid('missing');
      return [first, second, invs().length, invs().find(x => x.id === 'other').paid];
    });
    expect(states).toEqual([[true, TODAY, 40, 'paid'], [false, '', 40, 'partial'], 2, false]);
  });
});

test('changing the document type renumbers in its series and retitles the editor', async ({ page }) => {
  const errors = scriptErrors(page);
  await openGuestApp(page, { invoices: withNumbers('PF-2025-0002', 'DB-2025-0011') });
  await expect(page.locator('#editorTitle')).toHaveText('Vytvoriť doklad');
  const cases = [
    ['proforma', 'PF', 'PF-2025-0003', '20250003', 'Nový doklad – Proforma faktúra'],
    ['credit', 'DB', 'DB-2025-0012', '20250012', 'Nový doklad – Dobropis'],
    ['offer', 'CP', 'CP-2025-0001', '20250001', 'Nový doklad – Cenová ponuka'],
    ['invoice', 'FA', 'FA-2025-0001', '20250001', 'Nový doklad – Faktúra'],
  ];
  for (const [type, series, num, vs, title] of cases) {
    await page.selectOption('#docType', type);
    await expect(page.locator('#numberSeries')).toHaveValue(series);
    await expect(page.locator('#num')).toHaveValue(num);
    await expect(page.locator('#vs')).toHaveValue(vs);
    await expect(page.locator('#editorTitle')).toHaveText(title);
  }
  expect(errors).toEqual([]);
});
