// Layout: long unbroken text stays in its box, the paid stamp covers no text, a phone-wide
// screen gets readable item cards and tabs that scroll to their section, and every symbol has a glyph.
import { test, expect } from '../support/fixtures.mjs';
import { SUPPLIER, invoiceRecord, openGuestApp, openTab } from '../support/invoicing.mjs';

// 80 characters without a space, as a pasted web address or a bank reference.
const LONG = 'Dlhynazovodberatelabezmedzier'.repeat(3).slice(0, 80);
const TEMPLATES = ['classic', 'modern', 'minimal', 'elegant', 'executive', 'aurora', 'studio', 'corporate', 'compact'];
const A4_WIDTH = 210 * 96 / 25.4;

const longInvoice = invoiceRecord({
  id: 'long', paid: true, paidDate: '2025-06-10',
  customer: { name: LONG, address: LONG + '\n' + LONG, ico: '35999888', dic: '2020999888', vat: 'SK2020999888', email: '', phone: '' },
  items: [{ desc: LONG, qty: 1, unit: 'h', price: 1234.5, vat: 0 }], note: LONG, base: 1234.5, total: 1234.5,
});
const longCustomer = { id: 'c1', name: LONG, address: LONG, ico: '35999888', dic: '', vat: '', email: '', phone: '', favorite: true, lastUsed: '' };
const longProduct = { id: 'p1', name: LONG, price: 10, unit: 'ks', vat: 0, category: LONG, note: LONG, updatedAt: '' };

function openLongData(page) {
  return openGuestApp(page, { settings: { ...SUPPLIER, registryText: LONG }, invoices: [longInvoice], customers: [longCustomer], products: [longProduct] });
}

// Elements of the selector whose content is wider than their own box, and the page's sideways overflow.
const overflowing = (page, selector) => page.evaluate(css => ({
  boxes: [...document.querySelectorAll(css)].filter(element => element.scrollWidth > element.clientWidth + 1).map(element => element.className || element.tagName),
  page: document.documentElement.scrollWidth - innerWidth,
}), selector);

for (const width of [1280, 390]) {
  test(`long unbroken text wraps inside its box at ${width} px`, async ({ page }) => {
    await page.setViewportSize({ width, height: 900 });
    await openLongData(page);
    await openTab(page, 'list');
    // On a phone the table may scroll inside its card, but never the page.
    expect(await overflowing(page, (width > 900 ? '.invoice-table, ' : '') + '.summary-table td')).toEqual({ boxes: [], page: 0 });
    if (width > 900) {
      // The whole row stays in view: the actions button ends inside the table's card.
      const [row, card] = await page.evaluate(() => [document.querySelector('.list-table tbody tr td:last-child').getBoundingClientRect().right,
        document.querySelector('.invoice-table').getBoundingClientRect().right]);
      expect(row).toBeLessThanOrEqual(card + 1);
    }
    for (const tab of ['customers', 'products']) {
      await openTab(page, tab);
      const buttons = await page.locator(`#${tab === 'customers' ? 'customerList' : 'productList'} button`).evaluateAll(list => list.map(button => button.getBoundingClientRect().right));
      expect(Math.max(...buttons), tab).toBeLessThanOrEqual(width);
      expect(await overflowing(page, '.register-table td, .product-text'), tab).toEqual({ boxes: [], page: 0 });
    }
    await openTab(page, 'edit');
    await page.locator('#customerSearch').focus();
    await expect(page.locator('#customerDrop .option').first()).toBeVisible();
    expect(await overflowing(page, '#customerDrop, #customerDrop .option')).toEqual({ boxes: [], page: 0 });
    await page.evaluate(() => openInvoiceActions(invs()[0]));
    expect(await overflowing(page, '#invoiceActionModal .modal-card')).toEqual({ boxes: [], page: 0 });
    await page.evaluate(() => { closeInvoiceActions(); return previewSaved('long'); });
    await expect(page.locator('#paper .paper-items')).toBeVisible();
    expect(await overflowing(page, '#paper, #paper .entity, #paper .paper-items, #paper .paper-note, #paper .footer')).toEqual({ boxes: [], page: 0 });
    if (width > 900) expect((await page.locator('#paper').boundingBox()).width).toBeCloseTo(A4_WIDTH, 0);
  });
}

for (const width of [1280, 390]) test(`the paid stamp covers no text in any template, with or without logo, QR code and signature, at ${width} px`, async ({ page }) => {
  await page.setViewportSize({ width, height: 900 });
  await openGuestApp(page, { settings: { ...SUPPLIER, sicdph: 'SK1020304050', scontact: 'Ján Novák', registryText: 'Zapísaný v ŽR OÚ Bratislava' } });
  const covered = await page.evaluate(async ({ templates, record }) => {
    // Pictures of the sizes users upload, and a QR code that needs no network.
    const picture = (width, height) => {
      const canvas = document.createElement('canvas');
      Object.assign(canvas, { width, height });
      canvas.getContext('2d').fillRect(0, 0, width, height);
      return canvas.toDataURL('image/png');
    };
    const images = { logo: picture(700, 300), signature: picture(600, 300) };
    window.qrFor = async () => picture(200, 200);
    const found = [];
    for (const template of templates) {
      for (const options of [0, 1, 2, 3, 4, 5, 6, 7]) {
        const extra = { invoiceTemplate: template, showLogo: !!(options & 1), showQr: !!(options & 2), showSignature: !!(options & 4), ...images };
        saveStore('fz8_settings', { ...settings(), ...extra });
        applyInvoiceTemplate();
        $('paper').innerHTML = await paperHtml(record);
        $('previewSec').hidden = false;
        const stamp = $('paper').querySelector('.paidstamp').getBoundingClientRect();
        const paper = $('paper').getBoundingClientRect();
        if (stamp.left < paper.left || stamp.right > paper.right) found.push(template + ' ' + options + ': outside the paper');
        const walker = document.createTreeWalker($('paper'), NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!node.textContent.trim() || node.parentElement.closest('.paidstamp')) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const box of range.getClientRects()) {
            const overlap = Math.min(box.right, stamp.right) - Math.max(box.left, stamp.left) > 1 && Math.min(box.bottom, stamp.bottom) - Math.max(box.top, stamp.top) > 1;
            if (overlap) found.push(template + ' ' + options + ': ' + node.textContent.trim());
          }
        }
      }
    }
    return found;
  }, { templates: TEMPLATES, record: invoiceRecord({ paid: true, paidDate: '2025-06-10', customer: { name: 'Odberateľ s.r.o.', address: 'Dlhá 2\n040 01 Košice', ico: '35999888', dic: '2020999888', vat: 'SK2020999888' } }) });
  expect(covered).toEqual([]);
});

test.describe('phone width', () => {
  test.use({ viewport: { width: 390, height: 844 } });

  for (const vatMode of ['nonVat', 'vat']) {
    test(`item rows are readable cards (${vatMode})`, async ({ page }) => {
      await openGuestApp(page, { settings: { vatMode } });
      await page.evaluate(() => addItem({ desc: 'Montáž kuchyne', qty: 2, unit: 'h', price: 45, vat: 23 }));
      const row = page.locator('#items .item').last();
      const box = name => row.locator(name).boundingBox();
      const [desc, qty, unit, price, pick, remove] = await Promise.all(['.desc', '.qty', '.unit', '.price', '[data-row-action="pick"]', '[data-row-action="remove"]'].map(box));
      const card = await row.boundingBox();
      // The name takes the whole card; no field or button leaves it.
      expect(desc.width).toBeGreaterThan(card.width * 0.8);
      for (const part of [qty, unit, price, pick, remove]) {
        expect(part.width).toBeGreaterThan(60);
        expect(part.x + part.width).toBeLessThanOrEqual(card.x + card.width + 1);
      }
      // Labels stand above their own fields, never on top of each other.
      const labels = await row.locator('label span').evaluateAll(spans => spans.filter(span => span.offsetParent).map(span => span.getBoundingClientRect().toJSON()));
      for (const [i, a] of labels.entries()) for (const b of labels.slice(i + 1)) {
        expect(Math.min(a.right, b.right) - Math.max(a.left, b.left) <= 0 || Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) <= 0).toBe(true);
      }
      // ◇ and × side by side on one line.
      expect(Math.abs(pick.y - remove.y)).toBeLessThan(2);
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(390);
      await page.screenshot({ path: test.info().outputPath('items.png') });
    });
  }

  test('tapping a tab brings its section into view below the header', async ({ page }) => {
    await openGuestApp(page);
    for (const tab of ['settings', 'customers', 'list']) {
      await openTab(page, tab);
      await expect.poll(() => page.evaluate(name => {
        const top = $(name).getBoundingClientRect().top;
        return top >= document.querySelector('#appShell .app-header').getBoundingClientRect().bottom - 1 && top < innerHeight / 2;
      }, tab), tab).toBe(true);
    }
  });
});

test('every symbol the page shows has a glyph, not an empty box', async ({ page }) => {
  await openGuestApp(page);
  const missing = await page.evaluate(async () => {
    const served = await (await fetch('/')).text();
    const symbols = [...new Set([...served].filter(c => c.codePointAt(0) > 0x2030))];
    const canvas = document.createElement('canvas');
    Object.assign(canvas, { width: 48, height: 48 });
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.font = '32px ' + getComputedStyle(document.body).fontFamily;
    const pixels = text => {
      context.clearRect(0, 0, 48, 48);
      context.fillText(text, 4, 36);
      return context.getImageData(0, 0, 48, 48).data.join();
    };
    // A private-use character no font draws: the browser's empty box.
    const box = pixels(String.fromCodePoint(0x10fffd));
    return symbols.filter(symbol => pixels(symbol) === box).map(symbol => symbol + ' U+' + symbol.codePointAt(0).toString(16).toUpperCase());
  });
  expect(missing).toEqual([]);
});
