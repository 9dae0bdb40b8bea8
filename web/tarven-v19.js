// Layer 19: several companies in one account, integrations, cloud backups.
const ACCOUNT_POLL_MS = 250;
const ACCOUNT_POLL_LIMIT_MS = 8000;
const ACCOUNT_AREAS_DELAY_MS = 30;
const COMPANY_SWITCHER_DEFAULT = 'Moja firma';

function adoptAccountV19(account) {
  if (account.activeCompanyId && !localStorage.getItem('tv_active_company')) {
    if (signedInUser()) followActiveCompanyV19(account, companySwitchMarkV19());
    else localStorage.setItem('tv_active_company', account.activeCompanyId);
  }
  renderCompanyUi();
  loadIntegrations();
}

// ===== companies: the account dialog's pane "▦ Firmy", the header switcher, the switch =====
// Company field, input id, label, input type.
const COMPANY_FIELDS_V19 = [
  ['name', 'companyNameV19', 'Obchodné meno', 'text'], ['ico', 'companyIcoV19', 'IČO', 'text'],
  ['dic', 'companyDicV19', 'DIČ', 'text'], ['icdph', 'companyIcdphV19', 'IČ DPH', 'text'],
  ['phone', 'companyPhoneV19', 'Telefón', 'tel'], ['address', 'companyAddressV19', 'Sídlo / adresa', 'textarea'],
  ['email', 'companyEmailV19', 'Fakturačný e-mail', 'email'],
];
// The company being edited: its id, empty for a new one.
let editingCompanyV19 = '';
// Switches run one after another, so that no two of them move the scope at once.
let companySwitchChainV19 = Promise.resolve();
// Switches started so far, and whether one runs: an account answer asked for before or during a
// switch may name the company that was active then.
let companySwitchesV19 = 0;
let companySwitchRunningV19 = false;

function accountCompaniesV19() {
  const account = window.TarvenV13 && window.TarvenV13.account;
  return ((account && account.companies) || []).filter(company => !company.archived);
}

function companyFieldMarkupV19([, id, label, type]) {
  const input = type === 'textarea' ? '<textarea id="' + id + '" rows="3"></textarea>' : '<input id="' + id + '" type="' + type + '">';
  return '<div class="field' + (type === 'textarea' ? ' wide' : '') + '"><label for="' + id + '">' + label + '</label>' + input + '</div>';
}

function companiesPaneMarkupV19() {
  return '<h2>Firmy v jednom účte</h2>'
    + '<p class="muted">Každá firma má vlastné faktúry, číslovanie, integrácie a zálohy.</p>'
    + '<div class="modal-actions"><button class="btn" type="button" onclick="newCompanyV19()">＋ Pridať firmu</button></div>'
    + '<div class="company-cards" id="companyCards"></div>'
    + '<div class="account-box company-editor" id="companyEditor" hidden><h3 id="companyEditorTitle">Nová firma</h3>'
    + '<div class="form-grid">' + COMPANY_FIELDS_V19.map(companyFieldMarkupV19).join('') + '</div>'
    + '<div class="modal-actions"><button class="btn" type="button" onclick="saveCompanyV19()">Uložiť firmu</button>'
    + '<button class="btn secondary" type="button" onclick="cancelCompanyV19()">Zrušiť</button></div></div>';
}

function companyCardMarkupV19(company, active, archivable) {
  const name = company.name || 'Firma';
  const buttons = (active ? '' : '<button class="btn small" type="button" onclick="switchCompanyV19(companyOfButtonV19(this), false)">Prepnúť</button>')
    + '<button class="btn secondary small" type="button" onclick="editCompanyV19(companyOfButtonV19(this))">Upraviť</button>'
    + (archivable ? '<button class="btn danger small" type="button" onclick="archiveCompanyV19(companyOfButtonV19(this))">Archivovať</button>' : '');
  return '<article class="company-card' + (active ? ' active' : '') + '" data-company="' + esc(company.id) + '">'
    + '<span class="company-avatar">' + esc((company.name || 'F').charAt(0).toUpperCase()) + '</span>'
    + '<div class="company-text"><strong>' + esc(name) + '</strong>'
    + '<small>' + (company.ico ? 'IČO ' + esc(company.ico) : 'Bez IČO') + ' · ' + (esc(company.address) || 'Adresa nie je vyplnená') + '</small>'
    + '<span class="company-state">' + (active ? 'Aktívna firma' : 'Oddelené pracovné údaje') + '</span></div>'
    + '<div class="company-actions">' + buttons + '</div></article>';
}

// Ids reach the buttons through a data attribute, never through script text.
function companyOfButtonV19(button) { return button.closest('[data-company]').dataset.company; }

function renderCompanySwitcherV19() {
  const name = $('companySwitcherName');
  const company = activeCompanyRecordV19();
  if (name) name.textContent = (company && company.name) || COMPANY_SWITCHER_DEFAULT;
}

// The company list, the header switcher and the company badges of the panes.
function renderCompanyUi() {
  const cards = $('companyCards');
  if (cards) {
    const companies = accountCompaniesV19();
    const active = activeCompanyRecordV19();
    cards.innerHTML = companies.length
      ? companies.map(company => companyCardMarkupV19(company, company === active, companies.length > 1)).join('')
      : '<p class="muted">Zatiaľ nemáte pridanú firmu.</p>';
  }
  renderCompanySwitcherV19();
  const company = activeCompanyRecordV19();
  if ($('integrationCompanyBadge')) $('integrationCompanyBadge').textContent = (company && company.name) || 'Firma';
  showBackupCompanyV19();
}

function openCompanyEditorV19(title, company) {
  editingCompanyV19 = company.id || '';
  $('companyEditorTitle').textContent = title;
  for (const [field, id] of COMPANY_FIELDS_V19) $(id).value = company[field] || '';
  $('companyEditor').hidden = false;
  $('companyNameV19').focus();
}

function newCompanyV19() { openCompanyEditorV19('Nová firma', {}); }

function editCompanyV19(id) {
  const company = accountCompaniesV19().find(item => item.id === id);
  if (company) openCompanyEditorV19('Upraviť firmu', company);
}

function cancelCompanyV19() {
  $('companyEditor').hidden = true;
  editingCompanyV19 = '';
}

async function saveCompanyV19() {
  const company = { id: editingCompanyV19 };
  for (const [field, id] of COMPANY_FIELDS_V19) company[field] = $(id).value.trim();
  if (!company.name) {
    toast('Zadajte obchodné meno firmy.', 'error');
    return false;
  }
  try {
    window.TarvenV13.account = await apiJson('api.php?action=company_save', 'POST', { company });
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
  cancelCompanyV19();
  renderCompanyUi();
  // A new company the cloud makes active opens its own scope, after the previous one was pushed.
  const activeId = window.TarvenV13.account.activeCompanyId;
  if (activeId && activeId !== activeCompanyId()) await switchCompanyV19(activeId, true);
  toast('Firma bola uložená.', 'success');
  return true;
}

async function archiveCompanyV19(id) {
  if (!confirm('Archivovať firmu? Jej údaje zostanú v cloude a môžete ich neskôr obnoviť cez podporu.')) return false;
  try {
    window.TarvenV13.account = await apiJson('api.php?action=company_archive', 'POST', { companyId: id });
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
  const activeId = window.TarvenV13.account.activeCompanyId;
  if (activeId && activeId !== activeCompanyId()) await switchCompanyV19(activeId, true);
  renderCompanyUi();
  toast('Firma bola archivovaná.', 'success');
  return true;
}

function queueCompanySwitchV19(step) {
  const run = companySwitchChainV19.then(step);
  companySwitchChainV19 = run.catch(() => {});
  return run;
}

// Makes a company the active one; skipServer: the cloud already knows. Resolves to true once
// the new company's data is on screen.
function switchCompanyV19(id, skipServer) {
  return queueCompanySwitchV19(() => switchCompanyNowV19(id, skipServer));
}

// Taken when an account answer is asked for; null while a switch runs.
function companySwitchMarkV19() { return companySwitchRunningV19 ? null : companySwitchesV19; }

// The scope follows the company the cloud names as active, as soon as it names another one; an
// answer asked for before the last switch (mark) is out of date and changes nothing.
function followActiveCompanyV19(account, mark) {
  const id = account && account.activeCompanyId;
  if (!id || !signedInUser()) return Promise.resolve(false);
  return queueCompanySwitchV19(() => {
    if (mark !== companySwitchesV19) return false;
    if (id !== activeCompanyId() || currentStorageScope() !== userStorageScope(signedInUser())) return switchCompanyNowV19(id, true);
    localStorage.setItem('tv_active_company', id);
    return false;
  });
}

async function switchCompanyNowV19(id, skipServer) {
  await pageBooted;
  if (id === activeCompanyId() && !skipServer) return false;
  if (!signedInUser()) return false;
  companySwitchesV19 += 1;
  companySwitchRunningV19 = true;
  try {
    return await moveToCompanyV19(id, skipServer);
  } finally {
    companySwitchRunningV19 = false;
  }
}

async function moveToCompanyV19(id, skipServer) {
  const marker = signedInUser();
  const signedInStill = () => signedInUser() === marker;
  // The company being left sends its changes under its own id; a failed push stays queued there.
  keepEditorDraft();
  await cloudPush();
  await cloudPushSettled();
  if (!signedInStill()) return false;
  if (!skipServer) {
    try {
      window.TarvenV13.account = await apiJson('api.php?action=company_set_active', 'POST', { companyId: id });
    } catch (err) {
      toast(err.message, 'error');
      return false;
    }
    if (!signedInStill()) return false;
  }
  // Typing and a push that started while the cloud answered still belong to the company being left.
  keepEditorDraft();
  await cloudPushSettled();
  if (!signedInStill()) return false;
  localStorage.setItem('tv_active_company', id);
  const account = window.TarvenV13.account;
  forgetIntegrationsV19();
  await activateUserStorage((account && account.email) || marker);
  clearOpenRecordsV19();
  reloadEditorData();
  renderCompanyUi();
  loadIntegrations();
  await cloudPull();
  if (!signedInStill()) return false;
  renderCompanyUi();
  updateAccountModal();
  updateSidebarInsights();
  toast('Aktívna firma bola prepnutá.', 'success');
  return true;
}

// Forms and windows that may still hold a record of the company just left.
function clearOpenRecordsV19() {
  clearCustomerForm();
  newProduct();
  closeInvoiceActions();
}

function companySwitcherMarkupV19() {
  return '<small>AKTÍVNA FIRMA</small><strong id="companySwitcherName">' + COMPANY_SWITCHER_DEFAULT + '</strong>'
    + '<span>Prepnúť alebo pridať firmu</span>';
}

function buildCompanyAreasV19() {
  const pane = $('accountPaneCompanies');
  if (pane && !$('companyCards')) pane.innerHTML = companiesPaneMarkupV19();
  const title = document.querySelector('.app-header .app-title');
  if (title && !$('companySwitcherV19')) {
    const switcher = document.createElement('button');
    switcher.type = 'button';
    switcher.id = 'companySwitcherV19';
    switcher.className = 'company-switcher';
    switcher.setAttribute('onclick', 'openCompaniesV19()');
    switcher.innerHTML = companySwitcherMarkupV19();
    title.after(switcher);
  }
  renderCompanyUi();
}

// The header switcher: the account dialog on its companies, or the login dialog.
async function openCompaniesV19() {
  await openCloudAccount();
  if (signedInUser()) showAccountTab('companies');
}

// ===== integrations: the account dialog's pane "⌁ Integrácie a API" =====
// Each card: its section, title, description and fields (input id, label, stored field, kind).
const INTEGRATIONS_V19 = [
  { type: 'paybysquare', title: 'PAY by square', note: 'Platobný QR kód na faktúre', fields: [
    { id: 'ixPayKey', label: 'API kľúč', field: 'apiKey', secret: true },
    { id: 'ixPayName', label: 'Názov príjemcu', field: 'merchantName' },
  ] },
  { type: 'eshop', title: 'E-shop', note: 'Objednávky, zákazníci a faktúry', fields: [
    { id: 'ixShopPlatform', label: 'Platforma', field: 'platform', initial: 'woocommerce',
      options: [['woocommerce', 'WooCommerce'], ['shopify', 'Shopify'], ['shoptet', 'Shoptet'], ['custom', 'Vlastné API']] },
    { id: 'ixShopUrl', label: 'API adresa', field: 'baseUrl', type: 'url', placeholder: 'https://obchod.example.sk/wp-json/wc/v3' },
    { id: 'ixShopKey', label: 'API kľúč / token', field: 'apiKey', secret: true },
    { id: 'ixShopSecret', label: 'API secret', field: 'apiSecret', secret: true },
  ] },
  { type: 'epostman', title: 'Digitálny poštár', note: 'Odoslanie a prijatie eFaktúr', fields: [
    { id: 'ixPostUrl', label: 'API adresa', field: 'apiUrl', type: 'url' },
    { id: 'ixPostToken', label: 'Token', field: 'token', secret: true },
    { id: 'ixPostSender', label: 'ID odosielateľa', field: 'senderId' },
    { id: 'ixPostMode', label: 'Režim', field: 'mode', initial: 'test', options: [['test', 'Testovací'], ['production', 'Produkčný']] },
  ] },
  { type: 'mubo', title: 'MUBO / AI', note: 'Vlastný AI kľúč firmy', fields: [
    { id: 'ixMuboKey', label: 'API kľúč', field: 'apiKey', secret: true },
    { id: 'ixMuboModel', label: 'Model', field: 'model', placeholder: 'Nastaví sa podľa API' },
  ] },
  { type: 'smtp', title: 'E-mail / SMTP', note: 'Odosielanie PDF, upomienok a potvrdení', fields: [
    { id: 'ixSmtpHost', label: 'SMTP server', field: 'host' },
    { id: 'ixSmtpPort', label: 'Port', field: 'port', type: 'number', initial: '587' },
    { id: 'ixSmtpUser', label: 'Používateľ', field: 'username' },
    { id: 'ixSmtpPass', label: 'Heslo', field: 'password', secret: true },
    { id: 'ixSmtpFrom', label: 'Odosielateľ', field: 'fromEmail', type: 'email' },
  ] },
  { type: 'bank', title: 'Banka', note: 'Budúce automatické párovanie platieb', fields: [
    { id: 'ixBankUrl', label: 'API adresa banky', field: 'apiUrl', type: 'url' },
    { id: 'ixBankToken', label: 'Token', field: 'token', secret: true },
  ] },
  { type: 'webhooks', title: 'Webhooky a vlastné API', note: 'Prepojenie na CRM, ERP alebo automatizácie', fields: [
    { id: 'ixWebhookUrl', label: 'Webhook URL', field: 'url', type: 'url' },
    { id: 'ixWebhookSecret', label: 'Webhook secret', field: 'secret', secret: true },
  ] },
];
// The scope whose integration settings fill the forms ('' while none do), and the latest load.
let integrationsScopeV19 = '';
let integrationLoadV19 = 0;

function integrationFieldMarkupV19(input) {
  let control = '';
  if (input.options) {
    control = '<select id="' + input.id + '">' + input.options.map(([value, label]) => '<option value="' + value + '">' + label + '</option>').join('') + '</select>';
  } else {
    const type = input.secret ? 'password' : input.type || 'text';
    const placeholder = input.secret ? SECRET_MASK : input.placeholder || '';
    control = '<input id="' + input.id + '" type="' + type + '" autocomplete="off"' + (placeholder ? ' placeholder="' + esc(placeholder) + '"' : '') + '>';
  }
  return '<div class="field"><label for="' + input.id + '">' + input.label + '</label>' + control + '</div>';
}

function integrationCardMarkupV19(card) {
  return '<article class="integration-card" data-integration="' + card.type + '">'
    + '<header><span class="integration-icon">' + card.title.slice(0, 2).toUpperCase() + '</span>'
    + '<div><strong>' + card.title + '</strong><small>' + card.note + '</small></div>'
    + '<span class="integration-state" id="ixState-' + card.type + '">Nepripojené</span></header>'
    + card.fields.map(integrationFieldMarkupV19).join('')
    + '<button class="btn secondary small" type="button" onclick="testIntegrationV19(\'' + card.type + '\')">Otestovať</button></article>';
}

function integrationsPaneMarkupV19() {
  return '<h2>Integrácie a API</h2>'
    + '<p class="muted">Kľúče sú šifrované na serveri a viazané na aktívnu firmu. V poli sa po uložení zobrazí iba maska.</p>'
    + '<span class="company-badge" id="integrationCompanyBadge">Firma</span>'
    + '<p class="muted" id="integrationLoadState" role="status"></p>'
    + '<div id="integrationForms"><div class="integration-cards">' + INTEGRATIONS_V19.map(integrationCardMarkupV19).join('') + '</div>'
    + '<div class="modal-actions"><button class="btn" type="button" onclick="saveIntegrationsV19()">Uložiť všetky integrácie</button></div></div>';
}

function buildIntegrationsPaneV19() {
  const pane = $('accountPaneIntegrations');
  if (!pane || $('integrationForms')) return;
  pane.innerHTML = integrationsPaneMarkupV19();
  putForm({});
  showIntegrationFormsV19('Načítavam integrácie aktívnej firmy…');
}

const hasValueV19 = value => String(value ?? '').trim() !== '';

// Fills the cards with the settings as the cloud returned them (secrets masked).
function putForm(stored) {
  if (!$('integrationForms')) return;
  for (const card of INTEGRATIONS_V19) {
    const section = stored[card.type] || {};
    for (const input of card.fields) {
      const value = hasValueV19(section[input.field]) ? String(section[input.field]) : input.initial || '';
      $(input.id).value = value;
      if (input.options && $(input.id).value !== value) $(input.id).value = input.initial;
    }
    const configured = Object.values(section).some(hasValueV19);
    const state = $('ixState-' + card.type);
    state.textContent = configured ? 'Nastavené' : 'Nepripojené';
    state.classList.toggle('ok', configured);
  }
}

function integrationFormSettingsV19() {
  const collected = {};
  for (const card of INTEGRATIONS_V19) {
    collected[card.type] = Object.fromEntries(card.fields.map(input =>
      [input.field, input.secret ? secretValue($(input.id)) : $(input.id).value.trim()]));
  }
  return collected;
}

// The forms may be used only while they hold the settings of the company whose data is open;
// until then the integration and backup panes take no input.
function integrationFormsCurrentV19() {
  return Boolean(window.TarvenV13 && window.TarvenV13.integrations) && integrationsScopeV19 === currentStorageScope();
}

function showIntegrationFormsV19(waiting) {
  const ready = integrationFormsCurrentV19();
  for (const id of ['integrationForms', 'accountPaneBackups']) {
    if ($(id)) $(id).inert = !ready;
  }
  if ($('integrationLoadState')) $('integrationLoadState').textContent = ready ? '' : waiting;
}

// Empties the forms when another company's data opens, so nothing of the previous one is shown or saved.
function forgetIntegrationsV19() {
  window.TarvenV13.integrations = null;
  integrationsScopeV19 = '';
  integrationLoadV19 += 1;
  putForm({});
  if ($('connectedBackupStatus')) loadBackupForm(null);
  showIntegrationFormsV19('Načítavam integrácie aktívnej firmy…');
}

function adoptIntegrationsV19(stored, scope) {
  window.TarvenV13.integrations = stored;
  integrationsScopeV19 = scope;
  putForm(stored);
  if ($('connectedBackupStatus')) loadBackupForm(stored.backup);
  showIntegrationFormsV19('');
}

// The integration settings of the company whose data is open; an answer that arrives after a
// switch, a sign-out or a newer load is dropped.
async function loadIntegrations() {
  const scope = currentStorageScope();
  const companyId = companyOfScope(scope);
  if (!signedInUser() || !companyId) return;
  const load = ++integrationLoadV19;
  try {
    const answer = await apiJson('integration-api.php?action=get&companyId=' + encodeURIComponent(companyId));
    if (load !== integrationLoadV19 || currentStorageScope() !== scope) return;
    adoptIntegrationsV19(answer.settings || {}, scope);
  } catch (err) {
    console.warn('TARVEN integrations:', err.message);
    if (load === integrationLoadV19 && !integrationFormsCurrentV19()) showIntegrationFormsV19('Integrácie aktívnej firmy sa nepodarilo načítať. Otvorte účet znova.');
  }
}

// Copies the payee name, the PAY by square key and the e-invoice connection into the settings record.
function copyIntegrationsToSettingsV19() {
  const record = settings();
  const before = JSON.stringify(record);
  const payKey = $('ixPayKey').value;
  if (payKey && payKey !== SECRET_MASK) record.apiKey = payKey;
  const payee = $('ixPayName').value.trim();
  if (payee) record.sname = payee;
  const postmanUrl = $('ixPostUrl').value.trim();
  if (postmanUrl) {
    record.efPostmanUrl = postmanUrl;
    record.efSenderId = $('ixPostSender').value.trim();
    record.efPostmanMode = $('ixPostMode').value;
  }
  if (JSON.stringify(record) === before) return;
  saveStore('fz8_settings', record);
  loadSettings();
}

async function saveIntegrationsV19() {
  if (!integrationFormsCurrentV19()) {
    toast('Integrácie aktívnej firmy sa ešte načítavajú.', 'error');
    return false;
  }
  const scope = currentStorageScope();
  try {
    const answer = await apiJson('integration-api.php?action=save', 'POST', { companyId: companyOfScope(scope), settings: integrationFormSettingsV19() });
    // Saved for the company it was typed for; another company's forms and settings stay untouched.
    if (currentStorageScope() === scope) {
      integrationLoadV19 += 1;
      adoptIntegrationsV19(answer.settings || {}, scope);
      copyIntegrationsToSettingsV19();
    }
    toast('Integrácie boli bezpečne uložené.', 'success');
    return true;
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
}

async function testIntegrationV19(type) {
  const scope = currentStorageScope();
  try {
    const answer = await apiJson('integration-api.php?action=test', 'POST', { companyId: companyOfScope(scope), type });
    toast(answer.message || 'Pripojenie funguje.', 'success');
    if (currentStorageScope() === scope) {
      const state = $('ixState-' + type);
      state.textContent = 'Pripojené';
      state.classList.add('ok');
    }
    return true;
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
}

// The account dialog refreshes the company list and the integrations each time it opens.
function wrapOpenCloudAccountV19() {
  const openAccount = openCloudAccount;
  openCloudAccount = async function openCloudAccountV19() {
    await openAccount();
    if ($('accountModal') && !$('accountModal').hidden) {
      setTimeout(() => {
        renderCompanyUi();
        loadIntegrations();
      }, ACCOUNT_AREAS_DELAY_MS);
    }
  };
}

// ===== connected backup: the account dialog's pane "☁ Zálohovanie" =====
const SECRET_MASK = '••••••••';
const KEEP_SECRET = '__KEEP__';
// The fields of each destination, by input id.
const BACKUP_PROVIDERS_V19 = [
  { value: 'download', title: 'Lokálne stiahnutie', note: 'Bez externého účtu', fields: [] },
  { value: 'googledrive', title: 'Google Drive', note: 'Vyžaduje prístupový token', fields: ['ixBackupToken', 'ixBackupFolder'] },
  { value: 'onedrive', title: 'OneDrive', note: 'Microsoft Graph token', fields: ['ixBackupToken'] },
  { value: 'dropbox', title: 'Dropbox', note: 'Dropbox access token', fields: ['ixBackupToken'] },
  { value: 'webdav', title: 'WebDAV / NAS', note: 'Nextcloud, ownCloud alebo NAS', fields: ['ixBackupUrl', 'ixBackupUser', 'ixBackupPass'] },
  { value: 'custom', title: 'S3 / vlastný cloud', note: 'Predpodpísaná HTTPS URL', fields: ['ixBackupPresigned'] },
];
// Input id, label, input type, stored field, example; secrets are the password inputs.
const BACKUP_FIELDS_V19 = [
  ['ixBackupToken', 'Prístupový token', 'password', 'accessToken', SECRET_MASK],
  ['ixBackupFolder', 'ID priečinka Google Drive (voliteľné)', 'text', 'folderId', ''],
  ['ixBackupUrl', 'WebDAV adresa priečinka', 'url', 'url', 'https://nas.example.sk/remote.php/dav/files/user/TARVEN'],
  ['ixBackupUser', 'Používateľ', 'text', 'username', ''],
  ['ixBackupPass', 'Heslo', 'password', 'password', SECRET_MASK],
  ['ixBackupPresigned', 'Predpodpísaná PUT URL', 'password', 'presignedUrl', 'https://bucket.s3.example.com/TARVEN/{filename}'],
];
const BACKUP_SCHEDULES_V19 = [['off', 'Vypnuté'], ['daily', 'Denne'], ['weekly', 'Týždenne'], ['save', 'Po uložení faktúry']];

// Cloud calls of this layer: an answer that is not JSON counts as an empty object.
async function apiJson(path, method = 'GET', body) {
  const options = { method, credentials: 'include', headers: { 'Content-Type': 'application/json' } };
  if (body !== undefined) options.body = JSON.stringify(body);
  const response = await fetch(path, options);
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error((answer && answer.error) || 'Požiadavka zlyhala.');
  return answer || {};
}

// The typed secret, or the request to keep the stored one when nothing new was typed.
function secretValue(input) {
  const value = input.value;
  return value === '' || value === SECRET_MASK ? KEEP_SECRET : value;
}

function activeCompanyRecordV19() {
  const account = window.TarvenV13 && window.TarvenV13.account;
  const companies = ((account && account.companies) || []).filter(company => !company.archived);
  return companies.find(company => company.id === activeCompanyId()) || companies[0] || null;
}

function showBackupCompanyV19() {
  const badge = $('backupCompanyBadge');
  const company = activeCompanyRecordV19();
  if (badge) badge.textContent = (company && company.name) || 'Firma';
}

function backupPaneMarkupV19() {
  const providers = BACKUP_PROVIDERS_V19.map(provider => '<label class="backup-provider" data-provider="' + provider.value + '">'
    + '<input type="radio" name="backupProviderV19" value="' + provider.value + '" onchange="backupProviderChangedV19()">'
    + '<b>' + provider.title + '</b><small>' + provider.note + '</small></label>').join('');
  const fields = BACKUP_FIELDS_V19.map(([id, label, type, , example]) => '<div class="field" data-backup-field="' + id + '" hidden>'
    + '<label for="' + id + '">' + label + '</label><input id="' + id + '" type="' + type + '" autocomplete="off" placeholder="' + esc(example) + '"></div>').join('');
  const schedules = BACKUP_SCHEDULES_V19.map(([value, label]) => '<option value="' + value + '">' + label + '</option>').join('');
  return '<h2>Cloudové zálohovanie</h2>'
    + '<p class="muted">Lokálna záloha zostáva dostupná vždy. Voliteľne ju môžete posielať do vlastného cloudu aktívnej firmy.</p>'
    + '<span class="company-badge" id="backupCompanyBadge">Firma</span>'
    + '<div class="backup-providers">' + providers + '</div>'
    + '<div class="form-grid">' + fields
    + '<div class="field"><label for="ixBackupSchedule">Automatické zálohy</label><select id="ixBackupSchedule">' + schedules + '</select></div>'
    + '<div class="field"><label for="ixBackupKeep">Uchovať posledných záloh</label><input id="ixBackupKeep" type="number" min="1" max="365" value="30"></div>'
    + '</div><div class="modal-actions">'
    + '<button class="btn" type="button" onclick="saveBackupIntegrationV19()">Uložiť nastavenie</button>'
    + '<button class="btn secondary" type="button" onclick="runConnectedBackupV19()">Zálohovať teraz</button>'
    + '<button class="btn secondary" type="button" onclick="exportBackup()">Stiahnuť lokálne</button></div>'
    + '<p class="muted" id="connectedBackupStatus" role="status">Externé pripojenie ešte nie je nastavené.</p>';
}

// Fills the pane that the account dialog provides, once; false without the dialog.
function buildBackupPaneV19() {
  const pane = $('accountPaneBackups');
  if (!pane) return false;
  if ($('connectedBackupStatus')) return true;
  pane.innerHTML = backupPaneMarkupV19();
  document.querySelector('input[name="backupProviderV19"][value="download"]').checked = true;
  backupProviderChangedV19();
  showBackupCompanyV19();
  return true;
}

function chosenBackupProviderV19() {
  const chosen = document.querySelector('input[name="backupProviderV19"]:checked');
  return chosen ? chosen.value : 'download';
}

function backupProviderChangedV19() {
  const value = chosenBackupProviderV19();
  const provider = BACKUP_PROVIDERS_V19.find(item => item.value === value) || BACKUP_PROVIDERS_V19[0];
  document.querySelectorAll('[data-backup-field]').forEach(field => { field.hidden = !provider.fields.includes(field.dataset.backupField); });
  document.querySelectorAll('.backup-provider').forEach(tile => tile.classList.toggle('active', tile.dataset.provider === provider.value));
}

function loadBackupForm(backup) {
  if (!buildBackupPaneV19()) return;
  const stored = backup || {};
  const provider = BACKUP_PROVIDERS_V19.some(item => item.value === stored.provider) ? stored.provider : 'download';
  document.querySelectorAll('input[name="backupProviderV19"]').forEach(radio => { radio.checked = radio.value === provider; });
  for (const [id, , , field] of BACKUP_FIELDS_V19) $(id).value = stored[field] ?? '';
  $('ixBackupSchedule').value = stored.schedule || 'off';
  $('ixBackupKeep').value = stored.keep ?? 30;
  backupProviderChangedV19();
  $('connectedBackupStatus').textContent = provider === 'download' ? 'Používa sa lokálne stiahnutie.' : 'Pripojenie ' + provider + ' je uložené.';
}

function backupFormSettingsV19() {
  return {
    provider: chosenBackupProviderV19(),
    schedule: $('ixBackupSchedule').value,
    keep: $('ixBackupKeep').value,
    accessToken: secretValue($('ixBackupToken')),
    folderId: $('ixBackupFolder').value.trim(),
    url: $('ixBackupUrl').value.trim(),
    username: $('ixBackupUser').value.trim(),
    password: secretValue($('ixBackupPass')),
    presignedUrl: secretValue($('ixBackupPresigned')),
  };
}

async function saveBackupIntegrationV19() {
  const scope = currentStorageScope();
  try {
    const answer = await apiJson('integration-api.php?action=save', 'POST', { companyId: companyOfScope(scope), settings: { backup: backupFormSettingsV19() } });
    // The page's copy of the company the form was filled for; after a switch the new company's form stays.
    if (currentStorageScope() === scope) {
      window.TarvenV13.integrations = answer.settings || {};
      loadBackupForm(window.TarvenV13.integrations.backup);
    }
    toast('Cloudové zálohovanie bolo uložené.', 'success');
    return true;
  } catch (err) {
    toast(err.message, 'error');
    return false;
  }
}

// Only an upload the cloud confirms, or a file it hands back, is a backup.
async function runConnectedBackupV19() {
  const status = $('connectedBackupStatus');
  status.textContent = 'Pripravujem zálohu…';
  try {
    const company = activeCompanyRecordV19();
    const answer = await apiJson('integration-api.php?action=backup_now', 'POST', {
      companyId: activeCompanyId(), companyName: (company && company.name) || 'firma', data: backupPayload(),
    });
    const handedBack = answer.download === true && typeof answer.content === 'string';
    if (answer.uploaded !== true && !handedBack) throw new Error('Cloud nepotvrdil uloženie zálohy.');
    const fileName = fileSafe(answer.filename || 'TARVEN-zaloha.json');
    if (handedBack) downloadTextFile(fileName, answer.content);
    status.textContent = 'Záloha ' + fileName + (answer.uploaded === true ? ' bola odoslaná.' : ' bola stiahnutá.');
    toast('Záloha bola úspešne vytvorená.', 'success');
    return true;
  } catch (err) {
    status.textContent = err.message;
    toast(err.message, 'error');
    return false;
  }
}

function bootTarvenV19() {
  buildCompanyAreasV19();
  buildIntegrationsPaneV19();
  buildBackupPaneV19();
  showIntegrationFormsV19('Načítavam integrácie aktívnej firmy…');
  wrapOpenCloudAccountV19();
  const started = Date.now();
  const poll = setInterval(() => {
    const account = window.TarvenV13 && window.TarvenV13.account;
    if (account) {
      clearInterval(poll);
      adoptAccountV19(account);
    } else if (Date.now() - started >= ACCOUNT_POLL_LIMIT_MS) {
      clearInterval(poll);
    }
  }, ACCOUNT_POLL_MS);
}

function startTarvenV19() { setTimeout(bootTarvenV19, 0); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV19);
else startTarvenV19();
