// ===== local store =====
// Scope keys carried through migration and into a new account, in this order.
const OFFLINE_KEYS = ['fz8_invoices', 'fz8_customers', 'fz8_products', 'fz8_settings', 'fz8_evevorad', 'fz8_efaudit', 'fz8_draft', 'fp_cloud_version', 'fp_local_updated', 'fz8_lastCloudBackup'];
// Settings members that stay on this device: never in a payload, never overwritten by one.
const LOCAL_ONLY_SETTING_KEYS = ['apiKey', 'efPostmanToken'];

function currentStorageScope() { return localStorage.getItem('fp_storage_scope') || 'guest'; }
function activeCompanyId() { return localStorage.getItem('tv_active_company') || 'default'; }
function userStorageScope(email) { return 'user:' + String(email).toLowerCase() + '|company:' + activeCompanyId(); }
function scopedKeyFor(key, scope) { return key + '::' + encodeURIComponent(scope); }
function scopedKey(key) { return scopedKeyFor(key, currentStorageScope()); }

function readScoped(key, fallback = null) {
  if (TarvenOffline.isReady()) return TarvenOffline.readSync(key, fallback);
  const value = localStorage.getItem(scopedKey(key));
  return value === null ? fallback : value;
}

function writeScoped(key, value) {
  if (TarvenOffline.isReady()) return TarvenOffline.writeSync(key, value);
  try {
    localStorage.setItem(scopedKey(key), value);
    return true;
  } catch (err) {
    return false;
  }
}

function parseStore(key, fallback) {
  const text = readScoped(key, null);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) ?? fallback;
  } catch (err) {
    return fallback;
  }
}

function invs() { return parseStore('fz8_invoices', []); }
function customers() { return parseStore('fz8_customers', []); }
function products() { return parseStore('fz8_products', []); }
function settings() { return parseStore('fz8_settings', {}); }

function saveStore(key, value, { queue = true } = {}) {
  if (!writeScoped(key, JSON.stringify(value))) {
    toast('Údaje sa nepodarilo uložiť v zariadení. Exportuj zálohu.', 'error');
    return false;
  }
  writeScoped('fp_local_updated', new Date().toISOString());
  if (queue) TarvenOffline.queueMutation(key).then(() => updateSyncUI()).catch(() => {});
  scheduleCloudSync();
  refreshStorageStats();
  return true;
}

async function activateUserStorage(email, carryOver = false) {
  const target = userStorageScope(email);
  const carried = carryOver ? OFFLINE_KEYS.map(key => [key, readScoped(key, null)]) : [];
  localStorage.setItem('fp_storage_scope', target);
  await TarvenOffline.setScope(target, OFFLINE_KEYS);
  // An account that already has its own settings keeps its data untouched.
  if (carryOver && readScoped('fz8_settings', null) === null) {
    for (const [key, value] of carried) if (value !== null) writeScoped(key, value);
  }
  return target;
}

async function activateGuestStorage() {
  localStorage.setItem('fp_storage_scope', 'guest');
  await TarvenOffline.setScope('guest', OFFLINE_KEYS);
  return 'guest';
}

function transferableSettings(record = settings()) {
  const copy = { ...record };
  for (const key of LOCAL_ONLY_SETTING_KEYS) delete copy[key];
  return copy;
}

function mergeTransferredSettings(incoming) {
  const local = settings();
  const merged = { ...(incoming || {}) };
  for (const key of LOCAL_ONLY_SETTING_KEYS) if (local[key]) merged[key] = local[key];
  return merged;
}

