// ./tarven bench store: the page's local store against the cost of plain JSON work on the same
// data, measured side by side in one page served by the real shell.
//   saveStore of the invoice array   vs  JSON.stringify of that array
//   the page's boot with that data   vs  JSON.parse of its stored text
//   invs() (a read of the mirror)    vs  JSON.parse of its stored text
// Prints ratios (medians of several runs); absolute times on shared machines mean little.
import { chromium } from '@playwright/test';
import { LOCAL_ORIGIN, portAnswers, startShell, waitFor } from '../tests/support/shell.mjs';

const SIZES = [1000, 10000];
const RUNS = 7;

// A deterministic generator of invoices shaped like the editor's records.
function makeInvoices(count) {
  let seed = 20260301;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = list => list[Math.floor(random() * list.length)];
  const names = ['Alfa stavby s.r.o.', 'Beta Consulting, s. r. o.', 'Jana Kováčová – JK Design', 'Obec Veľké Úľany', 'Tatra Montáže a.s.'];
  const works = ['Montáž zábradlia', 'Konzultácia', 'Grafický návrh loga', 'Doprava materiálu', 'Servisná hodina', 'Licencia softvéru'];
  const types = ['invoice', 'invoice', 'invoice', 'proforma', 'advance', 'offer', 'delivery', 'credit'];
  return Array.from({ length: count }, (_, i) => {
    const items = Array.from({ length: 1 + Math.floor(random() * 6) }, () => ({
      desc: pick(works), qty: 1 + Math.floor(random() * 20), unit: pick(['ks', 'hod', 'km', 'm']),
      price: Math.round(random() * 50000) / 100, vat: pick(['23', '19', '5', '0']),
    }));
    const base = items.reduce((sum, item) => sum + item.qty * item.price, 0);
    const vatTotal = items.reduce((sum, item) => sum + (item.qty * item.price * Number(item.vat)) / 100, 0);
    const month = String(1 + (i % 12)).padStart(2, '0');
    const day = String(1 + (i % 28)).padStart(2, '0');
    const num = `2026${String(i + 1).padStart(4, '0')}`;
    return {
      id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
      docType: pick(types), numberSeries: 'FA', num, vs: num,
      issued: `2026-${month}-${day}`, delivered: `2026-${month}-${day}`, due: `2026-${month}-28`,
      method: 'Bankový prevod', paid: random() < 0.6 ? 'true' : 'false', paidAmount: 0, paidDate: '',
      customer: {
        name: pick(names), address: 'Hlavná 12\n040 01 Košice', ico: String(30000000 + i), dic: String(2020000000 + i),
        vat: `SK${2020000000 + i}`, email: 'fakturacia@firma.sk', phone: '+421 900 123 456',
      },
      items, note: 'Ďakujeme za spoluprácu.',
      base: Math.round(base * 100) / 100, vatTotal: Math.round(vatTotal * 100) / 100,
      total: Math.round((base + vatTotal) * 100) / 100, vatMode: 'vat', updated: `2026-${month}-${day}T10:00:00.000Z`,
    };
  });
}

// Runs in the page: medians of each operation against its JSON reference.
async function measureInPage({ invoices, runs }) {
  const median = values => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const time = async work => {
    const started = performance.now();
    await work();
    return performance.now() - started;
  };
  // A read transaction on the records waits for every earlier background write to them.
  const settle = () => new Promise((resolve, reject) => {
    const request = indexedDB.open('tarven-offline-v2');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const tx = db.transaction('kv', 'readonly');
      tx.objectStore('kv').count();
      tx.oncomplete = () => { db.close(); resolve(); };
    };
  });
  const results = { save: [], stringify: [], boot: [], parse: [], read: [] };
  for (let run = 0; run < runs; run++) {
    results.stringify.push(await time(() => JSON.stringify(invoices)));
    results.save.push(await time(() => saveStore('fz8_invoices', invoices)));
    await settle();
    const text = readScoped('fz8_invoices');
    results.parse.push(await time(() => JSON.parse(text)));
    results.read.push(await time(() => invs()));
    results.boot.push(await time(() => bootTarven()));
  }
  const stored = readScoped('fz8_invoices');
  return {
    bytes: new Blob([stored]).size,
    bootedWith: invs().length,
    save: median(results.save), stringify: median(results.stringify),
    boot: median(results.boot), parse: median(results.parse), read: median(results.read),
  };
}

async function main() {
  if (await portAnswers()) throw new Error('Port 44127 is already taken; stop the program holding it first.');
  const shell = startShell();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  try {
    await waitFor(portAnswers, 'the shell to listen', 20_000);
    const rows = [];
    for (const count of SIZES) {
      const context = await browser.newContext();
      const page = await context.newPage();
      page.on('dialog', dialog => dialog.dismiss());
      await page.goto(LOCAL_ORIGIN + '/legal.css');
      await page.evaluate(() => localStorage.setItem('fp_guest_mode', '1'));
      await page.goto(LOCAL_ORIGIN + '/');
      await page.waitForFunction(() => window.TarvenOffline && TarvenOffline.isReady());
      const figures = await page.evaluate(measureInPage, { invoices: makeInvoices(count), runs: RUNS });
      if (figures.bootedWith !== count) throw new Error(`boot saw ${figures.bootedWith} of ${count} invoices`);
      rows.push({ count, ...figures });
      await context.close();
    }
    const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) + '×' : 'n/a');
    console.log(`Local store against JSON on the same data (median of ${RUNS} runs, one page per size)`);
    console.log('invoices   stored      saveStore/stringify   boot/parse   invs()/parse');
    for (const row of rows) {
      console.log([
        String(row.count).padEnd(10), `${(row.bytes / 1048576).toFixed(1)} MB`.padEnd(11),
        ratio(row.save, row.stringify).padEnd(21), ratio(row.boot, row.parse).padEnd(12), ratio(row.read, row.parse),
      ].join(' '));
    }
  } finally {
    await browser.close();
    shell.closeWindow();
    await Promise.race([shell.exited, new Promise(resolve => setTimeout(resolve, 5000))]);
  }
}

main().catch(err => {
  console.error(err.message || err);
  process.exitCode = 1;
});
