// ===== backups =====
const BACKUP_KEEP_DEFAULT = 30;
const BACKUP_KEEP_MAX = 365;
const DAILY_BACKUP_DELAY_MS = 1200;
const BACKUP_FOLDER_PICKER_ID = 'tarven-backups';
// Exactly the names this product gives folder backups: the prefix, the UTC moment with ":" and "."
// written as "-", and ".json". Only such files are ever pruned, and their stamps sort by time.
const FOLDER_BACKUP_NAME = /^TARVEN-zaloha-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/;
// Keys of a restore that get a sync-queue entry, in the order they are written; the draft gets none.
const RESTORED_QUEUED_KEYS = ['fz8_invoices', 'fz8_customers', 'fz8_products', 'fz8_settings', 'fz8_evevorad', 'fz8_efaudit'];
// Set once the scope's data has been replaced or deleted: the editor must not write its old draft
// back while the page reloads.
let storedDataReplaced = false;

function downloadTextFile(fileName, content, mimeType = 'application/json') {
  const bridge = window.TarvenNative;
  if (bridge && typeof bridge.saveTextFile === 'function') {
    bridge.saveTextFile(fileName, String(content), mimeType);
    return;
  }
  downloadBlob(new Blob([content], { type: mimeType }), fileName);
}

function backupText() { return JSON.stringify(backupPayload(), null, 2); }
function folderBackupName() { return 'TARVEN-zaloha-' + new Date().toISOString().replace(/[:.]/g, '-') + '.json'; }
function errorText(err) { return err && err.message ? err.message : String(err); }

function exportBackup() {
  downloadTextFile('tarven-zaloha-' + today() + '.json', backupText());
}

// Any data payload: lists of invoices and customers, settings an object or null, and the optional
// parts of their own types, so that nothing the page cannot read is ever stored.
function isBackupPayload(data) {
  if (!data || typeof data !== 'object' || Array.isArray(data)) return false;
  if (!Array.isArray(data.invoices) || !Array.isArray(data.customers)) return false;
  if (typeof data.settings !== 'object' || Array.isArray(data.settings)) return false;
  if (['products', 'eInvoices', 'eAudit'].some(key => data[key] != null && !Array.isArray(data[key]))) return false;
  return data.draft == null || (typeof data.draft === 'object' && !Array.isArray(data.draft));
}

// Replaces the scope's stored data and reloads. The reload waits until the change has committed;
// a failure leaves the page as it was and is reported.
async function replaceStoredData(change, failurePrefix) {
  storedDataReplaced = true;
  clearTimeout(draftTimer);
  try {
    await change();
  } catch (err) {
    storedDataReplaced = false;
    toast(failurePrefix + errorText(err), 'error');
    return false;
  }
  location.reload();
  return true;
}

async function importBackup(input) {
  const file = input.files && input.files[0];
  // Cleared so that choosing the same file again still starts a restore.
  input.value = '';
  if (!file) return false;
  let data = null;
  try {
    data = JSON.parse(await file.text());
  } catch (err) {
    data = null;
  }
  if (!isBackupPayload(data)) { alert('Súbor nie je platná záloha aplikácie.'); return false; }
  if (!confirm('Obnova prepíše aktuálne údaje. Pokračovať?')) return false;
  const restored = {
    fz8_invoices: data.invoices,
    fz8_customers: data.customers,
    fz8_products: data.products || [],
    fz8_settings: mergeTransferredSettings(data.settings),
    fz8_evevorad: data.eInvoices || [],
    fz8_efaudit: data.eAudit || [],
  };
  // A file without a draft leaves the current one in place.
  if (data.draft) restored.fz8_draft = data.draft;
  const texts = Object.fromEntries(Object.entries(restored).map(([key, value]) => [key, JSON.stringify(value)]));
  texts.fp_local_updated = new Date().toISOString();
  // One transaction: a refused write leaves the scope exactly as it was.
  return replaceStoredData(() => TarvenOffline.writeAll(texts, RESTORED_QUEUED_KEYS), 'Obnova zlyhala: ');
}

async function clearAllData() {
  if (!confirm('Naozaj vymazať všetky faktúry, odberateľov, položky a nastavenia v tomto profile?')) return false;
  const scope = TarvenOffline.scope();
  return replaceStoredData(async () => {
    await TarvenOffline.clearScope(scope);
    // Older copies in local storage would otherwise be migrated back at the reload.
    for (const key of OFFLINE_KEYS) {
      localStorage.removeItem(scopedKeyFor(key, scope));
      if (scope === 'guest') localStorage.removeItem(key);
    }
  }, 'Údaje sa nepodarilo vymazať: ');
}

// The keep value of the backup settings form: 30 for empty, 0 or not a number, then 1 to 365.
function limitedBackupKeep(value) {
  const number = Math.round(Number(value)) || BACKUP_KEEP_DEFAULT;
  return Math.min(BACKUP_KEEP_MAX, Math.max(1, number));
}

function saveBackupSettings() {
  const record = settings();
  record.backupMode = $('backupMode').value;
  record.backupKeep = limitedBackupKeep(String($('backupKeep').value).trim());
  if (!saveStore('fz8_settings', record)) return false;
  $('backupKeep').value = record.backupKeep;
  $('backupStatus').textContent = 'Nastavenie záloh bolo uložené.';
  if (record.backupMode === 'daily') runDailyBackupIfNeeded();
  return true;
}

function folderPickerAvailable() { return typeof window.showDirectoryPicker === 'function'; }

function backupHandle() {
  const handle = TarvenOffline.readSync('fz8_backup_handle', null);
  return handle && typeof handle === 'object' ? handle : null;
}

function showBackupFolder(handle, fallbackName) {
  $('backupFolderState').textContent = handle.name || fallbackName;
}

async function chooseBackupFolder() {
  if (!folderPickerAvailable()) {
    toast('Tento prehliadač nepodporuje trvalý výber priečinka. Použite tlačidlo Stiahnuť zálohu.', 'error');
    return null;
  }
  try {
    const handle = await window.showDirectoryPicker({ id: BACKUP_FOLDER_PICKER_ID, mode: 'readwrite' });
    const permission = typeof handle.requestPermission === 'function' ? await handle.requestPermission({ mode: 'readwrite' }) : 'granted';
    if (permission !== 'granted') throw new Error('Prístup do priečinka nebol povolený.');
    TarvenOffline.writeSync('fz8_backup_handle', handle);
    showBackupFolder(handle, 'Vybraný');
    $('backupStatus').textContent = 'Vybraný priečinok: ' + (handle.name || 'zálohy');
    toast('Priečinok pre zálohy bol pripojený.', 'success');
    return handle;
  } catch (err) {
    if (err && err.name === 'AbortError') return null;
    toast(err && err.message ? err.message : 'Priečinok sa nepodarilo vybrať.', 'error');
    return null;
  }
}

async function ensureBackupPermission(handle, interactive) {
  if (!handle) return false;
  if (typeof handle.queryPermission !== 'function') return true;
  const options = { mode: 'readwrite' };
  try {
    if (await handle.queryPermission(options) === 'granted') return true;
    if (!interactive || typeof handle.requestPermission !== 'function') return false;
    return await handle.requestPermission(options) === 'granted';
  } catch (err) {
    return false;
  }
}

// Deletes the oldest folder backups beyond keep. Only files named exactly as this product names
// them count; `current`, the file just written, always stays and is one of those kept.
async function trimBackupFolder(handle, keep, current = '') {
  const limit = Math.max(1, Math.floor(Number(keep)) || 1);
  const names = [];
  for await (const [name, entry] of handle.entries()) {
    if (entry.kind === 'file' && name !== current && FOLDER_BACKUP_NAME.test(name)) names.push(name);
  }
  names.sort().reverse();
  for (const name of names.slice(current ? limit - 1 : limit)) {
    try {
      await handle.removeEntry(name);
    } catch (err) {
      // A file that cannot be deleted stays; the others are still pruned.
    }
  }
}

function fallbackBackupDownload() {
  downloadTextFile(folderBackupName(), backupText());
}

async function writeBackupFile(handle, fileName, content) {
  const file = await handle.getFileHandle(fileName, { create: true });
  let writable = null;
  try {
    writable = await file.createWritable();
    await writable.write(content);
    await writable.close();
  } catch (err) {
    // A half-written file must not pass for a backup.
    if (writable) await writable.abort().catch(() => {});
    await handle.removeEntry(fileName).catch(() => {});
    throw err;
  }
}

async function runCloudBackup(showMessage) {
  const record = settings();
  let handle = backupHandle();
  if (!folderPickerAvailable()) {
    if (!showMessage) return false;
    fallbackBackupDownload();
    toast('Záloha bola stiahnutá do zariadenia.', 'success');
    return true;
  }
  if (!handle && showMessage) handle = await chooseBackupFolder();
  if (!handle || !(await ensureBackupPermission(handle, showMessage))) {
    if (showMessage) toast('Vyberte alebo znovu povoľte priečinok pre zálohy.', 'error');
    return false;
  }
  $('backupStatus').textContent = 'Prebieha zálohovanie…';
  try {
    const fileName = folderBackupName();
    await writeBackupFile(handle, fileName, backupText());
    await trimBackupFolder(handle, Number(record.backupKeep) || BACKUP_KEEP_DEFAULT, fileName);
    writeScoped('fz8_lastCloudBackup', today());
    showBackupFolder(handle, 'Pripojený');
    $('backupStatus').textContent = 'Posledná záloha: ' + new Date().toLocaleString('sk-SK') + ' · ' + fileName;
    if (showMessage) toast('Záloha bola úspešne uložená.', 'success');
    return true;
  } catch (err) {
    $('backupStatus').textContent = 'Chyba zálohy: ' + errorText(err);
    if (showMessage) toast('Zálohovanie zlyhalo: ' + errorText(err), 'error');
    return false;
  }
}

function dailyBackupDue(handle) {
  return Boolean(handle) && settings().backupMode === 'daily' && readScoped('fz8_lastCloudBackup') !== today();
}

// At start, and after the backup settings are saved with the mode "daily": the day's first start
// writes the day's backup, once per scope.
async function runDailyBackupIfNeeded() {
  const handle = backupHandle();
  if (handle) showBackupFolder(handle, 'Pripojený');
  if (!dailyBackupDue(handle) || !(await ensureBackupPermission(handle, false))) return false;
  const scope = TarvenOffline.scope();
  // Waits for the start sequence; a scope switch or an earlier run in the meantime cancels it.
  setTimeout(() => {
    if (TarvenOffline.scope() === scope && dailyBackupDue(backupHandle())) runCloudBackup(false);
  }, DAILY_BACKUP_DELAY_MS);
  return true;
}
