// ./tarven bench pdf: the page's own PDF export of a one-page and a ten-page invoice against
// Chromium's print-to-PDF of the same preview, in one browser served by the real shell.
// Prints the ratio of the medians and the file sizes; absolute times are shown as a hint only.
import { openGuestPage, withShellAndBrowser } from './page-session.mjs';

const RUNS = 5;
const SUPPLIER = {
  profileReady: true, sname: 'Ján Novák – Stolárstvo', saddress: 'Hlavná 1\n811 01 Bratislava', sico: '12345678',
  sdic: '1020304050', siban: 'SK31 1200 0000 1987 4263 7541', sswift: 'SUBASKBX', sphone: '+421 900 123 456', semail: 'jan@novak.sk',
  registryText: 'Zapísaný v ŽR OÚ Bratislava', vatMode: 'nonVat',
};

function invoice(id, itemCount) {
  const items = Array.from({ length: itemCount }, (_, i) => ({ desc: 'Položka ' + (i + 1), qty: 1 + (i % 5), unit: 'ks', price: 12.5, vat: 0 }));
  const total = items.reduce((sum, item) => sum + item.qty * item.price, 0);
  return {
    id, docType: 'invoice', numberSeries: 'FA', num: 'FA-2025-' + id, vs: '2025' + id, issued: '2025-06-01', delivered: '2025-06-01',
    due: '2025-06-15', method: 'Bankový prevod', paid: true, paidDate: '2025-06-10', paidAmount: 0,
    customer: { name: 'Odberateľ a.s.', address: 'Dlhá 2\n040 01 Košice', ico: '87654321', dic: '2020987654', vat: '' },
    items, note: 'Ďakujeme za spoluprácu.', base: total, vatTotal: 0, total, vatMode: 'nonVat', updated: '2025-06-10T10:00:00.000Z',
  };
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The page's export, timed in the page: drawing, slicing, encoding and writing the file.
function pageExport(page, record) {
  return page.evaluate(async doc => {
    const started = performance.now();
    const blob = canvasPdf(await invoiceCanvas(doc));
    const ms = performance.now() - started;
    const text = new TextDecoder('latin1').decode(await blob.arrayBuffer());
    return { ms, bytes: blob.size, pages: Number(text.match(/\/Count (\d+)/)[1]) };
  }, record);
}

// Chromium's print-to-PDF of the previewed paper, timed around the protocol call.
async function browserPrint(page) {
  const started = performance.now();
  const data = await page.pdf({ preferCSSPageSize: true });
  return { ms: performance.now() - started, bytes: data.length, pages: (data.toString('latin1').match(/\/Type\s*\/Page\b/g) || []).length };
}

async function main() {
  await withShellAndBrowser(async browser => {
    const cases = [['one page', invoice('0001', 5)], ['ten pages', invoice('0010', 470)]];
    const { context, page } = await openGuestPage(browser, {
      viewport: { width: 1366, height: 900 },
      storage: { 'fz8_settings::guest': JSON.stringify(SUPPLIER), 'fz8_invoices::guest': JSON.stringify(cases.map(([, record]) => record)) },
    });
    const rows = [];
    for (const [label, record] of cases) {
      if (!(await page.evaluate(id => previewSaved(id), record.id))) throw new Error('the preview did not show ' + record.num);
      const own = [];
      const print = [];
      for (let run = 0; run < RUNS; run++) {
        own.push(await pageExport(page, record));
        print.push(await browserPrint(page));
      }
      rows.push({ label, own, print });
    }
    await context.close();
    console.log(`The page's PDF export against Chromium's print-to-PDF of the same preview (median of ${RUNS} runs)`);
    console.log('document    pages (own/print)   export/print   own file   printed file   export');
    for (const { label, own, print } of rows) {
      const [ownMs, printMs] = [median(own.map(run => run.ms)), median(print.map(run => run.ms))];
      console.log([
        label.padEnd(11), `${own[0].pages} / ${print[0].pages}`.padEnd(19), `${(ownMs / printMs).toFixed(1)}×`.padEnd(14),
        `${(own[0].bytes / 1024).toFixed(0)} KB`.padEnd(10), `${(print[0].bytes / 1024).toFixed(0)} KB`.padEnd(14), `${ownMs.toFixed(0)} ms`,
      ].join(' '));
    }
  });
}

main().catch(error => {
  console.error(error);
  process.exitCode = 1;
});
