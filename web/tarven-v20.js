// Layer 20: header profile, suite switcher, navigation labels, restoring a server session.
const PROFILE_REFRESH_MS = 1500;

// ===== suite: the other applications that share the account =====
const SUITE_HOME = 'https://' + SSO_CLOUD_HOST + '/';
// This application first, then the others by their entry path on the cloud host.
const SUITE_PRODUCTS = [
  { type: 'dozuviv', name: 'TARVEN Dozuviv', note: 'Doklady, platby a MUBO', icon: '✎', current: true },
  { type: 'kniha', name: 'TARVEN Kniha', note: 'Jednoduché účtovníctvo', icon: '▤', path: 'kniha/' },
  { type: 'sklad', name: 'TARVEN Sklad', note: 'Zásoby, príjemky a výdajky', icon: '▦', path: 'sklad/' },
  { type: 'pokladna', name: 'TARVEN Pokladňa', note: 'Predaj a pokladničné doklady', icon: '€', path: 'pokladna/' },
  { type: 'crm', name: 'TARVEN CRM', note: 'Zákazníci a obchodné príležitosti', icon: '☺', path: 'crm/' },
];

// Signed in, the cloud carries the session over to the other application.
function openTarvenProduct(address) {
  location.assign(localStorage.getItem('fp_cloud_user') ? 'sso.php?return=' + encodeURIComponent(address) : address);
}

function openTarvenSuiteProduct(type) {
  const product = SUITE_PRODUCTS.find(item => item.type === type && !item.current);
  if (product) openTarvenProduct(SUITE_HOME + product.path);
}

// The entries of the suite menu and tiles; this application leads to its own start address.
function suiteEntriesMarkup(entryClass) {
  return SUITE_PRODUCTS.map(product => {
    const inner = '<span class="suite-icon">' + product.icon + '</span><span><b>' + product.name + '</b><small>' + product.note + '</small></span>';
    return product.current
      ? '<a class="' + entryClass + ' active" href="/" aria-current="page">' + inner + '</a>'
      : '<button class="' + entryClass + '" type="button" onclick="openTarvenSuiteProduct(\'' + product.type + '\')">' + inner + '</button>';
  }).join('') + '<a class="suite-home" href="' + SUITE_HOME + '">Celý ekosystém →</a>';
}

// The suite tiles in the tab bar, before the sidebar figures.
function ensureSuiteTilesV20() {
  const nav = $('sideNav');
  if (!nav || $('suiteTiles')) return;
  const box = document.createElement('div');
  box.id = 'suiteTiles';
  box.className = 'suite-tiles';
  box.innerHTML = '<div class="suite-caption">TARVEN NÁSTROJE</div>' + suiteEntriesMarkup('suite-tile');
  nav.insertBefore(box, $('sideInsights') || nav.querySelector('.foot'));
}

function ensureHeaderProfileV20() {
  if ($('headerProfileCard')) return;
  const newButton = $('newInvoiceButton');
  if (!newButton) return;
  const card = document.createElement('button');
  card.type = 'button';
  card.id = 'headerProfileCard';
  card.className = 'header-profile';
  card.setAttribute('onclick', 'openCloudAccount()');
  card.innerHTML = '<span class="header-profile-avatar" id="headerProfileAvatar">P</span>'
    + '<span class="header-profile-dot"></span>'
    + '<span class="header-profile-text"><small>PRIHLÁSENÝ PROFIL</small>'
    + '<strong id="headerProfileName">Lokálny profil</strong>'
    + '<span id="headerProfilePlan"></span></span><span class="header-profile-chevron">›</span>';
  newButton.before(card);
}

function refreshProfile() {
  const card = $('headerProfileCard');
  if (!card) return;
  const email = localStorage.getItem('fp_cloud_user') || '';
  const account = window.TarvenV13 && window.TarvenV13.account;
  const profile = (account && account.profile) || {};
  const stored = settings();
  const name = profile.displayName || stored.profileDisplayName || stored.sname || email.split('@')[0] || 'Lokálny profil';
  $('headerProfileName').textContent = name;
  $('headerProfileAvatar').textContent = name ? name.charAt(0).toUpperCase() : 'P';
  $('headerProfilePlan').textContent = email || 'Lokálny offline profil';
  card.classList.toggle('is-local', !email);
  card.title = email ? '' : 'Prihlásiť sa alebo spravovať lokálny profil';
}

function refreshAll() {
  refreshProfile();
  updateAccountSettingsUI();
  renderCompanySwitcherV19();
}

// Adopts a cookie session that is alive at the cloud while no one is signed in here.
async function restoreServerSession() {
  await pageBooted;
  if (localStorage.getItem('fp_cloud_user') || !navigator.onLine || location.protocol === 'file:') return false;
  let account = null;
  try {
    account = await cloudJson('api.php?action=me', { fallback: 'Účet sa nepodarilo načítať.' });
  } catch (err) {
    return false;
  }
  // Someone signed in while the check was on its way.
  if (!account || !account.email || localStorage.getItem('fp_cloud_user')) return false;
  keepEditorDraft();
  adoptAccount(account);
  await activateUserStorage(account.email);
  localStorage.setItem('fp_cloud_user', account.email);
  localStorage.removeItem('fp_guest_mode');
  reloadEditorData();
  enterApp();
  setCloudStatus(account.email, true);
  await cloudPull();
  history.replaceState(null, '', location.pathname + location.hash);
  refreshAll();
  return true;
}

function bootTarvenV20() {
  ensureHeaderProfileV20();
  ensureSuiteTilesV20();
  restoreServerSession();
  refreshAll();
  setInterval(refreshAll, PROFILE_REFRESH_MS);
  window.addEventListener('focus', refreshAll);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refreshAll();
  });
}

function startTarvenV20() { setTimeout(bootTarvenV20, 20); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV20);
else startTarvenV20();
