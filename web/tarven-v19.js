// Layer 19: several companies in one account, integrations, cloud backups.
const ACCOUNT_POLL_MS = 250;
const ACCOUNT_POLL_LIMIT_MS = 8000;

// Filled by the companies feature: the companies, integrations and backups areas.
function fillAccountAreasV19(account) {}

function adoptAccountV19(account) {
  if (account.activeCompanyId && !localStorage.getItem('tv_active_company')) {
    localStorage.setItem('tv_active_company', account.activeCompanyId);
  }
  fillAccountAreasV19(account);
  showBackupCompanyV19();
  loadIntegrations();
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

// The active company's integration settings into the page's copy and the backup form.
async function loadIntegrations() {
  try {
    const answer = await apiJson('integration-api.php?action=get&companyId=' + encodeURIComponent(activeCompanyId()));
    window.TarvenV13.integrations = answer.settings || {};
    loadBackupForm(window.TarvenV13.integrations.backup);
  } catch (err) {
    // The form keeps what it shows; saving reports its own failure.
  }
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
  try {
    const answer = await apiJson('integration-api.php?action=save', 'POST', { companyId: activeCompanyId(), settings: { backup: backupFormSettingsV19() } });
    // The page's copy of the active company's integration settings.
    window.TarvenV13.integrations = answer.settings || {};
    loadBackupForm(window.TarvenV13.integrations.backup);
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
  buildBackupPaneV19();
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
