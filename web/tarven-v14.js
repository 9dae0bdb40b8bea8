// Layer 14: account dialog, dashboard sidebar, invoice actions, PDF export, reports, assistant drafts.
window.TarvenV13 = window.TarvenV13 || { account: null };

const SIDEBAR_SECOND_REFRESH_MS = 600;
const ACCOUNT_PARAMS_DELAY_MS = 80;

const ACCOUNT_TABS = [
  ['profile', '◉ Profil'], ['security', '⌾ Bezpečnosť'], ['data', '⇩ Údaje a GDPR'],
  ['companies', '▦ Firmy'], ['integrations', '⌁ Integrácie a API'], ['backups', '☁ Zálohovanie'],
];
// Profile field of the account, its input in the dialog and its label.
const ACCOUNT_PROFILE_FIELDS = [
  ['displayName', 'accDisplayName', 'Meno a priezvisko'], ['phone', 'accPhone', 'Telefón'],
  ['companyName', 'accCompanyName', 'Obchodné meno'], ['companyIco', 'accIco', 'IČO'],
  ['companyDic', 'accDic', 'DIČ'], ['companyIcdph', 'accIcdph', 'IČ DPH'],
  ['billingEmail', 'accBillingEmail', 'Fakturačný e-mail'], ['companyAddress', 'accCompanyAddress', 'Adresa / sídlo'],
];
// Which supplier field of the settings page each profile field fills.
const PROFILE_TO_SUPPLIER = {
  companyName: 'sname', companyAddress: 'saddress', companyIco: 'sico', companyDic: 'sdic',
  companyIcdph: 'sicdph', phone: 'sphone', billingEmail: 'semail', displayName: 'profileDisplayName',
};

function accountPaneId(name) { return 'accountPane' + name.charAt(0).toUpperCase() + name.slice(1); }

function accountField([, id, label]) {
  return '<div class="field"><label for="' + id + '">' + label + '</label><input id="' + id + '" type="text"></div>';
}

function passwordField(id, label, autocomplete) {
  return '<div class="field"><label for="' + id + '">' + label + '</label><input id="' + id + '" type="password" autocomplete="' + autocomplete + '"></div>';
}

function ensureAccountModal() {
  if ($('accountModal')) return;
  const modal = document.createElement('div');
  modal.className = 'modal no-print';
  modal.id = 'accountModal';
  modal.hidden = true;
  const navigation = ACCOUNT_TABS.map(([name, label]) =>
    '<button type="button" data-account-tab="' + name + '" onclick="showAccountTab(\'' + name + '\', this)">' + label + '</button>').join('');
  const laterPanes = ACCOUNT_TABS.slice(2).map(([name]) => '<section class="account-pane" id="' + accountPaneId(name) + '" hidden></section>').join('');
  modal.innerHTML = '<div class="modal-card account-card" role="dialog" aria-modal="true" aria-labelledby="accountHeaderName">'
    + '<header class="account-head"><span class="account-avatar" id="accountAvatar">P</span>'
    + '<div><strong id="accountHeaderName">P</strong><small id="accountHeaderEmail"></small></div>'
    + '<button class="modal-close" type="button" aria-label="Zavrieť" onclick="closeAccountModal()">×</button></header>'
    + '<div class="account-body"><nav class="account-nav">' + navigation
    + '<button type="button" class="account-logout" onclick="accountLogout()">↪ Odhlásiť sa</button></nav>'
    + '<div class="account-panes">'
    + '<section class="account-pane" id="accountPaneProfile"><h2>Profil používateľa</h2><p class="muted">Kontaktné a fakturačné údaje vlastníka účtu.</p>'
    + '<div class="form-grid">' + ACCOUNT_PROFILE_FIELDS.map(accountField).join('') + '</div>'
    + '<div class="modal-actions"><button class="btn" type="button" onclick="saveAccountProfile()">Uložiť profil</button>'
    + '<button class="btn secondary" type="button" onclick="copyAccountToSupplier()">Použiť vo fakturácii</button></div></section>'
    + '<section class="account-pane" id="accountPaneSecurity" hidden><h2>Bezpečnosť účtu</h2><p class="muted">Zmeňte heslo a skontrolujte zásady prístupu.</p>'
    + '<div class="account-box"><h3>Zmena hesla</h3>'
    + passwordField('accCurrentPassword', 'Aktuálne heslo', 'current-password')
    + passwordField('accNewPassword', 'Nové heslo', 'new-password')
    + passwordField('accConfirmPassword', 'Zopakovať nové heslo', 'new-password')
    + '<button class="btn" type="button" onclick="changeAccountPassword()">Zmeniť heslo</button></div>'
    + '<div class="account-box"><h3>Bezpečnostné odporúčania</h3><p>Používajte jedinečné heslo s minimálne 12 znakmi.</p>'
    + '<p>TARVEN nikdy nepýta heslo vo MUBO ani v e-maile.</p></div></section>'
    + laterPanes + '</div></div></div>';
  document.body.append(modal);
}

function showAccountTab(name, button) {
  const active = button || document.querySelector('[data-account-tab="' + name + '"]');
  for (const [pane] of ACCOUNT_TABS) {
    const section = $(accountPaneId(pane));
    if (section) section.hidden = pane !== name;
  }
  document.querySelectorAll('[data-account-tab]').forEach(tab => tab.classList.toggle('active', tab === active));
}

function closeAccountModal() { $('accountModal').hidden = true; }

function updateAccountModal() {
  if (!$('accountModal')) return;
  const account = window.TarvenV13.account || {};
  const profile = account.profile || {};
  const email = account.email || localStorage.getItem('fp_cloud_user') || '';
  const shownEmail = email || 'Lokálny profil';
  const name = profile.displayName || profile.companyName || shownEmail.split('@')[0] || 'P';
  $('accountAvatar').textContent = name.charAt(0).toUpperCase();
  $('accountHeaderName').textContent = name;
  $('accountHeaderEmail').textContent = shownEmail;
  for (const [field, id] of ACCOUNT_PROFILE_FIELDS) $(id).value = profile[field] || '';
  if (!profile.billingEmail) $('accBillingEmail').value = email;
}

async function openAccountModal() {
  ensureAccountModal();
  updateAccountModal();
  $('accountModal').hidden = false;
  await fetchAccount(false);
  showAccountTab('profile');
}

async function saveAccountProfile() {
  const body = Object.fromEntries(ACCOUNT_PROFILE_FIELDS.map(([field, id]) => [field, $(id).value.trim()]));
  try {
    window.TarvenV13.account = await cloudJson('api.php?action=profile', { method: 'POST', body, fallback: 'Profil sa nepodarilo uložiť.' });
    updateAccountModal();
    toast('Profil používateľa bol uložený.', 'success');
  } catch (err) {
    toast(err.message, 'error');
  }
}

function copyAccountToSupplier() {
  const profile = (window.TarvenV13.account && window.TarvenV13.account.profile) || {};
  for (const [field, id] of Object.entries(PROFILE_TO_SUPPLIER)) {
    if (profile[field]) $(id).value = profile[field];
  }
  saveSettings();
  closeAccountModal();
  toast('Údaje sa preniesli do profilu fakturácie.', 'success');
}

async function changeAccountPassword() {
  const newPassword = $('accNewPassword').value;
  if (newPassword.length < MIN_PASSWORD_LENGTH) {
    toast('Nové heslo musí mať aspoň 8 znakov.', 'error');
    return;
  }
  if (newPassword !== $('accConfirmPassword').value) {
    toast('Nové heslá sa nezhodujú.', 'error');
    return;
  }
  try {
    await cloudJson('api.php?action=change_password', {
      method: 'POST', body: { currentPassword: $('accCurrentPassword').value, newPassword }, fallback: 'Heslo sa nepodarilo zmeniť.',
    });
    for (const id of ['accCurrentPassword', 'accNewPassword', 'accConfirmPassword']) $(id).value = '';
    toast('Heslo bolo úspešne zmenené.', 'success');
  } catch (err) {
    toast(err.message, 'error');
  }
}

function accountLogout() {
  if (!confirm('Odhlásiť sa z TARVEN účtu na tomto zariadení? Offline údaje zostanú uložené v oddelenom profile.')) return;
  closeAccountModal();
  return cloudLogout();
}

// The register, login and account parameters; only the first case that applies is taken.
async function handleAccountParamsV14() {
  await pageBooted;
  const marker = localStorage.getItem('fp_cloud_user');
  const login = pageParams.get('login') === '1';
  const account = pageParams.get('account') === '1';
  if (pageParams.get('register') === '1') {
    showLanding();
    setLandingAuthMode('register');
  } else if (login && !marker) {
    focusLandingAuth('login');
  } else if ((login || account) && marker) {
    history.replaceState(null, '', location.pathname + location.hash);
    enterApp();
    if (account) openCloudAccount();
  }
}

function bootTarvenV14() {
  ensureAccountModal();
  rememberSsoReturn();
  setTimeout(handleAccountParamsV14, ACCOUNT_PARAMS_DELAY_MS);
  if (localStorage.getItem('fp_cloud_user')) fetchAccount(false);
  updateSidebarInsights();
  // The application view may still be settling; refresh once more when it is shown.
  setTimeout(() => {
    if (!$('appShell').hidden) updateSidebarInsights();
  }, SIDEBAR_SECOND_REFRESH_MS);
  fillAccountDataPaneV13();
}

// ===== personal data: the account dialog's pane "⇩ Údaje a GDPR" =====
const ACCOUNT_DELETION_WORD = 'VYMAZAŤ';

function fillAccountDataPaneV13() {
  const pane = $('accountPaneData');
  if (!pane) return;
  pane.innerHTML = '<h2>Údaje a súkromie</h2><p class="muted">Export, lokálne zálohy, súhlasy a zrušenie účtu.</p>'
    + '<div class="account-box"><h3>Stiahnuť moje údaje</h3><p>Export obsahuje profil účtu a pracovné údaje uložené v TARVEN Cloude.</p>'
    + '<button class="btn" type="button" onclick="exportAccountDataV13()">Stiahnuť GDPR export</button></div>'
    + '<div class="account-box"><h3>Právne dokumenty</h3><div class="legal-links">'
    + '<a href="privacy.html" target="_blank" rel="noopener">Ochrana údajov</a>'
    + '<a href="terms.html" target="_blank" rel="noopener">Podmienky</a>'
    + '<a href="dpa.html" target="_blank" rel="noopener">Sprostredkovateľská zmluva</a>'
    + '<button class="btn secondary small" type="button" data-open-cookie-settings>Nastavenia cookies</button></div></div>'
    + '<div class="account-box danger-zone"><h3>Zrušenie účtu</h3><p>Zrušenie je trvalé. Predtým si stiahnite export a zákonný archív faktúr.</p>'
    + '<button class="btn danger" type="button" onclick="deleteAccountV13()">Natrvalo vymazať účet</button></div>';
}

async function exportAccountDataV13() {
  try {
    const data = await cloudJson('api.php?action=export_data', { fallback: 'Export sa nepodarilo vytvoriť.' });
    downloadTextFile('tarven-osobne-udaje-' + today() + '.json', JSON.stringify(data, null, 2));
    return true;
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
}

// Only the exact word, capitals and caron included, lets the deletion go to the cloud.
async function deleteAccountV13() {
  if (prompt('Vymazanie je trvalé. Pre potvrdenie napíšte presne: ' + ACCOUNT_DELETION_WORD) !== ACCOUNT_DELETION_WORD) return false;
  try {
    await cloudJson('api.php?action=delete_account', { method: 'DELETE', body: { confirm: ACCOUNT_DELETION_WORD }, fallback: 'Účet sa nepodarilo vymazať.' });
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
  // The deleted account's local scope stays on this device.
  localStorage.removeItem('fp_cloud_user');
  forgetAccount();
  closeAccountModal();
  keepEditorDraft();
  await activateGuestStorage();
  reloadEditorData();
  setCloudStatus('Prihlásiť do cloudu', false);
  showLanding();
  toast('Účet bol vymazaný.', 'success');
  return true;
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bootTarvenV14);
else bootTarvenV14();
