// PDF export: the file's bytes, the page slicing, real exports checked by qpdf and poppler and
// compared with the preview, file names, the print fallback, sharing and the preview bar.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, expect } from '../support/fixtures.mjs';
import { collectErrors } from '../support/page.mjs';
import { SUPPLIER, invoiceRecord, openGuestApp } from '../support/invoicing.mjs';

const PROFILE = { ...SUPPLIER, vatMode: 'vat', sicdph: 'SK1020304050', scontact: 'Ján Novák', registryText: 'Zapísaný v ŽR OÚ Bratislava\nč. 110-123456' };
const GENERATOR = 'https://paybysquare.tarven.sk/generate/pay**';
// A 4×4 dark grey PNG: QR code, signature and stamp.
const GREY_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEUlEQVR4nGMQERFBIAbiOAB71gRxidCiDgAAAABJRU5ErkJggg==';
const dataUrl = png => 'data:image/png;base64,' + png;

const item = i => ({ desc: 'Položka ' + (i + 1), qty: i + 1, unit: 'ks', price: 12.5, vat: 23 });
const items = count => Array.from({ length: count }, (_, i) => item(i));
const CUSTOMER = { name: 'Odberateľ a.s.', address: 'Dlhá 2\n040 01 Košice', ico: '87654321', dic: '2020987654', vat: 'SK2020987654' };
// A typical invoice: the QR code, the paid stamp, a signature and a short note.
const TYPICAL_SETTINGS = { ...PROFILE, showQr: true, apiKey: 'kluc', showSignature: true, signature: dataUrl(GREY_PNG), showStamp: true, stamp: dataUrl(GREY_PNG) };
const typicalRecord = (count, fields = {}) => invoiceRecord({
  paid: true, paidDate: '2025-03-05', vatMode: 'vat', method: 'Bankový prevod', customer: CUSTOMER, items: items(count),
  base: 0, vatTotal: 0, total: 0, note: 'Ďakujeme za spoluprácu.\nPri platbe uveďte variabilný symbol.', ...fields,
});

function routeGenerator(page) {
  return page.route(GENERATOR, route => route.fulfill({
    status: 200, contentType: 'image/png', body: Buffer.from(GREY_PNG, 'base64'), headers: { 'access-control-allow-origin': '*' },
  }));
}

// Runs an export in the page and returns the file it downloads.
async function downloaded(page, run, arg) {
  const download = page.waitForEvent('download');
  await page.evaluate(run, arg);
  const file = await download;
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

// Writes the file, checks it with qpdf and pdfinfo and renders its pages as PNG images.
function checkedPdf(testInfo, name, data, resolution = 24) {
  const path = testInfo.outputPath(name);
  writeFileSync(path, data);
  expect(execFileSync('qpdf', ['--check', path]).toString()).toContain('No syntax or stream encoding errors found');
  const info = execFileSync('pdfinfo', [path]).toString();
  const pages = Number(info.match(/^Pages:\s+(\d+)/m)[1]);
  expect(info).toMatch(/^Page size:\s+595\.28 x 841\.89 pts \(A4\)/m);
  const prefix = testInfo.outputPath(name + '-page');
  execFileSync('pdftoppm', ['-r', String(resolution), '-png', path, prefix]);
  const images = readdirSync(testInfo.outputDir).filter(file => file.startsWith(name + '-page')).sort()
    .map(file => readFileSync(join(testInfo.outputDir, file)));
  expect(images).toHaveLength(pages);
  return { pages, images };
}

// How far two images are apart, as a share of the ink of the darker one: both are scaled down
// to the same small size in the page and compared pixel by pixel.
function unlikeness(page, first, second) {
  return page.evaluate(async ([a, b]) => {
    const WIDTH = 60;
    const HEIGHT = 85;
    const grey = async source => {
      const image = new Image();
      image.src = source;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = WIDTH;
      canvas.height = HEIGHT;
      const context = canvas.getContext('2d');
      context.fillStyle = '#fff';
      context.fillRect(0, 0, WIDTH, HEIGHT);
      context.drawImage(image, 0, 0, WIDTH, HEIGHT);
      const { data } = context.getImageData(0, 0, WIDTH, HEIGHT);
      return Array.from({ length: WIDTH * HEIGHT }, (_, i) => (data[4 * i] + data[4 * i + 1] + data[4 * i + 2]) / 3);
    };
    const [left, right] = [await grey(a), await grey(b)];
    // Differences as small as the JPEG's noise on white do not count.
    const apart = left.reduce((sum, value, i) => sum + (Math.abs(value - right[i]) > 16 ? Math.abs(value - right[i]) : 0), 0);
    const ink = image => image.reduce((sum, value) => sum + 255 - value, 0);
    return apart / Math.max(ink(left), ink(right));
  }, [first, second].map(image => (typeof image === 'string' ? image : 'data:image/png;base64,' + image.toString('base64'))));
}

// The parts of a PDF file read back from its bytes.
function pdfParts(data) {
  const text = data.toString('latin1');
  const startxref = Number(text.match(/startxref\n(\d+)\n%%EOF$/)[1]);
  const xref = text.slice(startxref).match(/^xref\n0 (\d+)\n0000000000 65535 f \n((?:\d{10} 00000 n \n)*)trailer\n<< \/Size (\d+) \/Root 1 0 R >>\n/);
  const offsets = xref[2].match(/.{20}/gs).map(entry => Number(entry.slice(0, 10)));
  return { text, startxref, size: Number(xref[1]), trailerSize: Number(xref[3]), offsets };
}

test.describe('the file', () => {
  // Canvases filled grey, of the width of a drawn paper and the given height, written as PDF.
  const canvasPdfOf = (page, height) => page.evaluate(async rows => {
    const canvas = document.createElement('canvas');
    canvas.width = 1191;
    canvas.height = rows;
    const context = canvas.getContext('2d');
    context.fillStyle = '#404040';
    context.fillRect(0, 0, canvas.width, canvas.height);
    const blob = canvasPdf(canvas);
    return { type: blob.type, base64: await new Promise(resolve => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
      reader.readAsDataURL(blob);
    }) };
  }, height);

  test('one and two pages: objects, page tree, images, cross-reference table and trailer', async ({ page }, testInfo) => {
    await openGuestApp(page, { settings: PROFILE });
    for (const [height, pages] of [[1684, 1], [1685, 2]]) {
      const { type, base64 } = await canvasPdfOf(page, height);
      expect(type).toBe('application/pdf');
      const data = Buffer.from(base64, 'base64');
      expect([...data.subarray(0, 19)]).toEqual([...Buffer.from('%PDF-1.4\n%'), 0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93, 0x0a]);
      const { text, startxref, size, trailerSize, offsets } = pdfParts(data);
      expect(size).toBe(3 + 3 * pages);
      expect(trailerSize).toBe(size);
      expect(text.slice(startxref, startxref + 5)).toBe('xref\n');
      expect(offsets[0]).toBe(19);
      offsets.forEach((offset, index) => expect(text.startsWith(`${index + 1} 0 obj\n`, offset)).toBe(true));
      // Each object runs up to the next one, the last one up to the table.
      [...offsets, startxref].slice(1).forEach(next => expect(text.slice(next - 8, next)).toBe('\nendobj\n'));

      const kids = Array.from({ length: pages }, (_, k) => `${3 + 3 * k} 0 R`).join(' ');
      expect(text).toContain(`1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [${kids}] /Count ${pages} >>\nendobj\n`);
      for (let k = 0; k < pages; k++) {
        const [pageObject, imageObject, contentObject] = [3 + 3 * k, 4 + 3 * k, 5 + 3 * k];
        expect(text).toContain(`${pageObject} 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im${k + 1} ${imageObject} 0 R >> >> /Contents ${contentObject} 0 R >>\nendobj\n`);
        const content = `q\n595.28 0 0 841.89 0 0 cm\n/Im${k + 1} Do\nQ\n`;
        expect(text).toContain(`${contentObject} 0 obj\n<< /Length ${content.length} >>\nstream\n${content}endstream\nendobj\n`);
        const image = text.match(new RegExp(`${imageObject} 0 obj\\n<< /Type /XObject /Subtype /Image /Width 1191 /Height 1684 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length (\\d+) >>\\nstream\\n`));
        const start = image.index + image[0].length;
        const length = Number(image[1]);
        expect([...data.subarray(start, start + 2)]).toEqual([0xff, 0xd8]);
        expect(text.slice(start + length, start + length + 18)).toBe('\nendstream\nendobj\n');
      }
      expect(text.endsWith('\n%%EOF')).toBe(true);
      expect(checkedPdf(testInfo, `slices-${height}.pdf`, data).pages).toBe(pages);
    }
  });

  test('the last page carries the rest of the canvas at its top and white below', async ({ page }) => {
    await openGuestApp(page, { settings: PROFILE });
    const { base64 } = await canvasPdfOf(page, 1684 + 40);
    const data = Buffer.from(base64, 'base64');
    // Object 7 is the second page's image.
    const image = data.toString('latin1').match(/7 0 obj\n<<[^>]*\/Length (\d+) >>\nstream\n/);
    const start = image.index + image[0].length;
    const jpeg = data.subarray(start, start + Number(image[1])).toString('base64');
    const greys = await page.evaluate(async source => {
      const bitmap = await createImageBitmap(await (await fetch(source)).blob());
      const canvas = document.createElement('canvas');
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return [10, 30, 60, 1000, 1683].map(row => context.getImageData(600, row, 1, 1).data[0]);
    }, 'data:image/jpeg;base64,' + jpeg);
    expect(greys.slice(0, 2).every(grey => Math.abs(grey - 0x40) < 8)).toBe(true);
    expect(greys.slice(2).every(grey => grey > 247)).toBe(true);
  });
});

// The preview of a saved document in the base look, as it prints or as the screen shows it, cut
// into A4-high slices, each padded with white like the pages of the PDF.
async function previewSlices(page, id, media = 'print') {
  await page.evaluate(doc => previewSaved(doc), id);
  await page.evaluate(() => { $('paper').className = 'paper template-base'; });
  await expect(page.locator('#paper .qr')).toHaveCount(1);
  // On screen the header and the floating parts would cover the paper in the shot.
  await page.addStyleTag({ content: '.app-header,.no-print{display:none!important}' });
  await page.emulateMedia({ media });
  const shot = await page.locator('#paper').screenshot();
  await page.emulateMedia({ media: 'screen' });
  return page.evaluate(async source => {
    const image = new Image();
    image.src = source;
    await image.decode();
    const height = Math.floor(image.width * 841.89 / 595.28);
    const slices = [];
    for (let top = 0; top < image.height; top += height) {
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      context.fillStyle = '#fff';
      context.fillRect(0, 0, canvas.width, canvas.height);
      const rows = Math.min(height, image.height - top);
      context.drawImage(image, 0, top, image.width, rows, 0, 0, image.width, rows);
      slices.push(canvas.toDataURL('image/png'));
    }
    return slices;
  }, 'data:image/png;base64,' + shot.toString('base64'));
}

test.describe('exports', () => {
  test('a typical invoice downloads as a PDF that looks like its preview, in any window width', async ({ page }, testInfo) => {
    const short = typicalRecord(1, { num: 'FA-2025-0001', note: '' });
    const typical = typicalRecord(10, { num: 'FA-2025-0002' });
    await page.setViewportSize({ width: 1280, height: 1000 });
    await openGuestApp(page, { settings: TYPICAL_SETTINGS, invoices: [short, typical] });
    await routeGenerator(page);
    const errors = collectErrors(page);
    // Rule text with XML's special characters must not break the drawing.
    await page.addStyleTag({ content: '.paper .inv-title::after{content:"<&>"}' });
    const toastItem = page.locator('#toastStack .toast.success');

    const wide = await downloaded(page, record => downloadInvoicePdf(record), short);
    await expect(toastItem).toHaveText('Pripravujem PDF…');
    expect(wide.name).toBe('FA-2025-0001.pdf');
    const { pages, images } = checkedPdf(testInfo, 'wide.pdf', wide.bytes);
    expect(pages).toBe(1);
    const [preview] = await previewSlices(page, short.id);
    expect(await unlikeness(page, preview, images[0])).toBeLessThan(0.2);

    // Ten items and a note make one page, as they print on one sheet.
    const ten = await downloaded(page, record => downloadInvoicePdf(record), typical);
    expect(checkedPdf(testInfo, 'ten.pdf', ten.bytes).pages).toBe(1);

    // A narrow window stacks the preview; the PDF keeps the sheet's layout.
    await page.setViewportSize({ width: 700, height: 1000 });
    const narrow = await downloaded(page, record => downloadInvoicePdf(record), short);
    const narrowPages = checkedPdf(testInfo, 'narrow.pdf', narrow.bytes);
    expect(narrowPages.pages).toBe(1);
    expect(await unlikeness(page, images[0], narrowPages.images[0])).toBeLessThan(0.05);
    // The measure tells the layouts apart.
    const [stacked] = await previewSlices(page, short.id, 'screen');
    expect(await unlikeness(page, stacked, narrowPages.images[0])).toBeGreaterThan(0.4);
    expect(errors).toEqual([]);
  });

  test('a long invoice is drawn whole: every page of the PDF looks like that part of the preview', async ({ page }, testInfo) => {
    const long = typicalRecord(45, { num: 'FA-2025-0045', base: 12937.5, vatTotal: 2975.63, total: 15913.13 });
    await page.setViewportSize({ width: 1280, height: 1000 });
    await openGuestApp(page, { settings: TYPICAL_SETTINGS, invoices: [long] });
    await routeGenerator(page);
    const file = await downloaded(page, record => downloadInvoicePdf(record), long);
    const { pages, images } = checkedPdf(testInfo, 'long.pdf', file.bytes);
    const slices = await previewSlices(page, long.id);
    expect(pages).toBeGreaterThan(1);
    expect(pages).toBe(slices.length);
    for (const [index, slice] of slices.entries()) expect(await unlikeness(page, slice, images[index]), 'page ' + (index + 1)).toBeLessThan(0.2);
  });

  test('every document type downloads as a valid PDF named by its number', async ({ page }, testInfo) => {
    const cases = [
      { docType: 'invoice', num: 'FA/2025/7', name: 'FA-2025-7.pdf' },
      { docType: 'proforma', num: 'PF-2025-0001', name: 'PF-2025-0001.pdf' },
      { docType: 'advance', num: 'ZF 2025 č.3', name: 'ZF-2025-.3.pdf' },
      { docType: 'offer', num: 'CP-2025-0001', name: 'CP-2025-0001.pdf' },
      { docType: 'delivery', num: '', name: 'doklad.pdf' },
      { docType: 'credit', num: 'DB-2025-0001', name: 'DB-2025-0001.pdf' },
    ];
    const records = cases.map(({ docType, num }) => invoiceRecord({ docType, num }));
    await openGuestApp(page, { settings: PROFILE, invoices: records });
    for (const [index, { name }] of cases.entries()) {
      const file = await downloaded(page, record => downloadInvoicePdf(record), records[index]);
      expect(file.name).toBe(name);
      expect(checkedPdf(testInfo, `type-${index}.pdf`, file.bytes, 10).pages).toBe(1);
    }
  });

  test('the PDF shows the base look of the paper and only the images given as data: URLs', async ({ page }) => {
    const record = invoiceRecord();
    await openGuestApp(page, { settings: { ...PROFILE, invoiceTemplate: 'modern', showLogo: true }, invoices: [record] });
    const redLogo = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 160;
      canvas.height = 60;
      const context = canvas.getContext('2d');
      context.fillStyle = '#f00';
      context.fillRect(0, 0, canvas.width, canvas.height);
      return canvas.toDataURL('image/png');
    });
    await page.route('**/web-logo.png', route => route.fulfill({ status: 200, contentType: 'image/png', body: Buffer.from(redLogo.split(',')[1], 'base64') }));
    // Red pixels in the title's area and the grey level of the top strip, where the modern
    // template puts its accent bar.
    const drawn = logo => page.evaluate(async ([doc, source]) => {
      saveStore('fz8_settings', { ...settings(), logo: source });
      const canvas = await invoiceCanvas(doc);
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, 300);
      let red = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60) red += 1;
      return { width: canvas.width, height: canvas.height, red, top: data[4 * (canvas.width * 3 + 600) + 1] };
    }, [record, logo]);
    const withDataLogo = await drawn(redLogo);
    expect(withDataLogo).toMatchObject({ width: 1191, height: 1684, top: 255 });
    expect(withDataLogo.red).toBeGreaterThan(1000);
    expect((await drawn('/web-logo.png')).red).toBe(0);

    await page.evaluate(id => previewSaved(id), record.id);
    await expect(page.locator('#paper')).toHaveClass(/template-modern/);
    expect(await page.locator('#paper .logo').evaluate(image => image.complete && image.naturalWidth)).toBe(160);
  });

  test('when drawing fails, the page prints the exported document, unsaved edits included', async ({ page }) => {
    const saved = invoiceRecord({ num: 'FA-2025-0900', total: 100 });
    await openGuestApp(page, { settings: PROFILE, invoices: [saved] });
    const errors = [];
    page.on('console', message => { if (message.type() === 'error') errors.push(message.text()); });
    let downloads = 0;
    page.on('download', () => { downloads += 1; });
    await page.evaluate(() => {
      window.printedTotals = [];
      window.TarvenNative = { printPage: () => window.printedTotals.push(document.querySelector('#paper .paper-total').textContent) };
      // A canvas the browser will not encode, as a tainted one.
      HTMLCanvasElement.prototype.toDataURL = () => { throw new DOMException('Tainted canvases may not be exported.', 'SecurityError'); };
    });
    await page.evaluate(record => downloadInvoicePdf(record), { ...saved, items: [{ desc: 'Práca', qty: 2, unit: 'h', price: 277.5, vat: 0 }], total: 555 });
    await expect(page.locator('#toastStack .toast.error')).toHaveText('Priamy PDF export sa v tomto prehliadači nepodaril. Otváram tlač, kde vyberte „Uložiť ako PDF“.');
    await expect(page.locator('#previewSec')).toBeVisible();
    await expect.poll(() => page.evaluate(() => window.printedTotals)).toEqual(['Spolu555,00\u00a0EUR']);
    expect(errors.some(text => text.includes('Tainted canvases'))).toBe(true);
    expect(downloads).toBe(0);
  });
});

test.describe('sharing', () => {
  // Replaces the browser's share functions; calls are recorded in window.shared.
  const offerSharing = (page, mode) => page.evaluate(how => {
    window.shared = [];
    if (how === 'none') {
      Object.defineProperty(navigator, 'canShare', { value: undefined, configurable: true });
      return;
    }
    Object.defineProperty(navigator, 'canShare', { value: data => Array.isArray(data.files), configurable: true });
    Object.defineProperty(navigator, 'share', {
      configurable: true,
      value: async data => {
        const [file] = data.files;
        window.shared.push({ title: data.title, text: data.text, name: file.name, type: file.type, head: await file.slice(0, 8).text() });
        if (how === 'cancel') throw new DOMException('Share canceled', 'AbortError');
        if (how === 'fail') throw new DOMException('Share failed', 'NotAllowedError');
      },
    });
  }, mode);

  test('the file is shared, cancelling says nothing, a failure says so, and without file sharing it downloads', async ({ page }) => {
    const record = invoiceRecord({ docType: 'advance', num: 'ZF-2025-0003' });
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    let downloads = [];
    page.on('download', download => downloads.push(download.suggestedFilename()));
    const shared = { title: 'Zálohová faktúra ZF-2025-0003', text: 'Doklad od TARVEN Dozuviv', name: 'ZF-2025-0003.pdf', type: 'application/pdf', head: '%PDF-1.4' };
    const cases = [
      { mode: 'share', calls: [shared], toast: null },
      { mode: 'cancel', calls: [shared], toast: null },
      { mode: 'fail', calls: [shared], toast: ['error', 'Zdieľanie sa nepodarilo.'] },
      { mode: 'none', calls: [], toast: ['success', 'PDF bolo stiahnuté. Zdieľanie súborov tento prehliadač nepodporuje.'], download: 'ZF-2025-0003.pdf' },
    ];
    for (const { mode, calls, toast, download } of cases) {
      downloads = [];
      await page.evaluate(() => { $('toastStack').innerHTML = ''; });
      await offerSharing(page, mode);
      await page.evaluate(doc => shareInvoicePdf(doc), record);
      expect(await page.evaluate(() => window.shared), mode).toEqual(calls);
      if (toast) await expect(page.locator('#toastStack .toast.' + toast[0]), mode).toHaveText(toast[1]);
      else await expect(page.locator('#toastStack .toast'), mode).toHaveCount(0);
      await expect.poll(() => downloads, mode).toEqual(download ? [download] : []);
    }
  });
});

test.describe('preview bar', () => {
  test('six buttons; the PDF, sharing and XML act on the previewed document and do nothing before a preview', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0077' });
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    const bar = page.locator('#previewSec .preview-actions button');
    await expect(bar).toHaveText(['← Späť', 'Stiahnuť PDF', 'Vytlačiť', 'Zdieľať', 'E-mail', 'XML']);
    await expect(page.locator('#previewPdfDownload')).toHaveClass('btn');

    // Before any preview the bar's document actions are inert.
    await page.evaluate(() => ['Stiahnuť PDF', 'Zdieľať', 'XML'].forEach(text => {
      [...document.querySelectorAll('#previewSec .preview-actions button')].find(button => button.textContent === text).click();
    }));
    await expect(page.locator('#toastStack .toast')).toHaveCount(0);

    await page.evaluate(id => previewSaved(id), record.id);
    const download = page.waitForEvent('download');
    await page.locator('#previewPdfDownload').click();
    expect((await download).suggestedFilename()).toBe('FA-2025-0077.pdf');
  });

  test('the list\'s row menu downloads the saved document\'s PDF', async ({ page }) => {
    const record = invoiceRecord({ num: 'FA-2025-0088' });
    await openGuestApp(page, { settings: PROFILE, invoices: [record] });
    await page.locator('.tab[data-tab="list"]').click();
    await page.locator(`#invoiceTable [data-menu="${record.id}"]`).click();
    const download = page.waitForEvent('download');
    await page.getByText('⇩ Stiahnuť PDF').click();
    expect((await download).suggestedFilename()).toBe('FA-2025-0088.pdf');
  });
});
