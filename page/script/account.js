// ===== account =====
let passwordResetToken = pageParams.get('reset') || '';
const loginRequested = pageParams.get('login') === '1';
let landingAuthMode = 'register';
// The version of the terms and the privacy notice that a registration accepts.
const LEGAL_VERSION = '2026-07-31-v1';
const MIN_PASSWORD_LENGTH = 8;
const AUTH_FOCUS_DELAY_MS = 120;
// Written without a scheme so that the shell's address rewrite leaves the public host alone.
const SSO_CLOUD_HOST = 'cloud.tarven.sk';
const SSO_RETURN_PATHS = ['/', '/index.html', '/kniha', '/sklad', '/pokladna', '/crm'];

const AUTH_MODES = {
  register: {
    tab: 'authRegisterTab', email: true, confirm: true, terms: true, forgot: false,
    title: 'Vytvorte si účet', subtitle: 'Vaše faktúry budete mať dostupné na každom zariadení.',
    submit: 'Vytvoriť účet', busy: 'Vytváram účet…', autocomplete: 'new-password',
  },
  login: {
    tab: 'authLoginTab', email: true, confirm: false, terms: false, forgot: true,
    title: 'Vitajte späť', subtitle: 'Prihláste sa a pokračujte tam, kde ste skončili.',
    submit: 'Prihlásiť sa', busy: 'Prihlasujem…', autocomplete: 'current-password',
  },
  reset: {
    tab: null, email: false, confirm: true, terms: false, forgot: false,
    title: 'Nastavte nové heslo', subtitle: 'Zadajte nové heslo s minimálne 8 znakmi.',
    submit: 'Uložiť nové heslo', busy: 'Ukladám heslo…', autocomplete: 'new-password',
  },
};

// One cloud call: the answer is read as JSON before its status; a failure carries the
// answer's error text (else the caller's fallback), the status and the answer itself.
async function cloudJson(path, { method = 'GET', body, fallback }) {
  const options = { method, credentials: 'include' };
  if (body !== undefined) {
    options.headers = { 'Content-Type': 'application/json' };
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  const answer = await response.json();
  if (!response.ok) {
    const failure = new Error((answer && answer.error) || fallback);
    failure.status = response.status;
    failure.answer = answer;
    throw failure;
  }
  return answer;
}

function showMessage(id, text, notice = false) {
  const box = $(id);
  box.textContent = text;
  box.classList.toggle('notice', notice);
  box.hidden = false;
}
function hideMessage(id) { $(id).hidden = true; }

function showLanding() {
  $('landingPage').hidden = false;
  $('appShell').hidden = true;
  $('onboarding').hidden = true;
  $('loginModal').hidden = true;
  document.body.classList.add('landing-mode');
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

function enterApp() {
  $('landingPage').hidden = true;
  $('appShell').hidden = false;
  document.body.classList.remove('landing-mode');
  if (settings().profileReady !== true) $('onboarding').hidden = false;
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

function setLandingAuthMode(mode) {
  landingAuthMode = mode === 'reset' || mode === 'login' ? mode : 'register';
  const look = AUTH_MODES[landingAuthMode];
  for (const tab of ['authLoginTab', 'authRegisterTab']) $(tab).classList.toggle('active', tab === look.tab);
  $('authEmailWrap').hidden = !look.email;
  $('authConfirmWrap').hidden = !look.confirm;
  $('authTermsWrap').hidden = !look.terms;
  $('forgotPassword').hidden = !look.forgot;
  $('authTitle').textContent = look.title;
  $('authSubtitle').textContent = look.subtitle;
  $('authSubmit').textContent = look.submit + ' →';
  $('authPassword').autocomplete = look.autocomplete;
  hideMessage('authError');
}

function focusLandingAuth(mode) {
  showLanding();
  setLandingAuthMode(mode);
  setTimeout(() => {
    $('landingAuthCard').scrollIntoView({ behavior: 'smooth', block: 'center' });
    $('authEmail').focus();
  }, AUTH_FOCUS_DELAY_MS);
}

function togglePassword(id, button) {
  const field = $(id);
  const show = field.type === 'password';
  field.type = show ? 'text' : 'password';
  button.textContent = show ? '◌' : '◉';
  button.setAttribute('aria-label', show ? 'Skryť heslo' : 'Zobraziť heslo');
}

// Forgets who was signed in: the account record and the integration settings held in memory.
function forgetAccount() {
  TarvenV13.account = null;
  TarvenV13.integrations = null;
}

// Makes an account record current; its company decides the user's scope from now on.
function adoptAccount(account) {
  TarvenV13.account = account;
  if (account.activeCompanyId) localStorage.setItem('tv_active_company', account.activeCompanyId);
}

// Before the scope changes: the editor's unsaved typing lands in the scope it belongs to.
function keepEditorDraft() {
  clearTimeout(draftTimer);
  if (!$('appShell').hidden) saveDraftNow();
}

// The editor shows the data of the scope just opened, with its unfinished document.
function reloadEditorData() {
  loadSettings();
  newInvoice();
  restoreDraft();
}

async function authenticateCloud(email, password, register, errorId) {
  hideMessage(errorId);
  if (!email || String(password || '').length < MIN_PASSWORD_LENGTH) {
    showMessage(errorId, 'Zadajte platný e-mail a heslo s aspoň 8 znakmi.');
    return false;
  }
  try {
    const account = await cloudJson('api.php?action=' + (register ? 'register' : 'login'), {
      method: 'POST',
      body: { email, password, termsAccepted: register, legalVersion: register ? LEGAL_VERSION : '' },
      fallback: 'Prihlásenie zlyhalo',
    });
    // The company comes first, so that a registration carries the guest's data into the scope
    // the account really opens.
    keepEditorDraft();
    adoptAccount(account);
    await activateUserStorage(account.email, register);
    localStorage.setItem('fp_cloud_user', account.email);
    localStorage.removeItem('fp_guest_mode');
    if (continueSsoIfNeeded()) return true;
    reloadEditorData();
    $('loginModal').hidden = true;
    setCloudStatus(account.email, true);
    enterApp();
    await cloudPull();
    updateSidebarInsights();
    return true;
  } catch (err) {
    showMessage(errorId, err.message);
    return false;
  }
}

function cloudLogin(register) {
  return authenticateCloud($('loginEmail').value.trim(), $('loginPassword').value, register, 'loginError');
}

async function resetPassword(password) {
  try {
    await cloudJson('api.php?action=reset_password', {
      method: 'POST', body: { token: passwordResetToken, password }, fallback: 'Heslo sa nepodarilo zmeniť.',
    });
    passwordResetToken = '';
    history.replaceState(null, '', location.pathname);
    setLandingAuthMode('login');
    showMessage('authError', 'Heslo bolo zmenené. Teraz sa môžete prihlásiť.', true);
  } catch (err) {
    showMessage('authError', err.message);
  }
}

async function landingAuthSubmit() {
  const mode = landingAuthMode;
  const email = $('authEmail').value.trim();
  const password = $('authPassword').value;
  hideMessage('authError');
  if (mode !== 'login' && password !== $('authConfirm').value) {
    showMessage('authError', 'Zadané heslá sa nezhodujú.');
    return;
  }
  if (mode === 'register' && !$('authTerms').checked) {
    showMessage('authError', 'Pred vytvorením účtu potvrďte súhlas s podmienkami.');
    return;
  }
  const button = $('authSubmit');
  const label = button.textContent;
  button.disabled = true;
  button.textContent = AUTH_MODES[mode].busy;
  if (mode === 'reset') {
    await resetPassword(password);
    button.textContent = AUTH_MODES[landingAuthMode === 'login' ? 'login' : 'reset'].submit + ' →';
  } else {
    await authenticateCloud(email, password, mode === 'register', 'authError');
    button.textContent = label;
  }
  button.disabled = false;
}

async function showPasswordHelp() {
  const email = $('authEmail').value.trim();
  if (!email) {
    showMessage('authError', 'Najprv zadajte e-mailovú adresu svojho účtu.');
    $('authEmail').focus();
    return;
  }
  const link = $('forgotPassword');
  link.disabled = true;
  try {
    const answer = await cloudJson('api.php?action=request_reset', {
      method: 'POST', body: { email }, fallback: 'Požiadavku sa nepodarilo odoslať.',
    });
    showMessage('authError', answer.message || 'Ak účet existuje, poslali sme naň odkaz na obnovu hesla.', true);
  } catch (err) {
    showMessage('authError', err.message);
  }
  link.disabled = false;
}

async function enterGuestApp() {
  keepEditorDraft();
  // A push of the user who leaves ends in that user's scope.
  await cloudPushSettled();
  await activateGuestStorage();
  localStorage.setItem('fp_guest_mode', '1');
  localStorage.removeItem('fp_cloud_user');
  forgetAccount();
  reloadEditorData();
  enterApp();
  setCloudStatus(navigator.onLine ? 'Lokálny režim' : 'Offline', false);
}

async function cloudLogout() {
  try {
    await fetch('api.php?action=logout', { method: 'POST', credentials: 'include' });
  } catch (err) { /* the local sign-out happens anyway */ }
  localStorage.removeItem('fp_cloud_user');
  localStorage.removeItem('fp_guest_mode');
  forgetAccount();
  keepEditorDraft();
  await cloudPushSettled();
  await activateGuestStorage();
  reloadEditorData();
  setCloudStatus(navigator.onLine ? 'Prihlásiť do cloudu' : 'Offline', false);
  showLanding();
}

// The session check that refreshes the account record; the marker stays. When the cloud names
// another active company, the storage scope moves with it at once (a company switch).
async function fetchAccount(showErrors) {
  const marker = localStorage.getItem('fp_cloud_user');
  if (!marker) {
    forgetAccount();
    updateAccountModal();
    return null;
  }
  const companySwitches = companySwitchMarkV19();
  try {
    const account = await cloudJson('api.php?action=me', { fallback: 'Účet sa nepodarilo načítať.' });
    // An answer for a sign-in that has ended meanwhile belongs to nobody here.
    if (localStorage.getItem('fp_cloud_user') !== marker) return null;
    TarvenV13.account = account;
    updateAccountModal();
    await followActiveCompanyV19(account, companySwitches);
    return account;
  } catch (err) {
    if (showErrors) toast(err.message, 'error');
    return null;
  }
}

async function openCloudAccount() {
  if (!localStorage.getItem('fp_cloud_user')) $('loginModal').hidden = false;
  else await openAccountModal();
}

function setCloudStatus(text, online) {
  const button = $('cloudButton');
  button.textContent = (online ? '☁ ' : '◌ ') + text;
  button.classList.toggle('success', online);
  button.classList.toggle('secondary', !online);
  updateAccountSettingsUI();
}

function updateAccountSettingsUI() {
  const email = localStorage.getItem('fp_cloud_user') || '';
  const record = settings();
  const name = record.profileDisplayName || record.sname || email.split('@')[0] || 'Lokálny profil';
  $('accountStripName').textContent = name;
  $('accountStripEmail').textContent = email || 'Údaje zostávajú iba v tomto zariadení';
  $('accountStripAvatar').textContent = name ? name.charAt(0).toUpperCase() : 'P';
  const pill = $('accountStripState');
  pill.textContent = email ? 'Cloud pripojený' : 'Lokálny režim';
  pill.className = email ? 'connection-pill' : 'connection-pill local';
  // The cloud tile of the backups card, when that card is on the page.
  if ($('cloudAccountDescription')) {
    $('cloudAccountDescription').textContent = email ? 'Synchronizácia účtu ' + email : 'Prihláste sa pre synchronizáciu zariadení';
  }
  if ($('cloudAccountState')) $('cloudAccountState').textContent = email ? 'Pripojené' : 'Nepripojené';
}

// A return address from another application of the suite, kept for the next sign-in.
function acceptedSsoReturn(value) {
  let url = null;
  try { url = new URL(value); } catch (err) { return false; }
  if (url.protocol !== 'https:' || url.port || url.hostname.replace(/^www\./, '') !== SSO_CLOUD_HOST) return false;
  return SSO_RETURN_PATHS.includes(url.pathname.replace(/\/+$/, '') || '/');
}

function rememberSsoReturn() {
  const value = pageParams.get('sso_return');
  if (value && acceptedSsoReturn(value)) localStorage.setItem('tv_sso_return', value);
}

function continueSsoIfNeeded() {
  const target = localStorage.getItem('tv_sso_return');
  if (!target) return false;
  localStorage.removeItem('tv_sso_return');
  location.assign('sso.php?return=' + encodeURIComponent(target));
  return true;
}
