// ===== paper =====
// The PAY by square generator; requests carry the user's own key for it.
const PAY_BY_SQUARE_GENERATOR = 'https://paybysquare.tarven.sk';
const PREVIEW_PRINT_DELAY_MS = 100;

// The record the preview shows; the preview bar's actions work on it.
let lastPreview = null;

const paperQuantityFormat = new Intl.NumberFormat('sk-SK', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const paperPriceFormat = new Intl.NumberFormat('sk-SK', { minimumFractionDigits: 2, maximumFractionDigits: 3 });

// YYYY-MM-DD as DD.MM.YYYY; anything else is left as it is.
function fmtDate(date) {
  if (!date) return '';
  const parts = String(date).split('-');
  return parts.length === 3 ? parts[2] + '.' + parts[1] + '.' + parts[0] : String(date);
}

// Escaped text whose line breaks stay line breaks on the paper.
function escLines(value) { return esc(value).replace(/\r\n|\r|\n/g, '<br>'); }

// An item without a rate of its own prints at the default rate.
function paperRate(item) {
  return item.vat === undefined || item.vat === null || item.vat === '' ? defaultVatRate() : amountOf(item.vat);
}

// The payment QR image as a data: URL, or '' whenever there is none to show.
async function qrFor(record, supplier = settings(), total = recordTotals(record).total) {
  // A payment to a mistyped IBAN would go nowhere: no code is made from one that fails its check.
  if (!supplier.showQr || !supplier.apiKey || !supplier.siban || ibanProblem(supplier.siban) || record.method === 'Hotovosť') return '';
  const query = [
    ['key', supplier.apiKey],
    ['iban', String(supplier.siban).replace(/\s+/g, '')],
    ['beneficiary', supplier.sname || ''],
    ['amount', (amountCents(total) / 100).toFixed(2)],
    ['currency', 'EUR'],
    ['vs', record.vs || ''],
    ['note', 'Faktúra ' + (record.num || '')],
    ['format', 'pay'],
  ].map(([key, value]) => key + '=' + encodeURIComponent(value)).join('&');
  try {
    const response = await fetch(PAY_BY_SQUARE_GENERATOR + '/generate/pay?' + query, { credentials: 'omit' });
    if (!response.ok) return '';
    return await readFileAsDataUrl(await response.blob());
  } catch (err) {
    // The paper then shows the placeholder, the same as without a QR set up.
    return '';
  }
}

function paperImage(source, className) { return '<img class="' + className + '" src="' + esc(source) + '" alt="">'; }

function paperSupplierBlock(supplier, vatDocument) {
  const contacts = [['●', supplier.scontact || supplier.sname], ['☎', supplier.sphone], ['✉', supplier.semail]]
    .filter(([, value]) => value)
    .map(([symbol, value]) => symbol + ' &nbsp;' + esc(value));
  return '<div class="entity"><b>' + esc(supplier.sname) + '</b><br>' + escLines(supplier.saddress) + '<br><br>'
    + 'IČO: ' + esc(supplier.sico) + ' &nbsp;&nbsp; DIČ: ' + esc(supplier.sdic) + '<br>'
    + (vatDocument ? 'IČ DPH: ' + esc(supplier.sicdph) : 'Nie je platiteľ DPH.')
    + '<div class="contact-title"><b>Kontaktné údaje</b></div>' + contacts.join('<br>') + '</div>';
}

function paperCustomerBlock(customer) {
  return '<div class="entity"><b>' + esc(customer.name) + '</b><br>' + escLines(customer.address) + '<br><br>'
    + 'IČO: ' + esc(customer.ico) + ' &nbsp; DIČ: ' + esc(customer.dic)
    + (customer.vat ? ' &nbsp; IČ DPH: ' + esc(customer.vat) : '') + '</div>';
}

function paperDates(record) {
  return '<div class="dates"><span>Dátum vystavenia:</span><span>' + esc(fmtDate(record.issued)) + '</span>'
    + '<span>Dátum dodania:</span><span>' + esc(fmtDate(record.delivered)) + '</span>'
    + '<span>Splatnosť:</span><b>' + esc(fmtDate(record.due)) + '</b></div>';
}

function paperPayBox(record, supplier, total, qr) {
  const holder = qr ? paperImage(qr, 'qr') + '<br>PAY by square' : 'PAY by square<div class="qr-missing">QR nie je nastavený</div>';
  const lines = [
    'Spôsob úhrady: <b>' + esc(record.method) + '</b>',
    'Suma: <b>' + euroText(total) + '</b>',
    'Variabilný symbol: <b>' + esc(record.vs) + '</b>',
    'IBAN: <b>' + esc(supplier.siban) + '</b>',
    'SWIFT: ' + esc(supplier.sswift),
  ];
  return '<div class="paybox"><div class="paydata">' + lines.map(line => '<div>' + line + '</div>').join('')
    + '</div><div class="qrholder">' + holder + '</div></div>';
}

function paperItems(record, vatDocument) {
  const head = ['Č.', 'NÁZOV', 'MNOŽSTVO', 'JEDN. CENA', ...(vatDocument ? ['DPH'] : []), 'SPOLU'];
  const rows = (record.items || []).map((item, index) => {
    const base = amountOf(item.qty) * amountOf(item.price);
    const rate = vatDocument ? paperRate(item) : 0;
    return '<tr><td>' + (index + 1) + '.</td><td class="desc">' + esc(item.desc) + '</td>'
      + '<td class="num">' + paperQuantityFormat.format(amountOf(item.qty)) + ' ' + esc(item.unit) + '</td>'
      + '<td class="num">' + paperPriceFormat.format(amountOf(item.price)) + '</td>'
      + (vatDocument ? '<td class="num">' + rate + '%</td>' : '')
      + '<td class="num"><b>' + paperPriceFormat.format(base + base * rate / 100) + '</b></td></tr>';
  });
  return '<table class="paper-items"><thead><tr>' + head.map(text => '<th>' + text + '</th>').join('')
    + '</tr></thead><tbody>' + rows.join('') + '</tbody></table>';
}

// One group per rate, in ascending order, with the unrounded base and tax of its lines.
function vatRateGroups(record) {
  const groups = new Map();
  for (const item of record.items || []) {
    const rate = paperRate(item);
    const base = amountOf(item.qty) * amountOf(item.price);
    const group = groups.get(rate) || { rate, base: 0, vat: 0 };
    group.base += base;
    group.vat += base * rate / 100;
    groups.set(rate, group);
  }
  return [...groups.values()].sort((a, b) => a.rate - b.rate);
}

// Each value in cents, rounded on its own, then fitted to the shown total: a cent that rounding
// each one alone gains or loses goes to the values whose exact amount lay nearest the half cent.
// Rounding can shift at most one cent per value; a larger gap means the stored sums differ from
// the lines, and the rows are then left as they are.
function centsAddingUpTo(values, total) {
  const cents = values.map(amountCents);
  const gap = amountCents(total) - cents.reduce((sum, value) => sum + value, 0);
  if (!gap || Math.abs(gap) > values.length) return cents;
  const step = Math.sign(gap);
  const leftOver = values.map((value, index) => value * 100 - cents[index]);
  const order = cents.map((value, index) => index).sort((a, b) => step * (leftOver[b] - leftOver[a]));
  for (const index of order.slice(0, Math.abs(gap))) cents[index] += step;
  return cents;
}

// Several rates: base and tax per rate above the totals, adding up to them exactly.
function paperVatRates(record, sums) {
  const groups = vatRateGroups(record);
  if (groups.length < 2) return '';
  const bases = centsAddingUpTo(groups.map(group => group.base), sums.base);
  const taxes = centsAddingUpTo(groups.map(group => group.vat), sums.vat);
  return '<table class="vat-rates"><thead><tr><th>Sadzba DPH</th><th>Základ dane</th><th>DPH</th></tr></thead><tbody>'
    + groups.map((group, index) => '<tr><td>' + group.rate + '&nbsp;%</td><td>' + euroText(bases[index] / 100) + '</td><td>'
      + euroText(taxes[index] / 100) + '</td></tr>').join('')
    + '</tbody></table>';
}

function paperVatSummary(record, sums) {
  return '<div class="summary">' + paperVatRates(record, sums)
    + '<div class="sumrow"><span>Základ dane</span><b>' + euroText(sums.base) + '</b></div>'
    + '<div class="sumrow"><span>DPH</span><b>' + euroText(sums.vat) + '</b></div></div>';
}

// A credit note names the invoice it corrects under its title.
function paperCorrectedInvoice(record) {
  const number = documentTypeOf(record) === 'credit' ? String(record.originalInvoiceNum || '').trim() : '';
  return number ? '<div class="inv-ref">K faktúre č. ' + esc(number) + '</div>' : '';
}

// The paid stamp stands in the free space left of the signature, where no template puts any text.
function paperSignBox(supplier, paidStamp) {
  const images = (supplier.showSignature && supplier.signature ? paperImage(supplier.signature, 'signature') : '')
    + (supplier.showStamp && supplier.stamp ? paperImage(supplier.stamp, 'stamp') : '');
  return '<div class="signbox">' + paidStamp + '<div class="signimgs">' + images + '</div><div class="signline">Pečiatka a podpis</div></div>';
}

// The printable document: built afresh from the record and today's supplier settings.
async function paperHtml(record) {
  const supplier = settings();
  const vatDocument = recordVatMode(record) === 'vat';
  const sums = recordTotals(record);
  const qr = await qrFor(record, supplier, sums.total);
  const stampDate = record.paidDate || String(record.updated || '').slice(0, 10) || today();
  const logo = supplier.showLogo && supplier.logo ? paperImage(supplier.logo, 'logo') + '<br>' : '';
  const paidStamp = record.paid === true ? '<div class="paidstamp">UHRADENÉ<br><small>' + esc(fmtDate(stampDate)) + '</small></div>' : '';
  return '<div class="inv-title">' + logo + esc(documentTypeLabel(record.docType).toUpperCase()) + ' ' + esc(record.num)
    + paperCorrectedInvoice(record) + '</div>'
    + '<div class="topcols">'
    + '<div><h3 class="paper-heading">DODÁVATEĽ</h3>' + paperSupplierBlock(supplier, vatDocument) + paperDates(record) + '</div>'
    + '<div><h3 class="paper-heading">ODBERATEĽ</h3>' + paperCustomerBlock(record.customer || {}) + paperPayBox(record, supplier, sums.total, qr) + '</div>'
    + '</div>'
    + paperItems(record, vatDocument)
    + (vatDocument ? paperVatSummary(record, sums) : '')
    + '<div class="paper-total"><span>Spolu</span><span>' + euroText(sums.total) + '</span></div>'
    + (record.note ? '<div class="paper-note"><b>Poznámka:</b><br>' + escLines(record.note) + '</div>' : '')
    + paperSignBox(supplier, paidStamp)
    + '<div class="footer">' + escLines(supplier.registryText) + '</div>';
}

// Shows the record's paper; true when it was shown. A paper that arrives after a later
// preview was asked for is dropped, so the preview always matches lastPreview.
async function showPreview(record) {
  lastPreview = record;
  const html = await paperHtml(record);
  if (lastPreview !== record) return false;
  $('paper').innerHTML = html;
  for (const section of TAB_SECTIONS) $(section).hidden = true;
  $('previewSec').hidden = false;
  window.scrollTo(0, 0);
  return true;
}

async function previewCurrent() {
  if (!validateSupplier()) return false;
  const record = collect();
  if (!validateInvoice(record)) return false;
  return showPreview(record);
}

async function previewSaved(id) {
  if (!validateSupplier()) return false;
  const record = invs().find(item => item.id === id);
  return record ? showPreview(record) : false;
}

function closePreview() {
  const tab = editingId ? 'edit' : 'list';
  showTab(tab, navButton(tab));
}

function printPreview() {
  if (window.TarvenNative && typeof window.TarvenNative.printPage === 'function') {
    window.TarvenNative.printPage();
    return;
  }
  window.print();
}

// Preview, then print once the paper is in place.
async function printSaved(id) {
  if (await previewSaved(id)) setTimeout(printPreview, PREVIEW_PRINT_DELAY_MS);
}

function mailtoLink(record) {
  const supplierName = settings().sname || '';
  const subject = 'Faktúra ' + (record.num || '') + ' - ' + supplierName;
  const body = [
    'Dobrý deň,',
    '',
    'v prílohe Vám posielam faktúru č. ' + (record.num || '') + ' v sume ' + euro(recordTotals(record).total)
      + ' so splatnosťou ' + fmtDate(record.due) + '.',
    '',
    'S pozdravom',
    supplierName,
  ].join('\r\n');
  const recipient = (record.customer && record.customer.email) || '';
  return 'mailto:' + encodeURIComponent(recipient) + '?subject=' + encodeURIComponent(subject) + '&body=' + encodeURIComponent(body);
}

// Navigates to the mailto: link; the mail program takes over and the page stays.
function emailInvoice(record) {
  const link = document.createElement('a');
  link.href = mailtoLink(record);
  document.body.appendChild(link);
  link.click();
  link.remove();
}

function emailCurrent() {
  const record = collect();
  if (validateInvoice(record)) emailInvoice(record);
}

function emailSaved(id) { withSavedInvoice(id, emailInvoice); }

function emailPreview() {
  if (lastPreview) emailInvoice(lastPreview);
}
