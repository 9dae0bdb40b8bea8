// ===== records and calculations =====
const DOCUMENT_TYPES = {
  invoice: { label: 'Faktúra', series: 'FA' },
  proforma: { label: 'Proforma faktúra', series: 'PF' },
  advance: { label: 'Zálohová faktúra', series: 'ZF' },
  offer: { label: 'Cenová ponuka', series: 'CP' },
  delivery: { label: 'Dodací list', series: 'DL' },
  credit: { label: 'Dobropis', series: 'DB' },
};
const PAYMENT_METHODS = ['Bankový prevod', 'Hotovosť', 'Karta'];
const VAT_RATES = [23, 19, 5, 0];
const DEFAULT_VAT_RATE = 23;
const PAYMENT_TERM_DAYS = 14;
// Amounts within half a cent of the total count as fully paid.
const PAID_TOLERANCE = 0.005;
const STATUS_TEXTS = { paid: 'Zaplatená', partial: 'Čiastočne zaplatená', overdue: 'Po splatnosti', unpaid: 'Nezaplatená' };

function today() { return new Date().toISOString().slice(0, 10); }

// Counted on the UTC calendar so that a change of summer time never shifts the date.
function addDays(date, days) {
  const moment = new Date(String(date) + 'T00:00:00Z');
  if (Number.isNaN(moment.getTime())) return '';
  moment.setUTCDate(moment.getUTCDate() + Math.trunc(Number(days) || 0));
  return moment.toISOString().slice(0, 10);
}

function newId() { return crypto.randomUUID(); }

function documentTypeOf(record) { return DOCUMENT_TYPES[record && record.docType] ? record.docType : 'invoice'; }
function documentTypeLabel(type) { return (DOCUMENT_TYPES[type] || DOCUMENT_TYPES.invoice).label; }
function documentTypeSeries(type) { return (DOCUMENT_TYPES[type] || DOCUMENT_TYPES.invoice).series; }

// Field text as an amount: empty, non-numeric or infinite input counts as 0.
function amountOf(value) {
  const number = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  return Number.isFinite(number) ? number : 0;
}

// What the editor's sums and the paper show: rounded to cents, "EUR" in place of the sign.
function euroText(value) { return euro(value).replace('€', 'EUR'); }

function isVatPayer() { return settings().vatMode === 'vat'; }
function recordVatMode(record) { return record.vatMode || (isVatPayer() ? 'vat' : 'nonVat'); }

function defaultVatRate() {
  const stored = settings().defaultVat;
  const rate = Number(stored);
  return stored !== undefined && stored !== '' && VAT_RATES.includes(rate) ? rate : DEFAULT_VAT_RATE;
}

// Same customer: equal IČO, or equal name where the IČO is empty, in lower case.
function customerMatchKey(customer) {
  const block = customer || {};
  return String(block.ico || block.name || '').toLowerCase();
}

function nextNumber(series) {
  const seriesField = $('numberSeries');
  const chosen = series || (seriesField && seriesField.value) || 'FA';
  const prefix = chosen + '-' + new Date().getFullYear() + '-';
  let highest = 0;
  for (const record of invs()) {
    const number = String((record && record.num) || '');
    if (!number.startsWith(prefix)) continue;
    const digits = number.slice(prefix.length).match(/^\d+/);
    if (digits) highest = Math.max(highest, parseInt(digits[0], 10));
  }
  return prefix + String(highest + 1).padStart(4, '0');
}

function variableSymbol(number) { return String(number || '').replace(/\D/g, '').slice(-10); }

// Line and document sums, accumulated unrounded in row order.
function sumItems(items, vatPayer) {
  let base = 0;
  let vat = 0;
  for (const item of items || []) {
    const lineBase = amountOf(item.qty) * amountOf(item.price);
    base += lineBase;
    if (vatPayer) vat += lineBase * amountOf(item.vat) / 100;
  }
  return { base, vat, total: base + vat };
}

// A record's sums as stored; records of older versions without them are summed from their items.
function recordTotals(record) {
  const stored = name => (record[name] === undefined || record[name] === null || record[name] === '' ? null : amountOf(record[name]));
  const base = stored('base');
  const vat = stored('vatTotal');
  const total = stored('total');
  if (base !== null && vat !== null && total !== null) return { base, vat, total };
  const computed = sumItems(record.items, recordVatMode(record) === 'vat');
  return { base: base ?? computed.base, vat: vat ?? computed.vat, total: total ?? computed.total };
}

// What the document asks for, in whole cents: its total as its paper and payment QR show it.
// Every figure over several documents adds these cents, never the unrounded totals.
function documentCents(record) { return amountCents(recordTotals(record).total); }

function itemData(vatPayer = editorVatPayer()) {
  return [...document.querySelectorAll('#items .item')].map(row => ({
    desc: row.querySelector('.desc').value.trim(),
    qty: amountOf(row.querySelector('.qty').value),
    unit: row.querySelector('.unit').value.trim(),
    price: amountOf(row.querySelector('.price').value),
    vat: vatPayer ? amountOf(row.querySelector('.vat').value) : 0,
  }));
}

function totals() {
  const vatPayer = editorVatPayer();
  return sumItems(itemData(vatPayer), vatPayer);
}

function calculate() {
  const sums = totals();
  $('baseTotal').textContent = euroText(sums.base);
  $('vatTotal').textContent = euroText(sums.vat);
  $('total').textContent = euroText(sums.total);
  return sums.total;
}

// Received so far: never negative, 0 for records of older versions.
function paidAmountOf(record) { return Math.max(0, amountOf(record.paidAmount)); }

function statusOf(record) {
  const paidSoFar = paidAmountOf(record);
  if (record.paid === true || paidSoFar >= recordTotals(record).total - PAID_TOLERANCE) return 'paid';
  if (paidSoFar > 0) return 'partial';
  if (String(record.due || '') < today()) return 'overdue';
  return 'unpaid';
}

function statusText(status) { return STATUS_TEXTS[status] || STATUS_TEXTS.unpaid; }

function paidChanged() {
  if ($('paid').value === 'true') {
    if (!$('paidDate').value) $('paidDate').value = today();
  } else {
    $('paidDate').value = '';
  }
}

function recalcPaymentState() {
  const received = Math.max(0, amountOf($('paidAmount').value));
  const total = totals().total;
  $('paid').value = total > 0 && received >= total ? 'true' : 'false';
}

function togglePaid(id) {
  const records = invs();
  const record = records.find(item => item.id === id);
  if (!record) return;
  record.paid = !record.paid;
  record.paidDate = record.paid ? today() : '';
  saveStore('fz8_invoices', records);
  renderList();
}

function documentTypeChanged() {
  const type = $('docType').value;
  const series = documentTypeSeries(type);
  $('numberSeries').value = series;
  $('num').value = nextNumber(series);
  $('vs').value = variableSymbol($('num').value);
  $('editorTitle').textContent = 'Nový doklad – ' + documentTypeLabel(type);
  showOriginalInvoiceField();
}

