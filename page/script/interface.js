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

// With the navigation stacked above the sections (narrow screens), a tapped tab scrolls its section
// up to just below the sticky header.
function revealTabSection(event) {
  const tab = event.target.closest('.tab[data-tab]');
  if (!tab) return;
  const top = $(tab.dataset.tab).getBoundingClientRect().top;
  if (top < $('sideNav').getBoundingClientRect().bottom) return;
  const header = document.querySelector('#appShell .app-header');
  window.scrollBy(0, top - (header ? header.getBoundingClientRect().bottom : 0) - 12);
}

function initTabReveal() { $('sideNav').addEventListener('click', revealTabSection); }

function navButton(name) { return document.querySelector('.tab[data-tab="' + name + '"]'); }

// The rate choices of item rows and the catalogue.
function vatRateOptions() { return VAT_RATES.map(rate => '<option value="' + rate + '">' + rate + ' %</option>').join(''); }

