// ===== interface basics =====
const TOAST_LIFETIME_MS = 3600;
function toast(message, type) {
  const stack = $('toastStack');
  if (!stack) { alert(message); return; }
  const item = document.createElement('div');
  item.className = type ? 'toast ' + type : 'toast';
  item.textContent = message;
  stack.appendChild(item);
  setTimeout(() => item.remove(), TOAST_LIFETIME_MS);
}

const TAB_SECTIONS = ['edit', 'list', 'customers', 'products', 'efaktura', 'settings'];
function showTab(name, button) {
  for (const section of TAB_SECTIONS) $(section).hidden = section !== name;
  $('previewSec').hidden = true;
  document.querySelectorAll('.tab').forEach(tab => tab.classList.toggle('active', tab === button));
  if (name === 'list') { fillYears(); renderList(); }
  if (name === 'customers') renderCustomers();
  if (name === 'products') renderProducts();
  if (name === 'efaktura') initEfaktura();
}

function navButton(name) { return document.querySelector('.tab[data-tab="' + name + '"]'); }

// The rate choices of item rows and the catalogue.
function vatRateOptions() { return VAT_RATES.map(rate => '<option value="' + rate + '">' + rate + ' %</option>').join(''); }

