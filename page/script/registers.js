// ===== registers =====
let editingCustomerId = null;
let editingProductId = null;

const skCollator = new Intl.Collator('sk');
function byName(a, b) { return skCollator.compare(String(a.name || ''), String(b.name || '')); }

const CUSTOMER_FORM_FIELDS = { pcname: 'name', pcaddress: 'address', pcico: 'ico', pcdic: 'dic', pcvat: 'vat', pcemail: 'email', pcphone: 'phone' };

function clearCustomerForm() {
  for (const id of Object.keys(CUSTOMER_FORM_FIELDS)) $(id).value = '';
  $('pcfavorite').checked = false;
  editingCustomerId = null;
  checkIdentifierFields();
}

function saveCustomer() {
  const name = $('pcname').value.trim();
  if (!name) { alert('Zadaj názov odberateľa.'); return; }
  // Saved from the register on purpose: not "recently used" until a document carries it.
  const record = { id: editingCustomerId || newId(), favorite: $('pcfavorite').checked, lastUsed: '' };
  for (const [id, field] of Object.entries(CUSTOMER_FORM_FIELDS)) record[field] = $(id).value.trim();
  const list = customers();
  const index = list.findIndex(customer => customer.id === record.id);
  if (index >= 0) list[index] = record;
  else list.push(record);
  if (!saveStore('fz8_customers', list)) return;
  clearCustomerForm();
  renderCustomers();
}

function renderCustomers() {
  const list = customers().sort((a, b) => (b.favorite === true) - (a.favorite === true) || byName(a, b));
  const target = $('customerList');
  if (!list.length) {
    target.innerHTML = '<p class="muted register-empty">Zatiaľ nemáš uložených odberateľov.</p>';
    return;
  }
  target.innerHTML = '<table class="register-table"><thead><tr><th>Odberateľ</th><th>IČO</th><th></th></tr></thead><tbody>'
    + list.map(customer => `<tr>
      <td><b>${customer.favorite === true ? '⭐ ' : ''}${esc(customer.name)}</b><small class="register-address">${esc(customer.address)}</small></td>
      <td>${esc(customer.ico)}</td>
      <td><div class="register-actions">
        <button class="btn secondary small" type="button" data-action="edit" data-id="${esc(customer.id)}">Upraviť</button>
        <button class="btn danger small" type="button" data-action="remove" data-id="${esc(customer.id)}">Zmazať</button>
      </div></td></tr>`).join('')
    + '</tbody></table>';
}

function editCustomer(id) {
  const customer = customers().find(item => item.id === id);
  if (!customer) return;
  editingCustomerId = id;
  for (const [fieldId, field] of Object.entries(CUSTOMER_FORM_FIELDS)) $(fieldId).value = customer[field] || '';
  $('pcfavorite').checked = customer.favorite === true;
  checkIdentifierFields();
  $('pcname').focus();
}

function removeCustomer(id) {
  if (!confirm('Zmazať odberateľa?')) return;
  if (!saveStore('fz8_customers', customers().filter(customer => customer.id !== id))) return;
  renderCustomers();
}

function productFormTitle(text) { $('productFormTitle').textContent = text; }

function newProduct() {
  editingProductId = null;
  $('productName').value = '';
  $('productPrice').value = 0;
  $('productUnit').value = 'ks';
  $('productVat').value = String(defaultVatRate());
  $('productCategory').value = '';
  $('productNote').value = '';
  productFormTitle('Nová položka');
}

function saveProduct() {
  const name = $('productName').value.trim();
  if (!name) { toast('Zadaj názov položky.', 'error'); return; }
  const record = {
    id: editingProductId || newId(),
    name,
    price: Math.max(0, amountOf($('productPrice').value)),
    unit: $('productUnit').value.trim() || 'ks',
    vat: amountOf($('productVat').value),
    category: $('productCategory').value.trim(),
    note: $('productNote').value.trim(),
    updatedAt: new Date().toISOString(),
  };
  const list = products();
  const index = list.findIndex(product => product.id === record.id);
  // New products go first: the editor's numbered picker lists the newest at the top.
  if (index >= 0) list[index] = record;
  else list.unshift(record);
  if (!saveStore('fz8_products', list)) return;
  newProduct();
  renderProducts();
  toast('Položka bola uložená.', 'success');
}

function editProduct(id) {
  const product = products().find(item => item.id === id);
  if (!product) return;
  editingProductId = id;
  $('productName').value = product.name || '';
  $('productPrice').value = amountOf(product.price);
  $('productUnit').value = product.unit || '';
  $('productVat').value = String(product.vat ?? DEFAULT_VAT_RATE);
  $('productCategory').value = product.category || '';
  $('productNote').value = product.note || '';
  productFormTitle('Upraviť položku');
  $('productName').focus();
}

function removeProduct(id) {
  if (!confirm('Zmazať túto položku z katalógu?')) return;
  if (!saveStore('fz8_products', products().filter(product => product.id !== id))) return;
  renderProducts();
}

function renderProducts() {
  const query = $('productSearch').value.toLowerCase();
  const all = products();
  const matches = all
    .filter(product => (String(product.name || '') + ' ' + String(product.category || '')).toLowerCase().includes(query))
    .sort(byName);
  const target = $('productList');
  if (!all.length) {
    target.innerHTML = '<div class="register-empty"><b>Katalóg je zatiaľ prázdny</b><p class="muted">Pridaj najčastejšie služby a produkty, aby bola ďalšia faktúra ešte rýchlejšia.</p></div>';
    return;
  }
  if (!matches.length) {
    target.innerHTML = '<p class="muted register-empty">Žiadna položka nezodpovedá hľadaniu.</p>';
    return;
  }
  target.innerHTML = matches.map(product => `<div class="product-row">
    <div class="product-text"><b>${esc(product.name)}</b><small>${esc(product.category) || 'Bez kategórie'} · ${esc(product.unit) || 'ks'} · DPH ${amountOf(product.vat)} %</small></div>
    <div class="product-price">${euro(product.price)}</div>
    <div class="register-actions">
      <button class="btn success small" type="button" data-action="insert" data-id="${esc(product.id)}">Do faktúry</button>
      <button class="btn secondary small" type="button" data-action="edit" data-id="${esc(product.id)}">Upraviť</button>
      <button class="btn danger small" type="button" data-action="remove" data-id="${esc(product.id)}" aria-label="Zmazať">×</button>
    </div></div>`).join('');
}

// Row buttons carry the record id as data; one listener per list reads it back.
function delegateRowActions(list, actions) {
  list.addEventListener('click', event => {
    const button = event.target.closest('button[data-action]');
    if (button && list.contains(button)) actions[button.dataset.action](button.dataset.id);
  });
}
function initRegisterLists() {
  delegateRowActions($('customerList'), { edit: editCustomer, remove: removeCustomer });
  delegateRowActions($('productList'), { edit: editProduct, remove: removeProduct, insert: id => insertProduct(id) });
}

// Customer picker of the editor: saved customers first, the public registry below them.
const REGISTRY_MIN_QUERY = 2;
const RECENT_CUSTOMERS_SHOWN = 10;

function dropdownCaption(text) { return `<div class="section">${esc(text)}</div>`; }
function dropdownNotice(text) { return `<div class="option notice">${esc(text)}</div>`; }

function savedCustomerOption(customer, starred) {
  return `<div class="option" data-pick="saved" data-id="${esc(customer.id)}">
    <b>${starred ? '★ ' : ''}${esc(customer.name)}</b>
    <small>IČO: ${esc(customer.ico) || 'neuvedené'} · ${esc(customer.address) || 'adresa neuvedená'}</small></div>`;
}

function showDropdown(id, html) {
  const drop = $(id);
  drop.innerHTML = html;
  drop.hidden = false;
}

function customerDropdown() {
  const list = customers();
  let html = '';
  const favourites = list.filter(customer => customer.favorite === true);
  if (favourites.length) html += dropdownCaption('Obľúbení') + favourites.map(customer => savedCustomerOption(customer, true)).join('');
  const recent = list
    .filter(customer => customer.lastUsed)
    .sort((a, b) => (String(a.lastUsed) < String(b.lastUsed)) - (String(a.lastUsed) > String(b.lastUsed)))
    .slice(0, RECENT_CUSTOMERS_SHOWN);
  if (recent.length) html += dropdownCaption('Naposledy použití') + recent.map(customer => savedCustomerOption(customer, false)).join('');
  if (!$('customerSearch').value.trim() && list.length) {
    html += dropdownCaption('Všetci uložení') + list.sort(byName).map(customer => savedCustomerOption(customer, false)).join('');
  }
  showDropdown('customerDrop', html || dropdownNotice('Začni písať názov, IČO alebo mesto.'));
}

function customerSearchChanged() {
  cancelRegistrySearch('customer');
  const query = $('customerSearch').value.trim();
  const source = $('customerRegistrySource').value;
  const wanted = query.toLowerCase();
  const matches = customers().filter(customer =>
    [customer.name, customer.ico, customer.address].map(value => String(value || '')).join(' ').toLowerCase().includes(wanted));
  const saved = matches.length ? dropdownCaption('Uložení odberatelia') + matches.map(customer => savedCustomerOption(customer, false)).join('') : '';
  if (query.length < REGISTRY_MIN_QUERY) {
    showDropdown('customerDrop', saved);
    return;
  }
  showDropdown('customerDrop', saved + dropdownCaption('Verejný register') + '<div class="option notice searching">Hľadám…</div>');
  delayRegistrySearch('customer', query, source, companies => {
    registryResults = companies;
    showDropdown('customerDrop', saved + registryOptionsHtml(companies, 'customer'));
  }, () => {
    const drop = $('customerDrop');
    drop.querySelector('.searching')?.remove();
    drop.insertAdjacentHTML('beforeend', dropdownNotice('Register sa nepodarilo načítať. Skús presné IČO alebo skontroluj internet.'));
    drop.hidden = false;
  });
}

function fillCustomer(customer) {
  // A pick ends the typing: a search still waiting for its delay would reopen the list.
  cancelRegistrySearch('customer');
  setCustomerFields(customer);
  $('customerDrop').hidden = true;
  saveDraftSoon();
}

function selectSavedCustomer(id) {
  const customer = customers().find(item => item.id === id);
  if (customer) fillCustomer(customer);
}

