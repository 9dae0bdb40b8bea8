// ./tarven bench list: showing the list tab against the cost of parsing the same invoices, side by
// side in one page served by the real shell.
//   the list tab shown (filters, sort, sums, table, summaries, chart, reports, sidebar, layout)
//   one keystroke in the search field (the list rendered again, layout included)
// both against JSON.parse of the stored invoice text. Prints ratios (medians of several runs);
// absolute times on shared machines mean little, the keystroke's milliseconds are shown as a hint.
import { openGuestPage, seededRandom, withShellAndBrowser } from './page-session.mjs';

const SIZES = [1000, 10000];
const RUNS = 7;

// Deterministic documents spread over two years, with every payment status and many customers.
function makeInvoices(count) {
  const { random, pick } = seededRandom(7);
  const works = ['Montáž', 'Konzultácia', 'Návrh loga', 'Doprava', 'Servisná hodina', 'Licencia'];
  const types = ['invoice', 'invoice', 'invoice', 'invoice', 'proforma', 'offer', 'delivery', 'credit'];
  return Array.from({ length: count }, (_, i) => {
    const items = Array.from({ length: 1 + Math.floor(random() * 5) }, () => ({
      desc: pick(works), qty: 1 + Math.floor(random() * 10), unit: 'ks', price: Math.round(random() * 40000) / 100, vat: 23,
    }));
    const base = items.reduce((sum, item) => sum + item.qty * item.price, 0);
    const total = base * 1.23;
    const issued = new Date(Date.UTC(2025, Math.floor(random() * 24), 1 + Math.floor(random() * 28))).toISOString().slice(0, 10);
    const state = random();
    const num = 'FA-' + issued.slice(0, 4) + '-' + String(i + 1).padStart(5, '0');
    return {
      id: 'bench-' + i, docType: pick(types), numberSeries: 'FA', num, vs: num.replace(/\D/g, ''),
      issued, delivered: issued, due: issued.slice(0, 8) + '28', method: 'Bankový prevod',
      paid: state < 0.5, paidAmount: state >= 0.5 && state < 0.6 ? Math.round(total * 50) / 100 : 0,
      paidDate: state < 0.5 ? issued : '',
      customer: {
        name: 'Odberateľ ' + (i % 400), address: 'Hlavná ' + (i % 90) + '\n040 01 Košice', ico: String(30000000 + (i % 400)),
        dic: '', vat: '', email: 'uctaren@firma.sk', phone: '',
      },
      items, note: '', base, vatTotal: base * 0.23, total, vatMode: 'vat', updated: issued + 'T10:00:00.000Z',
    };
  });
}

// Runs in the page: medians of the list operations and of the JSON reference.
async function measureInPage({ runs }) {
  const median = values => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const time = work => {
    const started = performance.now();
    work();
    // Reading a layout value makes the browser finish style and layout inside the measurement.
    void document.body.offsetHeight;
    return performance.now() - started;
  };
  const search = $('fSearch');
  const results = { parse: [], show: [], keystroke: [] };
  const text = readScoped('fz8_invoices');
  for (let run = 0; run < runs; run++) {
    results.parse.push(time(() => JSON.parse(text)));
    showTab('edit', navButton('edit'));
    results.show.push(time(() => showTab('list', navButton('list'))));
    search.value = '';
    results.keystroke.push(time(() => {
      search.value = 'odberateľ 1';
      search.dispatchEvent(new Event('input'));
    }));
    search.value = '';
  }
  return {
    rows: document.querySelectorAll('#invoiceTable tbody tr').length,
    bytes: new Blob([text]).size,
    parse: median(results.parse), show: median(results.show), keystroke: median(results.keystroke),
  };
}

async function main() {
  await withShellAndBrowser(async browser => {
    const rows = [];
    for (const count of SIZES) {
      const { context, page } = await openGuestPage(browser, {
        viewport: { width: 1366, height: 900 },
        storage: { 'fz8_settings::guest': JSON.stringify({ profileReady: true }) },
      });
      await page.evaluate(invoices => saveStore('fz8_invoices', invoices), makeInvoices(count));
      const figures = await page.evaluate(measureInPage, { runs: RUNS });
      if (figures.rows === 0) throw new Error('the list showed no documents');
      rows.push({ count, ...figures });
      await context.close();
    }
    const ratio = (a, b) => (b > 0 ? (a / b).toFixed(1) + '×' : 'n/a');
    console.log(`The list tab against JSON.parse of the same invoices (median of ${RUNS} runs, one page per size)`);
    console.log('invoices   stored     list shown/parse   keystroke/parse   keystroke');
    for (const row of rows) {
      console.log([
        String(row.count).padEnd(10), `${(row.bytes / 1048576).toFixed(1)} MB`.padEnd(10),
        ratio(row.show, row.parse).padEnd(18), ratio(row.keystroke, row.parse).padEnd(17), `${row.keystroke.toFixed(0)} ms`,
      ].join(' '));
    }
  });
}

main().catch(error => {
  console.error(error);
  process.exitCode = 1;
});
