// Layer 21: unified tab names and texts, suite menu.
// Final labels of the main navigation: main label (also the tooltip) and second line.
const TAB_LABELS = {
  edit: ['Fakturácia', 'Nový doklad'],
  list: ['Doklady', 'Prehľad a výsledky'],
  customers: ['Kontakty', 'Odberatelia a firmy'],
  products: ['Katalóg', 'Položky a služby'],
  efaktura: ['eFaktúra', 'XML a doručenie'],
  settings: ['Nastavenia', 'Firma, vzhľad a účet'],
};

function labelTabsV21() {
  for (const [key, [label, line]] of Object.entries(TAB_LABELS)) {
    const tab = navButton(key);
    if (!tab) continue;
    tab.querySelector('b').textContent = label;
    tab.querySelector('small').textContent = line;
    tab.title = label;
  }
  $('sideNav').setAttribute('aria-label', 'Hlavná navigácia TARVEN Dozuviv');
}

// ===== suite menu: first in the header actions =====
function ensureSuiteMenuV21() {
  const actions = document.querySelector('.app-header .header-actions');
  if (!actions || $('suiteMenu')) return;
  const menu = document.createElement('div');
  menu.id = 'suiteMenu';
  menu.className = 'suite-menu';
  menu.innerHTML = '<button class="btn secondary small" type="button" id="suiteMenuButton" aria-expanded="false" aria-controls="suiteMenuPanel" onclick="toggleSuiteMenu()">Nástroje ⌄</button>'
    + '<div class="suite-menu-panel" id="suiteMenuPanel" hidden><div class="suite-menu-title">TARVEN NÁSTROJE</div>'
    + suiteEntriesMarkup('suite-entry') + '</div>';
  actions.prepend(menu);
}

function setSuiteMenuOpen(open) {
  $('suiteMenuPanel').hidden = !open;
  $('suiteMenuButton').setAttribute('aria-expanded', String(open));
}

function toggleSuiteMenu() { setSuiteMenuOpen($('suiteMenuPanel').hidden); }

function bootTarvenV21() {
  labelTabsV21();
  ensureSuiteMenuV21();
  // A click inside the menu leaves it as it is; any other click closes it.
  document.addEventListener('click', event => {
    if ($('suiteMenu') && !$('suiteMenu').contains(event.target)) setSuiteMenuOpen(false);
  });
}

function startTarvenV21() { setTimeout(bootTarvenV21, 40); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV21);
else startTarvenV21();
