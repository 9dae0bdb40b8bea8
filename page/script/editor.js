// ===== editor =====
let editingId = null;
// The VAT mode of the saved document in the form: an issued document keeps its amounts even after
// the supplier's mode changed. Null for new documents and copies, which follow the settings.
let editingVatMode = null;
let draftTimer = null;
const DRAFT_DELAY_MS = 450;
const ACTIONS_WINDOW_DELAY_MS = 120;
const CUSTOMER_FIELDS = { name: 'cname', address: 'caddress', ico: 'cico', dic: 'cdic', vat: 'cvat', email: 'cemail', phone: 'cphone' };
// Required supplier data, in the order the message names them.
const SUPPLIER_REQUIRED = [
  ['sname', 'meno/obchodné meno'], ['saddress', 'adresu'], ['sico', 'IČO'], ['sdic', 'DIČ'],
  ['siban', 'IBAN'], ['sswift', 'SWIFT'], ['sphone', 'telefón'], ['semail', 'e-mail'],
];
// What a draft and a saved record are compared on to tell whether the draft holds unsaved changes.
const DOCUMENT_CONTENT_FIELDS = ['docType', 'numberSeries', 'num', 'vs', 'issued', 'delivered', 'due', 'method', 'paid',
  'paidAmount', 'paidDate', 'customer', 'items', 'note', 'vatMode', 'originalInvoiceNum'];

function itemRowHtml() {
  return '<label class="item-desc"><span>Názov</span><input class="desc" type="text"></label>'
    + '<label><span>Množstvo</span><input class="qty" type="number" min="0" step="0.01"></label>'
    + '<label><span>Jednotka</span><input class="unit" type="text"></label>'
    + '<label><span>Cena bez DPH</span><input class="price" type="number" min="0" step="0.01"></label>'
    + '<label class="vat-field"><span>DPH</span><select class="vat">' + vatRateOptions() + '</select></label>'
    + '<button class="item-button no-print" type="button" data-row-action="pick" title="Vybrať z katalógu">◇</button>'
    + '<button class="item-button remove no-print" type="button" data-row-action="remove" aria-label="Odstrániť položku">×</button>';
}

const BLANK_ITEM = { desc: '', qty: 1, unit: 'ks', price: 0 };

function itemRow(item, vatPayer) {
  const values = item || BLANK_ITEM;
  const row = document.createElement('div');
  row.className = 'item';
  row.innerHTML = itemRowHtml();
  row.querySelector('.desc').value = values.desc ?? '';
  row.querySelector('.qty').value = values.qty ?? '';
  row.querySelector('.unit').value = values.unit ?? '';
  row.querySelector('.price').value = values.price ?? '';
  // A rate outside the offered ones leaves the select without a choice, which reads as 0 %.
  row.querySelector('.vat').value = String(values.vat ?? defaultVatRate());
  row.querySelector('.vat-field').hidden = !vatPayer;
  return row;
}

function editorVatPayer() { return editingVatMode ? editingVatMode === 'vat' : isVatPayer(); }

// The rate selects and the VAT sums follow the document in the form, not the settings.
function showEditorVatMode() {
  const vatPayer = editorVatPayer();
  document.querySelectorAll('#edit .vat-only, #items .vat-field').forEach(element => { element.hidden = !vatPayer; });
  calculate();
}

function addItem(item) {
  const row = itemRow(item, editorVatPayer());
  $('items').appendChild(row);
  calculate();
  saveDraftSoon();
  return row;
}

// Every field of the form, typed or picked, is kept in the draft; item rows also change the sums.
function editorInput(event) {
  if (event.target.closest('#items')) calculate();
  saveDraftSoon();
}

function editorItemClick(event) {
  const button = event.target.closest('[data-row-action]');
  if (!button) return;
  const row = button.closest('.item');
  if (button.dataset.rowAction === 'pick') {
    openProductPicker(row);
  } else {
    row.remove();
    calculate();
    saveDraftSoon();
  }
}

function collect() {
  const vatPayer = editorVatPayer();
  const items = itemData(vatPayer);
  const sums = sumItems(items, vatPayer);
  const customer = {};
  for (const [field, id] of Object.entries(CUSTOMER_FIELDS)) customer[field] = $(id).value.trim();
  const docType = $('docType').value || 'invoice';
  return {
    id: editingId || newId(),
    docType,
    numberSeries: $('numberSeries').value.trim() || 'FA',
    num: $('num').value.trim(),
    vs: $('vs').value.trim(),
    issued: $('issued').value,
    delivered: $('delivered').value,
    due: $('due').value,
    method: $('method').value,
    paid: $('paid').value === 'true',
    paidAmount: Math.max(0, amountOf($('paidAmount').value)),
    paidDate: $('paidDate').value,
    customer,
    items,
    note: $('note').value.trim(),
    base: sums.base,
    vatTotal: sums.vat,
    total: sums.total,
    vatMode: vatPayer ? 'vat' : 'nonVat',
    // Only a credit note names the invoice it corrects.
    ...(docType === 'credit' ? { originalInvoiceNum: $('originalInvoiceNum').value.trim() } : {}),
    updated: new Date().toISOString(),
  };
}

function validateSupplier() {
  const record = settings();
  const required = record.vatMode === 'vat' ? [...SUPPLIER_REQUIRED, ['sicdph', 'IČ DPH']] : SUPPLIER_REQUIRED;
  const missing = required.filter(([key]) => !String(record[key] ?? '').trim()).map(([, words]) => words);
  if (missing.length) {
    alert('Najprv v Nastaveniach vyplň: ' + missing.join(', ') + '.');
    showTab('settings', navButton('settings'));
    return false;
  }
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(String(record.semail))) {
    alert('E-mail vystavovateľa nemá správny formát.');
    return false;
  }
  return true;
}

function validateInvoice(record) {
  const customer = record.customer || {};
  const hasItem = (record.items || []).some(item => item.desc && item.qty > 0);
  if (!record.num || !record.vs || !customer.name || !customer.address || !hasItem) {
    alert('Vyplň číslo, variabilný symbol, odberateľa, adresu a aspoň jednu položku.');
    return false;
  }
  return true;
}

function rememberCustomer(block) {
  if (!block || !block.name) return;
  const key = customerMatchKey(block);
  const saved = customers();
  const index = saved.findIndex(customer => customerMatchKey(customer) === key);
  const old = index >= 0 ? saved[index] : {};
  const record = { ...old, ...block, id: old.id || newId(), favorite: old.favorite === true, lastUsed: new Date().toISOString() };
  if (index >= 0) saved[index] = record;
  else saved.push(record);
  saveStore('fz8_customers', saved);
}

function saveInvoice() {
  if (!validateSupplier()) return;
  const record = collect();
  if (!validateInvoice(record)) return;
  rememberCustomer(record.customer);
  const records = invs();
  const index = records.findIndex(item => item.id === record.id);
  if (index >= 0) records[index] = record;
  else records.unshift(record);
  if (!saveStore('fz8_invoices', records)) return;
  editingId = record.id;
  editingVatMode = record.vatMode;
  // A pending draft save would only bring back what is now saved.
  clearTimeout(draftTimer);
  setDraftChip('Koncept uložený offline', true);
  TarvenOffline.remove('fz8_draft');
  toast(documentTypeLabel(record.docType) + ' bola uložená offline.', 'success');
  if (settings().backupMode === 'save') runCloudBackup(false).catch(() => {});
  updateSidebarInsights(records);
  setTimeout(() => openInvoiceActions(record), ACTIONS_WINDOW_DELAY_MS);
}

function setCustomerFields(customer) {
  const block = customer || {};
  $('customerSearch').value = block.name || '';
  for (const [field, id] of Object.entries(CUSTOMER_FIELDS)) $(id).value = block[field] || '';
  checkIdentifierFields();
}

// Puts a document into the editor form; each caller settles its own fallbacks first.
function writeDocumentForm(values) {
  $('docType').value = documentTypeOf(values);
  $('numberSeries').value = values.numberSeries || 'FA';
  for (const id of ['num', 'vs', 'issued', 'delivered', 'due', 'paidDate', 'note', 'originalInvoiceNum']) $(id).value = values[id] || '';
  showOriginalInvoiceField();
  $('method').value = values.method || PAYMENT_METHODS[0];
  $('paid').value = values.paid === true ? 'true' : 'false';
  $('paidAmount').value = values.paidAmount;
  setCustomerFields(values.customer);
  $('items').replaceChildren(...values.items.map(item => itemRow(item, editorVatPayer())));
  showEditorVatMode();
}

function showOriginalInvoiceField() { $('originalInvoiceField').hidden = $('docType').value !== 'credit'; }

// Suggestions for "Pôvodná faktúra": the saved invoices of the customer in the form (of every
// customer while none is filled in), newest first; any other number can be typed.
function fillOriginalInvoiceChoices() {
  const customerKey = customerMatchKey({ name: $('cname').value.trim(), ico: $('cico').value.trim() });
  const choices = invs().filter(record => documentTypeOf(record) === 'invoice' && record.id !== editingId && record.num
    && (!customerKey || customerMatchKey(record.customer) === customerKey));
  $('originalInvoiceChoices').innerHTML = choices.map(record => '<option value="' + esc(record.num) + '">'
    + esc(fmtDate(record.issued) + ' · ' + euroOfCents(documentCents(record))) + '</option>').join('');
}

function newInvoice() {
  editingId = null;
  editingVatMode = null;
  const num = nextNumber('FA');
  writeDocumentForm({
    docType: 'invoice',
    num,
    vs: variableSymbol(num),
    issued: today(),
    delivered: today(),
    due: addDays(today(), PAYMENT_TERM_DAYS),
    paidAmount: 0,
    items: [BLANK_ITEM],
    note: settings().tplNote,
  });
  showTab('edit', navButton('edit'));
  saveDraftSoon();
  updateSidebarInsights();
}

function editInvoice(id) {
  const record = invs().find(item => item.id === id);
  if (!record) return;
  editingId = record.id;
  editingVatMode = recordVatMode(record);
  // Records of older versions have no paid amount: a paid one counts as fully paid.
  const hasPaidAmount = record.paidAmount !== undefined && record.paidAmount !== null;
  writeDocumentForm({
    ...record,
    paidAmount: hasPaidAmount ? paidAmountOf(record) : (record.paid === true ? recordTotals(record).total : 0),
    items: record.items || [],
  });
  showTab('edit', navButton('edit'));
}

function fillInvoiceForm(source) {
  if (!source) return;
  editingId = source.id || null;
  editingVatMode = null;
  writeDocumentForm({
    ...source,
    num: source.num || nextNumber(source.numberSeries || 'FA'),
    vs: source.vs || variableSymbol(source.num),
    issued: source.issued || today(),
    delivered: source.delivered || source.issued || today(),
    due: source.due || addDays(today(), PAYMENT_TERM_DAYS),
    paidAmount: paidAmountOf(source),
    items: source.items && source.items.length ? source.items : [BLANK_ITEM],
  });
  showTab('edit', navButton('edit'));
}

// The action "Duplikovať": the saved record as a new, unpaid document of today.
function copyInvoice(id) {
  const record = invs().find(item => item.id === id);
  if (!record) return;
  newInvoice();
  fillInvoiceForm({
    ...record,
    id: null,
    num: nextNumber(record.numberSeries || 'FA'),
    vs: '',
    paid: false,
    paidAmount: 0,
    paidDate: '',
    issued: today(),
    delivered: today(),
    due: addDays(today(), PAYMENT_TERM_DAYS),
  });
  toast('Doklad bol skopírovaný ako nový koncept.', 'success');
}

function setDraftChip(text, saved) {
  const chip = $('draftState');
  chip.textContent = text;
  chip.classList.toggle('saved', saved);
}

function saveDraftSoon() {
  clearTimeout(draftTimer);
  setDraftChip('Ukladám koncept…', false);
  draftTimer = setTimeout(saveDraftNow, DRAFT_DELAY_MS);
}

function saveDraftNow() {
  try {
    if (!saveStore('fz8_draft', collect(), { queue: false })) return false;
  } catch (err) {
    return false;
  }
  setDraftChip('Koncept uložený offline', true);
  return true;
}

function sameDocumentContent(first, second) {
  return DOCUMENT_CONTENT_FIELDS.every(field => JSON.stringify(first[field] ?? null) === JSON.stringify(second[field] ?? null));
}

// A draft holds the user's work once it names a customer or describes an item.
function draftHasContent(draft) {
  if (!draft || typeof draft !== 'object') return false;
  const items = Array.isArray(draft.items) ? draft.items : [];
  return Boolean((draft.customer || {}).name || items.some(item => item && item.desc));
}

function restoreDraft() {
  const draft = parseStore('fz8_draft', null);
  if (!draftHasContent(draft) || editingId) return false;
  const customer = draft.customer || {};
  const items = Array.isArray(draft.items) ? draft.items : [];
  // A draft written while a saved document was open brings that document back with the unsaved
  // changes, so that saving replaces it rather than adding a second record with its number.
  const saved = invs().find(record => record.id === draft.id);
  if (saved && sameDocumentContent(saved, draft)) return false;
  editingId = saved ? saved.id : null;
  editingVatMode = saved ? recordVatMode(saved) : null;
  writeDocumentForm({
    ...draft,
    num: draft.num || nextNumber(draft.numberSeries || 'FA'),
    issued: draft.issued || today(),
    delivered: draft.delivered || today(),
    due: draft.due || addDays(today(), PAYMENT_TERM_DAYS),
    paidAmount: paidAmountOf(draft),
    customer,
    items: items.length ? items : [{ desc: '', qty: '', unit: '', price: '' }],
  });
  toast('Obnovil som rozpracovaný offline koncept.', 'success');
  return true;
}

function insertProduct(id, row) {
  const product = products().find(item => item.id === id);
  if (!product) return;
  const rate = product.vat ?? DEFAULT_VAT_RATE;
  if (row) {
    row.querySelector('.desc').value = product.name || '';
    row.querySelector('.price').value = product.price ?? 0;
    row.querySelector('.unit').value = product.unit || 'ks';
    const select = row.querySelector('.vat');
    if (select) select.value = String(rate);
    calculate();
    saveDraftSoon();
    return;
  }
  showTab('edit', navButton('edit'));
  addItem({ desc: product.name || '', qty: 1, unit: product.unit || 'ks', price: product.price ?? 0, vat: rate });
  toast('Položka bola vložená do dokladu.', 'success');
}

function openProductPicker(row) {
  const catalogue = products();
  if (!catalogue.length) {
    toast('Katalóg položiek je prázdny.', 'error');
    showTab('products', navButton('products'));
    return;
  }
  const lines = catalogue.map((product, i) => (i + 1) + '. ' + product.name + ' – ' + euro(product.price));
  const answer = prompt('Vyber číslo položky:\n\n' + lines.join('\n'));
  if (answer === null || !/^\s*\d+\s*$/.test(answer)) return;
  const product = catalogue[parseInt(answer, 10) - 1];
  if (product) insertProduct(product.id, row);
}

function initEditorRows() {
  $('edit').addEventListener('input', editorInput);
  $('items').addEventListener('click', editorItemClick);
}

