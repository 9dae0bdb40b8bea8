// ===== list and reports =====
const ROW_MENU_WIDTH = 220;
const CHART = { width: 900, height: 270, left: 58, right: 18, top: 18, bottom: 42, months: 12 };
const FORECAST_DAYS = 30;
const DUE_SOON_DAYS = 7;
const DAY_MS = 86400000;
const wholeNumberFormat = new Intl.NumberFormat('sk-SK', { maximumFractionDigits: 0 });

const LIST_SORTS = {
  new: (a, b) => compareText(b.issued, a.issued),
  old: (a, b) => compareText(a.issued, b.issued),
  amountDesc: (a, b) => documentCents(b) - documentCents(a),
  amountAsc: (a, b) => documentCents(a) - documentCents(b),
  due: (a, b) => compareText(a.due, b.due),
};

function compareText(a, b) {
  const x = String(a || ''), y = String(b || '');
  return x < y ? -1 : x > y ? 1 : 0;
}
// Figures add whole cents: each document counts with the amounts its paper shows.
function paidCentsOf(doc) { return amountCents(paidAmountOf(doc)); }
function remainingCentsOf(doc) { return Math.max(0, documentCents(doc) - paidCentsOf(doc)); }
function sumOf(docs, value = documentCents) { return docs.reduce((sum, doc) => sum + value(doc), 0); }
function euroOfCents(cents) { return euro(cents / 100); }
function isInvoiceType(doc) { return documentTypeOf(doc) === 'invoice'; }
function customerOf(doc) { return doc.customer || {}; }

// A YYYY-MM-DD text as a local time on that day, or null when it is no real date.
function localDateAt(text, hour = 0) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ''));
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), hour);
  return date.getDate() === Number(match[3]) && date.getMonth() === Number(match[2]) - 1 ? date : null;
}
function localDateText(date) {
  return date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' + String(date.getDate()).padStart(2, '0');
}
// 05. 03. 2025, or a dash for a missing or unreadable date.
function skDate(text) {
  const date = localDateAt(text);
  return date ? String(date.getDate()).padStart(2, '0') + '. ' + String(date.getMonth() + 1).padStart(2, '0') + '. ' + date.getFullYear() : '—';
}

function fillYears() {
  const select = $('fYear');
  const chosen = select.value;
  const years = [...new Set(invs().map(doc => String(doc.issued || '').slice(0, 4)))].sort().reverse();
  select.innerHTML = '<option value="">Všetky</option>' + years.map(year => '<option value="' + esc(year) + '">' + esc(year) + '</option>').join('');
  select.value = chosen;
}

function filtered(docs = invs()) {
  const year = $('fYear').value;
  const month = $('fMonth').value;
  const status = $('fStatus').value;
  const search = $('fSearch').value.toLowerCase();
  const passing = docs.filter(doc => {
    const issued = String(doc.issued || '');
    if (year && issued.slice(0, 4) !== year) return false;
    if (month && issued.slice(5, 7) !== month) return false;
    if (status && statusOf(doc) !== status) return false;
    const customer = customerOf(doc);
    return !search || [doc.num, customer.name, customer.ico].join(' ').toLowerCase().includes(search);
  });
  return passing.sort(LIST_SORTS[$('fSort').value] || LIST_SORTS.new);
}

function listRowHtml(doc, status) {
  const customer = customerOf(doc);
  return '<tr><td>' + esc(documentTypeLabel(doc.docType)) + '</td><td><b>' + esc(doc.num) + '</b></td>'
    + '<td>' + esc(customer.name) + '<br><small>' + esc(customer.address) + '</small></td>'
    + '<td>' + esc(doc.issued) + '</td><td>' + esc(doc.due) + '</td><td class="num"><b>' + euroOfCents(documentCents(doc)) + '</b></td>'
    + '<td><span class="chip ' + status + '">' + esc(statusText(status)) + '</span></td>'
    + '<td class="num"><button class="btn secondary small" type="button" data-menu="' + esc(doc.id) + '">Akcie ···</button></td></tr>';
}

// Thousands of rows take seconds to lay out, so the table shows a step of rows and grows by the
// next step whenever its end comes near the viewport.
const LIST_ROWS_STEP = 50;
let listRows = { docs: [], statuses: [], shown: 0, filters: '' };
let listEndWatch = null;

function showMoreListRows(upTo = listRows.shown + LIST_ROWS_STEP) {
  const { docs, statuses, shown } = listRows;
  const body = $('invoiceTable').querySelector('tbody');
  if (!body || shown >= docs.length) return;
  const next = Math.min(docs.length, upTo);
  body.insertAdjacentHTML('beforeend', docs.slice(shown, next).map((doc, index) => listRowHtml(doc, statuses[shown + index])).join(''));
  listRows.shown = next;
}

function renderListTable(docs, statuses) {
  const table = $('invoiceTable');
  const filters = ['fYear', 'fMonth', 'fStatus', 'fSearch', 'fSort'].map(id => $(id).value).join('\n');
  // A change of the data under the same filters (a paid mark, a deletion) keeps the rows the user scrolled to.
  const rows = filters === listRows.filters ? Math.max(LIST_ROWS_STEP, listRows.shown) : LIST_ROWS_STEP;
  listRows = { docs, statuses, shown: 0, filters };
  if (!docs.length) {
    table.innerHTML = '<p class="muted empty">Žiadne faktúry podľa filtra.</p>';
    return;
  }
  table.innerHTML = '<table class="list-table"><thead><tr><th>Typ</th><th>Číslo</th><th>Odberateľ</th><th>Vystavená</th><th>Splatnosť</th>'
    + '<th class="num">Suma</th><th>Stav</th><th></th></tr></thead><tbody></tbody></table>';
  showMoreListRows(rows);
  if (!listEndWatch) {
    listEndWatch = new IntersectionObserver(entries => {
      if (entries.some(entry => entry.isIntersecting)) showMoreListRows();
    }, { rootMargin: '0px 0px 800px 0px' });
    listEndWatch.observe($('invoiceTableEnd'));
  }
}

function renderList() {
  const all = invs();
  const docs = filtered(all);
  const statuses = docs.map(statusOf);
  const withStatus = status => docs.filter((doc, index) => statuses[index] === status);
  const paid = withStatus('paid');
  const unpaid = withStatus('unpaid');
  const overdue = withStatus('overdue');
  $('mTotal').textContent = euroOfCents(sumOf(docs));
  $('mPaid').textContent = euroOfCents(sumOf(paid));
  $('mUnpaid').textContent = euroOfCents(sumOf(unpaid));
  $('mOverdue').textContent = euroOfCents(sumOf(overdue));
  renderListTable(docs, statuses);
  renderSummary('paidByCustomer', paid);
  renderSummary('unpaidByCustomer', unpaid.concat(overdue));
  renderChart(docs);
  updateSidebarInsights(all);
}

// Rows carry only the id; one listener serves every row's button.
function invoiceTableClick(event) {
  const button = event.target.closest('[data-menu]');
  if (!button) return;
  event.stopPropagation();
  openRowMenu(button, button.dataset.menu);
}

const ROW_MENU_ENTRIES = [
  { text: '✎ Otvoriť a upraviť', run: id => editInvoice(id) },
  { text: '◫ Náhľad', run: id => previewSaved(id) },
  { text: '⇩ Stiahnuť PDF', run: id => withSavedInvoice(id, downloadInvoicePdf) },
  { text: '✉ Poslať e-mail', run: id => emailSaved(id) },
  { text: '</> Stiahnuť XML', run: id => withSavedInvoice(id, downloadInvoiceXml) },
  { text: '€ Zmeniť stav úhrady', run: id => togglePaid(id) },
  { text: '× Vymazať', run: id => deleteInvoice(id), style: 'danger' },
];

function withSavedInvoice(id, action) {
  const record = invs().find(doc => doc.id === id);
  if (record) action(record);
}

let rowMenu = null;
function closeRowMenu() {
  if (rowMenu) rowMenu.remove();
  rowMenu = null;
}

function placeRowMenu(menu, anchor) {
  const left = Math.max(8, Math.min(anchor.right - ROW_MENU_WIDTH, window.innerWidth - ROW_MENU_WIDTH - 8));
  const top = Math.min(anchor.bottom + 5, window.innerHeight - menu.offsetHeight - 8);
  menu.style.left = left + 'px';
  menu.style.top = top + 'px';
}

// One menu at a time; the next click anywhere closes it.
function openRowMenu(button, id) {
  closeRowMenu();
  const menu = document.createElement('div');
  menu.className = 'row-menu no-print';
  menu.setAttribute('role', 'menu');
  menu.innerHTML = ROW_MENU_ENTRIES.map((entry, index) =>
    '<button type="button" role="menuitem" class="' + (entry.style || '') + '" data-entry="' + index + '">' + esc(entry.text) + '</button>').join('');
  menu.addEventListener('click', event => {
    const entry = event.target.closest('[data-entry]');
    if (!entry) return;
    closeRowMenu();
    ROW_MENU_ENTRIES[entry.dataset.entry].run(id);
  });
  document.body.appendChild(menu);
  placeRowMenu(menu, button.getBoundingClientRect());
  rowMenu = menu;
  document.addEventListener('click', closeRowMenu, { once: true });
}

// Documents grouped by customer name, in order of first appearance.
function customerGroups(docs, unnamed) {
  const groups = new Map();
  for (const doc of docs) {
    const customer = customerOf(doc);
    const name = customer.name || unnamed;
    const group = groups.get(name) || { name, address: customer.address, count: 0, sum: 0 };
    group.count += 1;
    group.sum += documentCents(doc);
    groups.set(name, group);
  }
  return [...groups.values()];
}

function renderSummary(id, docs) {
  const sorted = customerGroups(docs, 'Bez názvu').sort((a, b) => b.sum - a.sum);
  $(id).innerHTML = sorted.length
    ? '<table class="summary-table"><thead><tr><th>Odberateľ</th><th class="num">Počet</th><th class="num">Suma</th></tr></thead><tbody>'
      + sorted.map(group => '<tr><td><b>' + esc(group.name) + '</b><br><small>' + esc(group.address) + '</small></td>'
        + '<td class="num">' + group.count + '</td><td class="num"><b>' + euroOfCents(group.sum) + '</b></td></tr>').join('')
      + '</tbody></table>'
    : '<p class="muted">Žiadne faktúry.</p>';
}

// Issued and paid sums of the last 12 months that have documents, oldest first, added in cents.
function chartMonths(docs) {
  const months = new Map();
  for (const doc of docs) {
    if (!doc.issued) continue;
    const key = String(doc.issued).slice(0, 7);
    const month = months.get(key) || { key, issued: 0, paid: 0 };
    const total = documentCents(doc);
    const paidCents = paidCentsOf(doc);
    const paidPart = paidCents > 0 ? paidCents : doc.paid === true ? total : 0;
    month.issued += total;
    month.paid += Math.min(total, paidPart);
    months.set(key, month);
  }
  return [...months.values()].sort((a, b) => compareText(a.key, b.key)).slice(-CHART.months)
    .map(month => ({ key: month.key, issued: month.issued / 100, paid: month.paid / 100 }));
}

// The scale runs from `low` (0, or the most negative month) up to `high`; sums below zero hang under the zero line.
function chartZeroY(scale) { return CHART.top + (CHART.height - CHART.top - CHART.bottom) * scale.high / (scale.high - scale.low); }

function chartBar(x, value, scale, width, className, tooltip) {
  const zeroY = chartZeroY(scale);
  const height = (CHART.height - CHART.top - CHART.bottom) * Math.abs(value) / (scale.high - scale.low);
  return '<rect class="' + className + '" x="' + x.toFixed(2) + '" y="' + (value < 0 ? zeroY : zeroY - height).toFixed(2)
    + '" width="' + width.toFixed(2) + '" height="' + height.toFixed(2) + '" rx="5"><title>' + esc(tooltip) + '</title></rect>';
}

function renderChart(docs) {
  const months = chartMonths(docs);
  const target = $('salesChart');
  if (!months.length) {
    target.innerHTML = '<p class="muted">Po vystavení faktúr sa tu zobrazí vývoj tržieb.</p>';
  } else {
    const plotWidth = CHART.width - CHART.left - CHART.right;
    const plotHeight = CHART.height - CHART.top - CHART.bottom;
    const values = months.flatMap(month => [month.issued, month.paid]);
    const scale = { high: Math.max(1, ...values), low: Math.min(0, ...values) };
    const grid = [0, 1, 2, 3, 4].map(step => {
      const y = (CHART.top + plotHeight * step / 4).toFixed(2);
      return '<line class="grid-line" x1="' + CHART.left + '" x2="' + (CHART.width - CHART.right) + '" y1="' + y + '" y2="' + y + '"/>'
        + '<text class="axis" x="' + (CHART.left - 8) + '" y="' + y + '" text-anchor="end" dominant-baseline="middle">'
        + wholeNumberFormat.format(Math.round(scale.high - (scale.high - scale.low) * step / 4) || 0) + ' €</text>';
    });
    if (scale.low < 0) {
      const zeroY = chartZeroY(scale).toFixed(2);
      grid.push('<line class="zero-line" x1="' + CHART.left + '" x2="' + (CHART.width - CHART.right) + '" y1="' + zeroY + '" y2="' + zeroY + '"/>');
    }
    const slot = plotWidth / months.length;
    const barWidth = Math.min(24, 0.28 * slot);
    const bars = months.map((month, index) => {
      const centre = CHART.left + slot * (index + 0.5);
      return chartBar(centre - 2 - barWidth, month.issued, scale, barWidth, 'issued', month.key + ': vystavené ' + euro(month.issued))
        + chartBar(centre + 2, month.paid, scale, barWidth, 'paid', month.key + ': uhradené ' + euro(month.paid))
        + '<text class="month" x="' + centre.toFixed(2) + '" y="' + (CHART.height - CHART.bottom + 22) + '" text-anchor="middle">'
        + esc(month.key.slice(5, 7) + '/' + month.key.slice(2, 4)) + '</text>';
    });
    target.innerHTML = '<svg class="sales-chart" viewBox="0 0 ' + CHART.width + ' ' + CHART.height + '" role="img" aria-label="Graf vystavených a uhradených faktúr">'
      + grid.join('') + bars.join('') + '</svg>';
  }
  updateReportInsights(docs);
}

// Whole days from issue to payment (the due date when no payment date), on the local calendar.
function paymentDays(doc) {
  const start = localDateAt(doc.issued);
  const end = localDateAt(doc.paidDate || doc.due);
  return start && end ? Math.max(0, Math.round((end - start) / DAY_MS)) : 0;
}

function insightHtml(caption, figure, line) {
  return '<div class="insight"><small>' + caption + '</small><strong>' + figure + '</strong><span>' + line + '</span></div>';
}

function biggestCustomer(invoices) {
  return customerGroups(invoices, 'Neznámy').reduce((biggest, group) => (!biggest || group.sum > biggest.sum ? group : biggest), null);
}

// Open invoices whose due date, at local noon, lies within the next 30 days.
function forecastInvoices(invoices) {
  const now = new Date();
  const horizon = new Date(now);
  horizon.setDate(horizon.getDate() + FORECAST_DAYS);
  return invoices.filter(doc => {
    if (statusOf(doc) === 'paid') return false;
    const noon = localDateAt(doc.due, 12);
    return noon !== null && noon >= now && noon <= horizon;
  }).sort((a, b) => compareText(a.due, b.due));
}

function updateReportInsights(docs) {
  const invoices = docs.filter(isInvoiceType);
  const paid = invoices.filter(doc => statusOf(doc) === 'paid');
  const average = invoices.length ? sumOf(invoices) / invoices.length / 100 : 0;
  const averageDays = paid.length ? Math.round(sumOf(paid, paymentDays) / paid.length) : 0;
  const biggest = biggestCustomer(invoices);
  $('reportInsights').innerHTML = insightHtml('Priemerná faktúra', euro(average), 'Z ' + invoices.length + ' faktúr vo filtri')
    + insightHtml('Priemerná doba úhrady', averageDays + ' dní', 'Podľa označených platieb')
    + insightHtml('Najväčší odberateľ', biggest ? esc(biggest.name) : '—', biggest ? euroOfCents(biggest.sum) : 'Bez údajov');
  const expected = forecastInvoices(invoices);
  $('forecastAmount').textContent = euroOfCents(sumOf(expected, remainingCentsOf));
  $('forecastList').innerHTML = expected.length
    ? expected.slice(0, 4).map(doc => '<div class="forecast-row"><span><b>' + esc(customerOf(doc).name || doc.num) + '</b><small>'
      + skDate(doc.due) + '</small></span><b>' + euroOfCents(remainingCentsOf(doc)) + '</b></div>').join('')
    : '<div class="forecast-row none"><span>Žiadne úhrady v horizonte</span><b>✓</b></div>';
}

const SIDEBAR_TILES = [
  { id: 'sidePaid', title: 'Zaplatené tento mesiac', style: '' },
  { id: 'sideOutstanding', title: 'Čaká na úhradu', style: '' },
  { id: 'sideDueSoon', title: 'Splatné do 7 dní', style: 'warning' },
  { id: 'sideOverdue', title: 'Po splatnosti', style: 'danger' },
];

// The tiles are made once, above the navigation's foot line, and only updated afterwards.
function sidebarTiles() {
  if ($('sideInsights')) return;
  const nav = $('sideNav');
  const box = document.createElement('div');
  box.id = 'sideInsights';
  box.className = 'side-insights';
  box.innerHTML = SIDEBAR_TILES.map(tile => '<div class="side-tile ' + tile.style + '"><small>' + tile.title + '</small>'
    + '<strong id="' + tile.id + '"></strong><span id="' + tile.id + 'Hint"></span></div>').join('')
    + '<div class="side-alerts" id="sideAlerts" onclick="sideAlertClick(event)"></div>';
  nav.insertBefore(box, nav.querySelector('.foot'));
}

function sideAlertHtml(doc, overdue) {
  return '<button class="side-alert' + (overdue ? ' overdue' : '') + '" type="button" data-id="' + esc(doc.id) + '">'
    + '<span class="icon">' + (overdue ? '⚠' : '◷') + '</span><span><b>' + esc(customerOf(doc).name || 'Odberateľ') + '</b>'
    + '<small>' + esc(doc.num) + ' · ' + skDate(doc.due) + '</small></span></button>';
}

function sideAlertClick(event) {
  const alertButton = event.target.closest('[data-id]');
  if (alertButton) editInvoice(alertButton.dataset.id);
}

// Figures over every saved invoice, on the local calendar, whatever the list's filters.
function updateSidebarInsights(docs = invs()) {
  sidebarTiles();
  const now = new Date();
  const todayLocal = localDateText(now);
  const dueSoonEnd = localDateText(new Date(now.getFullYear(), now.getMonth(), now.getDate() + DUE_SOON_DAYS));
  const invoices = docs.filter(isInvoiceType).map(doc => ({ doc, status: statusOf(doc) }));
  const paidThisMonth = invoices.filter(({ doc, status }) => status === 'paid'
    && String(doc.paidDate || doc.issued || '').slice(0, 7) === todayLocal.slice(0, 7)).map(({ doc }) => doc);
  const open = invoices.filter(({ status }) => status !== 'paid');
  const byDue = (a, b) => compareText(a.due, b.due);
  const dueSoon = open.filter(({ doc }) => String(doc.due || '') >= todayLocal && String(doc.due || '') <= dueSoonEnd).map(({ doc }) => doc).sort(byDue);
  const overdue = open.filter(({ status }) => status === 'overdue').map(({ doc }) => doc).sort(byDue);
  const openDocs = open.map(({ doc }) => doc);

  $('sidePaid').textContent = euroOfCents(sumOf(paidThisMonth, doc => paidCentsOf(doc) || documentCents(doc)));
  $('sidePaidHint').textContent = paidThisMonth.length + ' uhradených dokladov';
  $('sideOutstanding').textContent = euroOfCents(sumOf(openDocs, remainingCentsOf));
  $('sideOutstandingHint').textContent = openDocs.length + ' otvorených faktúr';
  $('sideDueSoon').textContent = dueSoon.length;
  $('sideDueSoonHint').textContent = dueSoon.length ? euroOfCents(sumOf(dueSoon, remainingCentsOf)) : 'Bez upozornení';
  $('sideOverdue').textContent = overdue.length;
  $('sideOverdueHint').textContent = overdue.length ? euroOfCents(sumOf(overdue, remainingCentsOf)) : 'Všetko je v poriadku';
  $('sideAlerts').innerHTML = overdue.slice(0, 2).map(doc => sideAlertHtml(doc, true))
    .concat(dueSoon.slice(0, 2).map(doc => sideAlertHtml(doc, false))).slice(0, 3).join('');
}

function deleteInvoice(id) {
  if (!confirm('Naozaj zmazať faktúru?')) return;
  saveStore('fz8_invoices', invs().filter(doc => doc.id !== id));
  fillYears();
  renderList();
}

// The actions window works on the copy of the record it was opened with.
let actionRecord = null;

function openInvoiceActions(record) {
  actionRecord = record;
  $('invoiceActionSummary').textContent = documentTypeLabel(record.docType) + ' ' + (record.num || '') + ' · '
    + (customerOf(record).name || 'bez odberateľa') + ' · ' + euroOfCents(documentCents(record));
  $('invoiceActionModal').hidden = false;
}

function closeInvoiceActions() { $('invoiceActionModal').hidden = true; }

const INVOICE_ACTIONS = {
  preview: record => { closeInvoiceActions(); previewSaved(record.id); },
  pdf: record => downloadInvoicePdf(record),
  print: record => { closeInvoiceActions(); printSaved(record.id); },
  email: record => emailInvoice(record),
  xml: record => downloadInvoiceXml(record),
  share: record => shareInvoicePdf(record),
  duplicate: record => { closeInvoiceActions(); copyInvoice(record.id); },
  paid: record => {
    if (statusOf(record) !== 'paid') togglePaid(record.id);
    closeInvoiceActions();
    updateSidebarInsights();
  },
  new: () => { closeInvoiceActions(); newInvoice(); },
};

function runInvoiceAction(name) {
  if (actionRecord) INVOICE_ACTIONS[name](actionRecord);
}

