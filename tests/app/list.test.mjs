// The list: filters and sorting, sums, customer summaries, the monthly chart, the report
// figures with the forecast, the sidebar figures on the local calendar, the row menu,
// deleting and the actions window after a save.
import { test, expect } from '../support/fixtures.mjs';
import { collectErrors, readScopeRecords } from '../support/page.mjs';
import { NBSP, SUPPLIER, invoiceRecord, openGuestApp, openTab, textsOf } from '../support/invoicing.mjs';

test.use({ timezoneId: 'Europe/Bratislava' });

const eur = text => text.replace(/ /g, NBSP) + NBSP + '€';
// Local noon in Bratislava (summer time).
const JUNE_20 = new Date('2025-06-20T10:00:00Z');

const customer = (name, fields = {}) => ({ name, address: 'Adresa ' + name, ico: '', dic: '', vat: '', email: '', phone: '', ...fields });

// Stored newest first, as the editor saves them.
function businessYear() {
  const a = invoiceRecord({ num: 'FA-2024-0001', issued: '2024-11-10', due: '2024-11-24', total: 50, paid: true, paidDate: '2024-11-20',
    customer: customer('ABC s.r.o.', { ico: '11111111', address: 'Mlynská 5' }) });
  const b = invoiceRecord({ num: 'FA-2025-0001', issued: '2025-01-15', due: '2025-01-29', total: 120, paidAmount: 20, customer: customer('Beta') });
  const c = invoiceRecord({ num: 'FA-2025-0002', issued: '2025-03-05', due: '2025-03-19', total: 300,
    customer: customer('ABC s.r.o.', { ico: '11111111', address: 'Mlynská 5' }) });
  const d = invoiceRecord({ docType: 'offer', num: 'CP-2025-0001', issued: '2025-06-01', due: '2025-06-30', total: 80, customer: customer('Gama') });
  const e = invoiceRecord({ num: 'FA-2025-0003', issued: '2025-06-10', due: '2025-06-24', total: 200, customer: customer('') });
  const f = invoiceRecord({ docType: 'delivery', num: 'DL-2025-0001', issued: '2025-06-10', due: '2025-06-25', total: 200, customer: customer('Delta') });
  return [f, e, d, c, b, a];
}

async function openList(page, invoices, now) {
  await openGuestApp(page, { settings: SUPPLIER, invoices, now });
  await openTab(page, 'list');
  await expect(page.locator('#list')).toBeVisible();
}

// The invoices as stored in the database, not as the page holds them.
async function savedInvoices(page) {
  return JSON.parse((await readScopeRecords(page, 'guest')).fz8_invoices);
}

const listedNumbers = page => page.locator('#invoiceTable tbody tr td:nth-child(2)').allTextContents();

test.describe('filters, sorting and sums', () => {
  test('each filter and sort gives the expected documents in order', async ({ page }) => {
    await openList(page, businessYear(), JUNE_20);
    await expect(page.locator('#fYear option')).toHaveText(['Všetky', '2025', '2024']);
    const cases = [
      { filters: {}, numbers: ['DL-2025-0001', 'FA-2025-0003', 'CP-2025-0001', 'FA-2025-0002', 'FA-2025-0001', 'FA-2024-0001'] },
      { filters: { fYear: '2024' }, numbers: ['FA-2024-0001'] },
      { filters: { fYear: '2025', fMonth: '06' }, numbers: ['DL-2025-0001', 'FA-2025-0003', 'CP-2025-0001'] },
      { filters: { fMonth: '03' }, numbers: ['FA-2025-0002'] },
      { filters: { fStatus: 'paid' }, numbers: ['FA-2024-0001'] },
      { filters: { fStatus: 'unpaid' }, numbers: ['DL-2025-0001', 'FA-2025-0003', 'CP-2025-0001'] },
      { filters: { fStatus: 'partial' }, numbers: ['FA-2025-0001'] },
      // Partly paid after its due date: partial, never overdue.
      { filters: { fStatus: 'overdue' }, numbers: ['FA-2025-0002'] },
      { filters: { fSearch: 'abc' }, numbers: ['FA-2025-0002', 'FA-2024-0001'] },
      { filters: { fSearch: '11111111' }, numbers: ['FA-2025-0002', 'FA-2024-0001'] },
      { filters: { fSearch: 'fa-2025-000' }, numbers: ['FA-2025-0003', 'FA-2025-0002', 'FA-2025-0001'] },
      { filters: { fSearch: 'mlynská' }, numbers: [] },
      { filters: { fSort: 'old' }, numbers: ['FA-2024-0001', 'FA-2025-0001', 'FA-2025-0002', 'CP-2025-0001', 'DL-2025-0001', 'FA-2025-0003'] },
      { filters: { fSort: 'amountDesc' }, numbers: ['FA-2025-0002', 'DL-2025-0001', 'FA-2025-0003', 'FA-2025-0001', 'CP-2025-0001', 'FA-2024-0001'] },
      { filters: { fSort: 'amountAsc' }, numbers: ['FA-2024-0001', 'CP-2025-0001', 'FA-2025-0001', 'DL-2025-0001', 'FA-2025-0003', 'FA-2025-0002'] },
      { filters: { fSort: 'due' }, numbers: ['FA-2024-0001', 'FA-2025-0001', 'FA-2025-0002', 'FA-2025-0003', 'DL-2025-0001', 'CP-2025-0001'] },
    ];
    for (const { filters, numbers } of cases) {
      const values = { fYear: '', fMonth: '', fStatus: '', fSearch: '', fSort: 'new', ...filters };
      for (const [id, value] of Object.entries(values)) {
        if (id === 'fSearch') await page.locator('#fSearch').fill(value);
        else await page.locator('#' + id).selectOption(value);
      }
      if (numbers.length) expect(await listedNumbers(page), JSON.stringify(filters)).toEqual(numbers);
      else await expect(page.locator('#invoiceTable')).toHaveText('Žiadne faktúry podľa filtra.');
    }
  });

  test('table row: type, number, customer, dates, total, status chip and one actions button', async ({ page }) => {
    await openList(page, businessYear(), JUNE_20);
    await expect(page.locator('#invoiceTable thead th')).toHaveText(['Typ', 'Číslo', 'Odberateľ', 'Vystavená', 'Splatnosť', 'Suma', 'Stav', '']);
    const row = page.locator('#invoiceTable tbody tr').nth(3);
    expect(await textsOf(row.locator('td'))).toEqual([
      'Faktúra', 'FA-2025-0002', 'ABC s.r.o.Mlynská 5', '2025-03-05', '2025-03-19', eur('300,00'), 'Po splatnosti', 'Akcie ···',
    ]);
    await expect(row.locator('td:nth-child(2) b')).toHaveText('FA-2025-0002');
    await expect(row.locator('td:nth-child(3) small')).toHaveText('Mlynská 5');
    await expect(row.locator('.chip')).toHaveClass('chip overdue');
    await expect(row.locator('button')).toHaveCount(1);
    await expect(page.locator('#invoiceTable .chip')).toHaveText(['Nezaplatená', 'Nezaplatená', 'Nezaplatená', 'Po splatnosti', 'Čiastočne zaplatená', 'Zaplatená']);
    await expect(page.locator('#invoiceTable tbody td:first-child')).toHaveText(['Dodací list', 'Faktúra', 'Cenová ponuka', 'Faktúra', 'Faktúra', 'Faktúra']);
  });

  test('sums count a partly paid document in the whole only', async ({ page }) => {
    await openList(page, businessYear(), JUNE_20);
    expect(await textsOf(page.locator('#mTotal, #mPaid, #mUnpaid, #mOverdue'))).toEqual([eur('950,00'), eur('50,00'), eur('480,00'), eur('300,00')]);
    await page.locator('#fStatus').selectOption('partial');
    expect(await textsOf(page.locator('#mTotal, #mPaid, #mUnpaid, #mOverdue'))).toEqual([eur('120,00'), eur('0,00'), eur('0,00'), eur('0,00')]);
  });

  test('record texts are shown as text', async ({ page }) => {
    const evil = '<img src=x onerror="window.hacked=1">';
    await openList(page, [invoiceRecord({ id: 'x"' + evil, num: 'N' + evil, issued: '2025-01-01' + evil, customer: customer('C' + evil, { address: 'A' + evil }) })]);
    await expect(page.locator('#list img')).toHaveCount(0);
    await expect(page.locator('#invoiceTable tbody td').nth(1)).toHaveText('N' + evil);
    await expect(page.locator('#paidByCustomer, #unpaidByCustomer').locator('b').first()).toHaveText('C' + evil);
    await expect(page.locator('#invoiceTable button')).toHaveAttribute('data-menu', 'x"' + evil);
    expect(await page.evaluate(() => window.hacked)).toBeUndefined();
  });
});

test.describe('customer summaries', () => {
  test('paid and open documents grouped by customer, largest sum first', async ({ page }) => {
    await openList(page, businessYear(), JUNE_20);
    const rows = id => page.locator(`#${id} tbody tr`).evaluateAll(trs => trs.map(tr => [...tr.cells].map(cell => cell.textContent)));
    await expect(page.locator('#paidByCustomer thead th')).toHaveText(['Odberateľ', 'Počet', 'Suma']);
    expect(await rows('paidByCustomer')).toEqual([['ABC s.r.o.Mlynská 5', '1', eur('50,00')]]);
    // Unpaid first, then overdue; ties keep the order of first appearance; partly paid in neither.
    expect(await rows('unpaidByCustomer')).toEqual([
      ['ABC s.r.o.Mlynská 5', '1', eur('300,00')],
      ['DeltaAdresa Delta', '1', eur('200,00')],
      ['Bez názvuAdresa ', '1', eur('200,00')],
      ['GamaAdresa Gama', '1', eur('80,00')],
    ]);
    await page.locator('#fSearch').fill('abc');
    expect(await rows('unpaidByCustomer')).toEqual([['ABC s.r.o.Mlynská 5', '1', eur('300,00')]]);
    await page.locator('#fStatus').selectOption('partial');
    await expect(page.locator('#paidByCustomer')).toHaveText('Žiadne faktúry.');
    await expect(page.locator('#unpaidByCustomer')).toHaveText('Žiadne faktúry.');
  });

  test('several documents of one customer add up', async ({ page }) => {
    const open = (total, name) => invoiceRecord({ total, due: '2025-07-01', customer: customer(name) });
    await openList(page, [open(10, 'Malý'), open(60, 'Veľký'), open(40, 'Malý'), open(30, 'Malý')], JUNE_20);
    expect(await textsOf(page.locator('#unpaidByCustomer tbody td:not(:first-child)'))).toEqual(['3', eur('80,00'), '1', eur('60,00')]);
  });
});

test.describe('monthly chart', () => {
  test('fourteen months of documents show the last twelve with their bars and scale', async ({ page }) => {
    const invoices = Array.from({ length: 14 }, (_, i) => {
      const month = new Date(Date.UTC(2024, i, 1)).toISOString().slice(0, 7);
      return invoiceRecord({ issued: month + '-15', total: (i + 1) * 1000, paid: i === 13, paidAmount: i === 12 ? 5000 : 0 });
    });
    invoices.push(invoiceRecord({ issued: '', total: 99999 }));
    await openList(page, invoices);
    const svg = page.locator('#salesChart svg');
    await expect(svg).toHaveAttribute('viewBox', '0 0 900 270');
    await expect(svg).toHaveAttribute('aria-label', 'Graf vystavených a uhradených faktúr');
    await expect(svg.locator('text.month')).toHaveText(['03/24', '04/24', '05/24', '06/24', '07/24', '08/24', '09/24', '10/24', '11/24', '12/24', '01/25', '02/25']);
    expect(await textsOf(svg.locator('text.axis'))).toEqual([`14${NBSP}000 €`, `10${NBSP}500 €`, `7${NBSP}000 €`, `3${NBSP}500 €`, '0 €']);
    const bars = await svg.locator('rect').evaluateAll(rects => rects.map(rect => ({
      className: rect.getAttribute('class'),
      x: Number(rect.getAttribute('x')), y: Number(rect.getAttribute('y')),
      width: Number(rect.getAttribute('width')), height: Number(rect.getAttribute('height')),
      rx: rect.getAttribute('rx'), title: rect.querySelector('title').textContent,
    })));
    expect(bars).toHaveLength(24);
    const slot = (900 - 58 - 18) / 12;
    const width = 0.28 * slot;
    expect(bars[0]).toEqual({ className: 'issued', x: expect.closeTo(58 + slot / 2 - 2 - width, 1), y: expect.closeTo(18 + 210 - 45, 1),
      width: expect.closeTo(width, 1), height: expect.closeTo(45, 1), rx: '5', title: '2024-03: vystavené ' + eur('3 000,00') });
    expect(bars[1]).toMatchObject({ className: 'paid', x: expect.closeTo(58 + slot / 2 + 2, 1), height: 0, title: '2024-03: uhradené ' + eur('0,00') });
    // A paid amount above the total counts only the total; a paid mark without an amount counts the total.
    expect(bars.slice(20).map(bar => [bar.title, Math.round(bar.height)])).toEqual([
      ['2025-01: vystavené ' + eur('13 000,00'), 195], ['2025-01: uhradené ' + eur('5 000,00'), 75],
      ['2025-02: vystavené ' + eur('14 000,00'), 210], ['2025-02: uhradené ' + eur('14 000,00'), 210],
    ]);
  });

  test('bar width stops at 24 for few months; partial and over-payments in the paid bar', async ({ page }) => {
    await openList(page, [
      invoiceRecord({ issued: '2025-05-02', total: 120, paidAmount: 20 }),
      invoiceRecord({ issued: '2025-05-20', total: 100, paidAmount: 150 }),
    ]);
    const bars = await page.locator('#salesChart rect').evaluateAll(rects => rects.map(rect => [rect.getAttribute('width'), rect.querySelector('title').textContent]));
    expect(bars).toEqual([['24.00', '2025-05: vystavené ' + eur('220,00')], ['24.00', '2025-05: uhradené ' + eur('120,00')]]);
  });

  test('a month below zero hangs its bars under the zero line, with no console error', async ({ page }) => {
    const errors = collectErrors(page);
    await openList(page, [
      invoiceRecord({ docType: 'credit', issued: '2025-04-10', items: [{ desc: 'Vrátenie', qty: -1, unit: 'ks', price: 300, vat: 0 }], base: -300, total: -300 }),
      invoiceRecord({ issued: '2025-05-10', total: 900 }),
    ]);
    const svg = page.locator('#salesChart svg');
    expect(await textsOf(svg.locator('text.axis'))).toEqual(['900 €', '600 €', '300 €', '0 €', '-300 €']);
    const zeroY = 18 + 210 * 900 / 1200;
    await expect(svg.locator('line.zero-line')).toHaveAttribute('y1', zeroY.toFixed(2));
    const bars = await svg.locator('rect').evaluateAll(rects => rects.map(rect => [rect.getAttribute('class'),
      Number(rect.getAttribute('y')), Number(rect.getAttribute('height'))]));
    expect(bars).toEqual([
      ['issued', zeroY, expect.closeTo(52.5, 1)], ['paid', zeroY, expect.closeTo(52.5, 1)],
      ['issued', expect.closeTo(18, 1), expect.closeTo(157.5, 1)], ['paid', expect.closeTo(zeroY, 1), 0],
    ]);
    expect(errors).toEqual([]);
  });

  test('without documents the chart says what will appear', async ({ page }) => {
    await openList(page, []);
    await expect(page.locator('#salesChart')).toHaveText('Po vystavení faktúr sa tu zobrazí vývoj tržieb.');
    await expect(page.locator('#invoiceTable')).toHaveText('Žiadne faktúry podľa filtra.');
  });
});

test.describe('report figures', () => {
  test('figures count invoices only and the forecast lists open invoices due within 30 days', async ({ page }) => {
    await openList(page, businessYear(), JUNE_20);
    expect(await textsOf(page.locator('#reportInsights .insight > *'))).toEqual([
      'Priemerná faktúra', eur('167,50'), 'Z 4 faktúr vo filtri',
      'Priemerná doba úhrady', '10 dní', 'Podľa označených platieb',
      'Najväčší odberateľ', 'ABC s.r.o.', eur('350,00'),
    ]);
    expect(await textsOf(page.locator('#forecastAmount'))).toEqual([eur('200,00')]);
    expect(await textsOf(page.locator('#forecastList .forecast-row'))).toEqual(['FA-2025-000324. 06. 2025' + eur('200,00')]);

    await page.locator('#fSearch').fill('Gama');
    expect(await textsOf(page.locator('#reportInsights .insight > *'))).toEqual([
      'Priemerná faktúra', eur('0,00'), 'Z 0 faktúr vo filtri',
      'Priemerná doba úhrady', '0 dní', 'Podľa označených platieb',
      'Najväčší odberateľ', '—', 'Bez údajov',
    ]);
    await expect(page.locator('#forecastList')).toHaveText('Žiadne úhrady v horizonte✓');
  });

  test('payment days on the local calendar, the due date when no payment date, never below 0', async ({ page }) => {
    await openList(page, [
      // Across the change to summer time: 30 calendar days.
      invoiceRecord({ issued: '2025-03-15', paid: true, paidDate: '2025-04-14' }),
      invoiceRecord({ issued: '2025-03-15', due: '2025-03-29', paid: true, paidDate: '' }),
      invoiceRecord({ issued: '2025-03-15', paid: true, paidDate: '2025-03-01' }),
    ]);
    // (30 + 14 + 0) / 3, rounded.
    await expect(page.locator('#reportInsights .insight').nth(1).locator('strong')).toHaveText('15 dní');
  });

  test('the forecast holds at most four rows, by due date, with the remaining amounts', async ({ page }) => {
    const due = (day, fields = {}) => invoiceRecord({ due: day, total: 100, customer: customer('Z ' + day), ...fields });
    await openList(page, [
      due('2025-07-20'), due('2025-07-21'), due('2025-06-21', { paidAmount: 40 }), due('2025-07-10'), due('2025-07-01'),
      due('2025-06-30'), due('2025-06-22', { paid: true }), due('2025-06-19'),
    ], JUNE_20);
    // 20 July at noon is exactly 30 days ahead and still counts.
    expect(await textsOf(page.locator('#forecastAmount'))).toEqual([eur('460,00')]);
    expect(await textsOf(page.locator('#forecastList .forecast-row'))).toEqual([
      'Z 2025-06-2121. 06. 2025' + eur('60,00'), 'Z 2025-06-3030. 06. 2025' + eur('100,00'),
      'Z 2025-07-0101. 07. 2025' + eur('100,00'), 'Z 2025-07-1010. 07. 2025' + eur('100,00'),
    ]);
  });
});

test.describe('sidebar figures', () => {
  const sidebar = page => textsOf(page.locator('#sideInsights .side-tile > *'));

  test('tiles and alerts over all invoices, whatever the filters', async ({ page }) => {
    await openList(page, businessYear(), JUNE_20);
    await page.locator('#fYear').selectOption('2024');
    expect(await sidebar(page)).toEqual([
      'Zaplatené tento mesiac', eur('0,00'), '0 uhradených dokladov',
      'Čaká na úhradu', eur('600,00'), '3 otvorených faktúr',
      'Splatné do 7 dní', '1', eur('200,00'),
      'Po splatnosti', '1', eur('300,00'),
    ]);
    await expect(page.locator('#sideAlerts .side-alert')).toHaveText(['⚠ABC s.r.o.FA-2025-0002 · 19. 03. 2025', '◷OdberateľFA-2025-0003 · 24. 06. 2025']);
    // The tiles stand once, above the navigation's foot line.
    await page.evaluate(() => { updateSidebarInsights(); updateSidebarInsights(); });
    await expect(page.locator('#sideInsights')).toHaveCount(1);
    expect(await page.locator('#sideNav > *').evaluateAll(nodes => nodes.slice(-2).map(node => node.id || node.className))).toEqual(['sideInsights', 'foot']);
  });

  test('an alert opens its invoice in the editor', async ({ page }) => {
    const late = invoiceRecord({ num: 'FA-2025-0777', due: '2025-06-01', customer: customer('Neskorý') });
    await openList(page, [late], JUNE_20);
    await page.locator('#sideAlerts .side-alert').click();
    await expect(page.locator('#edit')).toBeVisible();
    await expect(page.locator('#num')).toHaveValue('FA-2025-0777');
    expect(await page.evaluate(() => editingId)).toBe(late.id);
  });

  test('due within 7 days counts today to the seventh day; nothing due says so', async ({ page }) => {
    const due = day => invoiceRecord({ due: day, total: 10, customer: customer(day) });
    await openList(page, [due('2025-06-20'), due('2025-06-27'), due('2025-06-28'), due('2025-06-19'),
      invoiceRecord({ due: '2025-06-21', total: 10, paid: true, paidDate: '2025-06-02' }), invoiceRecord({ docType: 'offer', due: '2025-06-21' })], JUNE_20);
    expect(await sidebar(page)).toEqual([
      'Zaplatené tento mesiac', eur('10,00'), '1 uhradených dokladov',
      'Čaká na úhradu', eur('40,00'), '4 otvorených faktúr',
      'Splatné do 7 dní', '2', eur('20,00'),
      'Po splatnosti', '1', eur('10,00'),
    ]);
    await expect(page.locator('#sideAlerts .side-alert b')).toHaveText(['2025-06-19', '2025-06-20', '2025-06-27']);

    await page.evaluate(() => { saveStore('fz8_invoices', []); updateSidebarInsights(); });
    expect(await sidebar(page)).toEqual([
      'Zaplatené tento mesiac', eur('0,00'), '0 uhradených dokladov',
      'Čaká na úhradu', eur('0,00'), '0 otvorených faktúr',
      'Splatné do 7 dní', '0', 'Bez upozornení',
      'Po splatnosti', '0', 'Všetko je v poriadku',
    ]);
    await expect(page.locator('#sideAlerts')).toBeEmpty();
  });

  test('both sides of local midnight and local noon: the local calendar for figures, the UTC date for the status', async ({ page }) => {
    const invoices = [
      invoiceRecord({ num: 'X', due: '2025-02-28', total: 10, customer: customer('X') }),
      invoiceRecord({ num: 'Y', due: '2025-03-01', total: 20, customer: customer('Y') }),
      invoiceRecord({ num: 'Z', issued: '2025-02-20', total: 40, paid: true, paidDate: '2025-03-01' }),
      invoiceRecord({ num: 'W', issued: '2025-03-01', total: 5, paid: true, paidDate: '2025-02-28' }),
    ];
    // 00:30 on 1 March in Bratislava is still 28 February in UTC.
    await openList(page, invoices, '2025-02-28T23:30:00Z');
    expect(await page.evaluate(() => today())).toBe('2025-02-28');
    expect(await sidebar(page)).toEqual([
      'Zaplatené tento mesiac', eur('40,00'), '1 uhradených dokladov',
      'Čaká na úhradu', eur('30,00'), '2 otvorených faktúr',
      'Splatné do 7 dní', '1', eur('20,00'),
      'Po splatnosti', '0', 'Všetko je v poriadku',
    ]);
    await expect(page.locator('#forecastList .forecast-row b').first()).toHaveText('Y');

    // 11:30 local: X is overdue by the UTC date; Y still counts in the forecast until local noon.
    await page.clock.setFixedTime(new Date('2025-03-01T10:30:00Z'));
    await page.evaluate(() => renderList());
    expect((await sidebar(page)).slice(9)).toEqual(['Po splatnosti', '1', eur('10,00')]);
    expect(await textsOf(page.locator('#forecastAmount'))).toEqual([eur('20,00')]);

    await page.clock.setFixedTime(new Date('2025-03-01T11:30:00Z'));
    await page.evaluate(() => renderList());
    expect(await textsOf(page.locator('#forecastAmount'))).toEqual([eur('0,00')]);
    await expect(page.locator('#forecastList')).toHaveText('Žiadne úhrady v horizonte✓');
  });
});

test.describe('row menu', () => {
  const ENTRIES = ['✎ Otvoriť a upraviť', '◫ Náhľad', '⇩ Stiahnuť PDF', '✉ Poslať e-mail', '</> Stiahnuť XML', '€ Zmeniť stav úhrady', '× Vymazať'];
  const many = () => Array.from({ length: 30 }, (_, i) => invoiceRecord({ issued: '2025-05-' + String(i + 1).padStart(2, '0') }));
  const menuBox = page => page.locator('.row-menu').evaluate(menu => {
    const rect = menu.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  });

  test('one menu at a time, closed by the next click anywhere', async ({ page }) => {
    await openList(page, many());
    const buttons = page.locator('#invoiceTable button');
    await buttons.nth(0).click();
    await expect(page.locator('.row-menu button')).toHaveText(ENTRIES);
    await expect(page.locator('.row-menu button.danger')).toHaveText('× Vymazať');
    await buttons.nth(1).click();
    await expect(page.locator('.row-menu')).toHaveCount(1);
    await page.locator('#list h1').click();
    await expect(page.locator('.row-menu')).toHaveCount(0);
  });

  test('placement beside the button, kept inside the viewport at the edges', async ({ page }) => {
    await page.setViewportSize({ width: 1400, height: 600 });
    await openList(page, many());
    const buttons = page.locator('#invoiceTable button');
    // Measured after the click, which may first scroll the button into view.
    // A dispatched click leaves the scroll positions as they are.
    const clickAndMeasure = async (index, how = 'click') => {
      if (how === 'dispatch') await buttons.nth(index).dispatchEvent('click');
      else await buttons.nth(index).click();
      const anchor = await buttons.nth(index).evaluate(button => {
        const rect = button.getBoundingClientRect();
        return { right: rect.right, bottom: rect.bottom };
      });
      return { anchor, menu: await menuBox(page) };
    };

    // Room enough: right edges aligned, 5 below the button.
    await buttons.nth(0).evaluate(button => window.scrollBy(0, button.getBoundingClientRect().top - 100));
    let { anchor, menu } = await clickAndMeasure(0);
    expect(menu).toEqual({ left: anchor.right - 220, top: anchor.bottom + 5, width: 220, height: expect.any(Number) });

    // Near the bottom: the menu stays 8 above the viewport's lower edge.
    await buttons.nth(10).evaluate(button => window.scrollBy(0, button.getBoundingClientRect().bottom - window.innerHeight + 4));
    ({ anchor, menu } = await clickAndMeasure(10));
    expect(anchor.bottom + 5 + menu.height).toBeGreaterThan(600 - 8);
    expect(menu.top).toBeCloseTo(600 - menu.height - 8, 0);

    // Narrow window: a button beyond the right edge (the table scrolled to its start) keeps the menu
    // 228 from the right edge; in a very narrow one the menu stays 8 from the left edge.
    for (const { width, scrollLeft, left } of [{ width: 480, scrollLeft: 0, left: 480 - 228 }, { width: 200, scrollLeft: 10000, left: 8 }]) {
      await page.setViewportSize({ width, height: 700 });
      await buttons.nth(2).evaluate((button, x) => {
        button.scrollIntoView({ block: 'center' });
        button.closest('#invoiceTable').scrollLeft = x;
      }, scrollLeft);
      ({ anchor, menu } = await clickAndMeasure(2, 'dispatch'));
      expect(menu.left).toBe(left);
      expect(anchor.right - 220 > width - 228 || anchor.right - 220 < 8).toBe(true);
    }
  });

  test('changing the paid mark from the menu', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0050', due: '2025-07-01', total: 100, paidAmount: 30 });
    await openList(page, [record], JUNE_20);
    await expect(page.locator('#invoiceTable .chip')).toHaveText('Čiastočne zaplatená');
    for (const [chip, paid, paidDate] of [['Zaplatená', true, '2025-06-20'], ['Čiastočne zaplatená', false, '']]) {
      await page.locator('#invoiceTable button').click();
      await page.locator('.row-menu button', { hasText: 'Zmeniť stav úhrady' }).click();
      await expect(page.locator('.row-menu')).toHaveCount(0);
      await expect(page.locator('#invoiceTable .chip')).toHaveText(chip);
      const [stored] = await savedInvoices(page);
      expect([stored.paid, stored.paidDate, stored.paidAmount]).toEqual([paid, paidDate, 30]);
    }
  });
});

test.describe('long lists', () => {
  test('the table grows as its end is scrolled into view and keeps its rows across a paid mark', async ({ page }) => {
    const count = 130;
    const invoices = Array.from({ length: count }, (_, i) => invoiceRecord({
      num: 'FA-2025-' + String(count - i).padStart(4, '0'), issued: new Date(Date.UTC(2025, 0, count - i)).toISOString().slice(0, 10), due: '2025-12-31',
    }));
    await openList(page, invoices);
    const rows = page.locator('#invoiceTable tbody tr');
    const firstStep = await rows.count();
    expect(firstStep).toBeGreaterThan(10);
    expect(firstStep).toBeLessThan(count);
    // The sums and figures count every document, not only the rows shown.
    expect(await textsOf(page.locator('#mTotal'))).toEqual([eur('13 000,00')]);

    await expect.poll(async () => {
      await page.locator('#invoiceTableEnd').scrollIntoViewIfNeeded();
      return rows.count();
    }).toBe(count);
    await expect(rows.last().locator('td').nth(1)).toHaveText('FA-2025-0001');

    await rows.last().locator('button').click();
    await page.locator('.row-menu button', { hasText: 'Zmeniť stav úhrady' }).click();
    await expect(rows.last().locator('.chip')).toHaveText('Zaplatená');
    expect(await rows.count()).toBe(count);

    // New filters start again from the first step.
    await page.locator('#fSearch').fill('fa-2025');
    expect(await rows.count()).toBe(firstStep);
  });
});

test.describe('deleting', () => {
  test('deleting the only document of a year removes the year; a refusal keeps it', async ({ page }) => {
    const old = invoiceRecord({ num: 'FA-2024-0009', issued: '2024-12-30' });
    const recent = invoiceRecord({ num: 'FA-2025-0009', issued: '2025-01-02' });
    await openList(page, [recent, old]);
    await page.locator('#fYear').selectOption('2024');
    const dialogs = [];
    const deleteOld = async answer => {
      page.once('dialog', dialog => { dialogs.push(dialog.message()); return answer ? dialog.accept() : dialog.dismiss(); });
      await page.locator('#invoiceTable button').click();
      await page.locator('.row-menu button', { hasText: 'Vymazať' }).click();
    };
    await deleteOld(false);
    await expect(page.locator('#fYear option')).toHaveText(['Všetky', '2025', '2024']);
    expect(await listedNumbers(page)).toEqual(['FA-2024-0009']);

    await deleteOld(true);
    expect(dialogs).toEqual(['Naozaj zmazať faktúru?', 'Naozaj zmazať faktúru?']);
    await expect(page.locator('#fYear option')).toHaveText(['Všetky', '2025']);
    // The chosen year is gone, so nothing filters any more.
    expect(await listedNumbers(page)).toEqual(['FA-2025-0009']);
    const stored = await savedInvoices(page);
    expect(stored.map(doc => doc.num)).toEqual(['FA-2025-0009']);
  });
});

test.describe('actions window', () => {
  const TILES = ['Zobraziť náhľad', 'Stiahnuť PDF', 'Vytlačiť', 'Poslať e-mail', 'Stiahnuť XML', 'Zdieľať', 'Duplikovať', 'Označiť úhradu', 'Nová faktúra'];

  test('summary line, nine tiles and the paid mark for a document not yet paid', async ({ page }) => {
    const record = invoiceRecord({ docType: 'proforma', num: 'PF-2025-0003', total: 1234.5, due: '2025-07-01' });
    const paid = invoiceRecord({ num: 'FA-2025-0004', paid: true, paidDate: '2025-06-01', customer: customer('') });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [record, paid], now: JUNE_20 });
    const modal = page.locator('#invoiceActionModal');
    await expect(modal).toBeHidden();
    await page.evaluate(doc => openInvoiceActions(doc), record);
    await expect(modal).toBeVisible();
    await expect(modal.locator('h2')).toHaveText('Doklad je uložený');
    expect(await textsOf(page.locator('#invoiceActionSummary'))).toEqual(['Proforma faktúra PF-2025-0003 · Odberateľ s.r.o. · ' + eur('1 234,50')]);
    await expect(modal.locator('.action-tile b')).toHaveText(TILES);
    await expect(modal.locator('.action-tile.primary b')).toHaveText('Zobraziť náhľad');

    await modal.locator('.action-tile', { hasText: 'Označiť úhradu' }).click();
    await expect(modal).toBeHidden();
    let stored = await savedInvoices(page);
    expect(stored.map(doc => [doc.num, doc.paid, doc.paidDate])).toEqual([['PF-2025-0003', true, '2025-06-20'], ['FA-2025-0004', true, '2025-06-01']]);

    // A paid document keeps its mark.
    await page.evaluate(doc => openInvoiceActions(doc), paid);
    expect(await textsOf(page.locator('#invoiceActionSummary'))).toEqual(['Faktúra FA-2025-0004 · bez odberateľa · ' + eur('100,00')]);
    await modal.locator('.action-tile', { hasText: 'Označiť úhradu' }).click();
    stored = await savedInvoices(page);
    expect(stored[1].paid).toBe(true);
    await expect(modal).toBeHidden();
  });

  test('"Duplikovať" copies the document into the editor as a new one', async ({ page }) => {
    const record = invoiceRecord({ docType: 'proforma', numberSeries: 'PF', num: 'PF-2025-0003', paid: true, paidDate: '2025-06-02' });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [record], now: JUNE_20 });
    await page.evaluate(doc => openInvoiceActions(doc), record);
    await page.locator('#invoiceActionModal .action-tile', { hasText: 'Duplikovať' }).click();
    await expect(page.locator('#invoiceActionModal')).toBeHidden();
    await expect(page.locator('#edit')).toBeVisible();
    await expect(page.locator('#num')).toHaveValue('PF-2025-0004');
    await expect(page.locator('#issued')).toHaveValue('2025-06-20');
    expect(await page.evaluate(() => editingId)).toBeNull();
  });

  test('closing, a new document and the preview from the window', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0005' });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [record] });
    const modal = page.locator('#invoiceActionModal');
    for (const close of ['.modal-close', '.modal-actions button']) {
      await page.evaluate(doc => openInvoiceActions(doc), record);
      await modal.locator(close).click();
      await expect(modal).toBeHidden();
    }
    await page.evaluate(doc => openInvoiceActions(doc), record);
    await modal.locator('.action-tile', { hasText: 'Nová faktúra' }).click();
    await expect(modal).toBeHidden();
    await expect(page.locator('#edit')).toBeVisible();

    await page.evaluate(doc => openInvoiceActions(doc), record);
    await modal.locator('.action-tile', { hasText: 'Zobraziť náhľad' }).click();
    await expect(modal).toBeHidden();
    await expect(page.locator('#paper .inv-title')).toHaveText('FAKTÚRA FA-2025-0005');
  });
});

test.describe('sums add the cents each document asks for', () => {
  // Whole cents in the sk-SK currency form: 123456 gives 1 234,56 €.
  const eurCents = cents => String(Math.floor(cents / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, NBSP) + ',' + String(cents % 100).padStart(2, '0') + NBSP + '€';
  const sum = (list, value) => list.reduce((total, item) => total + value(item), 0);

  // Small seeded generator, so that a failing set can be looked at again.
  function seeded(seed) {
    let state = seed;
    const next = () => {
      state = (state + 0x6d2b79f5) | 0;
      let t = Math.imul(state ^ (state >>> 15), 1 | state);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    return list => list[Math.floor(next() * list.length)];
  }

  // Forty documents as users type them: half-cent prices, fractional quantities, every rate and type,
  // VAT and non-VAT, nothing paid, paid marks, partial and full payments; dues around 20 June.
  function randomDocuments() {
    const pick = seeded(20250620);
    const prices = [0.335, 2.675, 1234.565, 0.125, 19.99, 7.005, 48.3, 0.01];
    const quantities = [0.125, 0.5, 1, 1.5, 2.25, 3, 12];
    const dues = ['2025-05-31', '2025-06-10', '2025-06-23', '2025-06-26', '2025-07-05', '2025-07-15', '2025-08-30'];
    return Array.from({ length: 40 }, (_, index) => {
      const vatMode = pick(['vat', 'nonVat']);
      const items = Array.from({ length: pick([1, 2, 3]) }, () => ({
        desc: 'Položka', qty: pick(quantities), unit: 'ks', price: pick(prices), vat: vatMode === 'vat' ? pick([23, 19, 5, 0]) : 0,
      }));
      return {
        num: 'D-' + index, vatMode, items,
        docType: pick(['invoice', 'invoice', 'invoice', 'credit', 'offer', 'proforma']),
        issued: '2025-0' + pick([4, 5, 6]) + '-0' + pick([1, 2, 3, 4, 5, 6, 7, 8, 9]),
        due: pick(dues),
        payment: pick(['none', 'none', 'mark', 'partial', 'full']),
        customer: { name: pick(['Alfa s.r.o.', 'Beta a.s.', 'Gama', '']), address: 'Adresa' },
        paidDate: pick(['2025-06-02', '2025-05-20', '']),
      };
    });
  }

  // Saves the documents with the sums the editor computes, then returns each one with the cents
  // its paper shows under "Spolu", its status and its paid amount in cents.
  async function saveAndReadPapers(page, documents) {
    return page.evaluate(async docs => {
      const records = docs.map(({ payment, paidDate, ...doc }) => {
        const sums = sumItems(doc.items, doc.vatMode === 'vat');
        const record = { ...doc, id: crypto.randomUUID(), vs: '1', method: 'Hotovosť', base: sums.base, vatTotal: sums.vat, total: sums.total };
        const shown = Math.round(sums.total * 100);
        record.paid = payment === 'mark';
        record.paidAmount = payment === 'partial' ? Math.floor(shown / 3) / 100 : payment === 'full' ? shown / 100 : 0;
        record.paidDate = payment === 'none' ? '' : paidDate;
        return record;
      });
      saveStore('fz8_invoices', records);
      const paper = document.createElement('div');
      const papers = [];
      for (const record of records) {
        paper.innerHTML = await paperHtml(record);
        const shown = paper.querySelector('.paper-total span:last-child').textContent;
        papers.push({ ...record, cents: Number(shown.replace(/[^\d,]/g, '').replace(',', '')), status: statusOf(record),
          paidCents: Math.round(record.paidAmount * 100), unrounded: record.total });
      }
      return papers;
    }, documents);
  }

  test('every figure over a random set equals the sum of the cents its papers show', async ({ page }) => {
    await openList(page, [], JUNE_20);
    const papers = await saveAndReadPapers(page, randomDocuments());
    await openTab(page, 'list');
    const total = sum(papers, doc => doc.cents);
    // The set shows the fault: adding unrounded totals would miss at least two cents.
    expect(Math.abs(Math.round(sum(papers, doc => doc.unrounded) * 100) - total)).toBeGreaterThanOrEqual(2);

    const withStatus = status => papers.filter(doc => doc.status === status);
    expect(await textsOf(page.locator('#mTotal, #mPaid, #mUnpaid, #mOverdue')))
      .toEqual([total, ...['paid', 'unpaid', 'overdue'].map(status => sum(withStatus(status), doc => doc.cents))].map(eurCents));

    const byCustomer = (docs, unnamed) => {
      const groups = new Map();
      for (const doc of docs) groups.set(doc.customer.name || unnamed, (groups.get(doc.customer.name || unnamed) || 0) + doc.cents);
      return groups;
    };
    const summary = async id => new Map(await page.locator(`#${id} tbody tr`).evaluateAll(rows =>
      rows.map(row => [row.cells[0].querySelector('b').textContent, row.cells[2].textContent])));
    const expectedSummary = docs => new Map([...byCustomer(docs, 'Bez názvu')].map(([name, cents]) => [name, eurCents(cents)]));
    expect(await summary('paidByCustomer')).toEqual(expectedSummary(withStatus('paid')));
    expect(await summary('unpaidByCustomer')).toEqual(expectedSummary(withStatus('unpaid').concat(withStatus('overdue'))));

    const bars = await page.locator('#salesChart rect title').allTextContents();
    const months = [...new Set(papers.map(doc => doc.issued.slice(0, 7)))].sort();
    const paidPart = doc => Math.min(doc.cents, doc.paidCents > 0 ? doc.paidCents : doc.paid ? doc.cents : 0);
    expect(bars).toEqual(months.flatMap(month => {
      const inMonth = papers.filter(doc => doc.issued.startsWith(month));
      return [month + ': vystavené ' + eurCents(sum(inMonth, doc => doc.cents)), month + ': uhradené ' + eurCents(sum(inMonth, paidPart))];
    }));

    const invoices = papers.filter(doc => doc.docType === 'invoice');
    const remaining = doc => Math.max(0, doc.cents - doc.paidCents);
    const insights = await textsOf(page.locator('#reportInsights .insight strong, #reportInsights .insight span'));
    expect(insights[0]).toBe(eurCents(Math.round(sum(invoices, doc => doc.cents) / invoices.length)));
    const biggest = byCustomer(invoices, 'Neznámy');
    expect(insights[5]).toBe(eurCents(biggest.get(insights[4])));
    expect(Math.max(...biggest.values())).toBe(biggest.get(insights[4]));
    const forecast = invoices.filter(doc => doc.status !== 'paid' && doc.due > '2025-06-20' && doc.due <= '2025-07-20');
    expect(await textsOf(page.locator('#forecastAmount'))).toEqual([eurCents(sum(forecast, remaining))]);

    const open = invoices.filter(doc => doc.status !== 'paid');
    const paidThisMonth = invoices.filter(doc => doc.status === 'paid' && (doc.paidDate || doc.issued).startsWith('2025-06'));
    const dueSoon = open.filter(doc => doc.due >= '2025-06-20' && doc.due <= '2025-06-27');
    const overdue = open.filter(doc => doc.status === 'overdue');
    expect(await textsOf(page.locator('#sidePaid, #sideOutstanding, #sideDueSoonHint, #sideOverdueHint'))).toEqual([
      eurCents(sum(paidThisMonth, doc => doc.paidCents || doc.cents)), eurCents(sum(open, remaining)),
      eurCents(sum(dueSoon, remaining)), eurCents(sum(overdue, remaining)),
    ]);
  });

  test('four documents of 2,675 € ask for 10,72 €, not the 10,70 € of their unrounded sum', async ({ page }) => {
    const quarter = paid => invoiceRecord({ items: [{ desc: 'Skrutky', qty: 1, unit: 'ks', price: 2.675, vat: 0 }], base: 2.675, total: 2.675,
      due: '2025-06-24', paid, paidDate: paid ? '2025-06-05' : '', customer: customer('Alfa') });
    await openList(page, [quarter(false), quarter(false), quarter(true), quarter(false)], JUNE_20);
    expect(await textsOf(page.locator('#mTotal, #mPaid, #mUnpaid'))).toEqual([eur('10,72'), eur('2,68'), eur('8,04')]);
    await expect(page.locator('#invoiceTable tbody td:nth-child(6)')).toHaveText(Array(4).fill(eur('2,68')));
    expect(await textsOf(page.locator('#unpaidByCustomer tbody td:last-child, #sideOutstanding, #forecastAmount'))).toEqual(Array(3).fill(eur('8,04')));
    await expect(page.locator('#salesChart rect title')).toHaveText(['2025-06: vystavené ' + eur('10,72'), '2025-06: uhradené ' + eur('2,68')]);
  });
});
