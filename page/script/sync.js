// ===== sync =====
const PUSH_DELAY_MS = 1200;
// A cloud version at most this much newer than the known one counts as the same version.
const NEWER_MARGIN_MS = 1000;
const BACKGROUND_SYNC_TAG = 'tarven-cloud-sync';
const EARLIEST_TIME = -8.64e15;
const BYTES_PER_MB = 1048576;
const WHOLE_MB_ABOVE = 104857600;

let syncTimer = null;
let syncing = false;
// The running push with the ones asked for while it ran; a push asked for meanwhile runs after it.
let pushChain = null;
let pushAgain = false;

function signedInUser() { return localStorage.getItem('fp_cloud_user') || ''; }

// The company a scope's data belongs to: a push never sends it under another company's id.
function companyOfScope(scope) {
  const at = scope.indexOf('|company:');
  return at < 0 ? '' : scope.slice(at + '|company:'.length);
}

function stampTime(stamp) {
  const time = stamp ? Date.parse(stamp) : NaN;
  return Number.isFinite(time) ? time : EARLIEST_TIME;
}

function scheduleCloudSync() {
  clearTimeout(syncTimer);
  if (!signedInUser()) return;
  if (navigator.onLine) {
    syncTimer = setTimeout(cloudPush, PUSH_DELAY_MS);
    return;
  }
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.ready.then(registration => registration.sync.register(BACKGROUND_SYNC_TAG)).catch(() => {});
  }
}

function cloudPush() {
  if (syncing) {
    pushAgain = true;
    return pushChain;
  }
  if (!navigator.onLine || !signedInUser()) return Promise.resolve();
  syncing = true;
  pushChain = (async () => {
    do {
      pushAgain = false;
      await pushOnce();
    } while (pushAgain && navigator.onLine && signedInUser());
    syncing = false;
    pushChain = null;
  })();
  return pushChain;
}

// Resolves once no push is running: a scope switch waits for it, so that its answer lands
// in the scope its data came from.
function cloudPushSettled() { return pushChain || Promise.resolve(); }

async function pushOnce() {
  const scope = currentStorageScope();
  const companyId = companyOfScope(scope);
  if (!companyId) return;
  setCloudStatus('Synchronizujem…', true);
  try {
    for (;;) {
      const localAtStart = readScoped('fp_local_updated', '');
      const body = { baseUpdatedAt: readScoped('fp_cloud_version', '') || '', companyId, data: backupPayload() };
      let answer = null;
      try {
        answer = await cloudJson('api.php?action=sync', { method: 'POST', body, fallback: 'Synchronizácia zlyhala' });
      } catch (err) {
        if (currentStorageScope() !== scope) return;
        if (err.status !== 409 || !err.answer || !err.answer.serverData) throw err;
        const repeat = resolvePushConflict(err.answer, scope);
        if (repeat) continue;
        return;
      }
      if (currentStorageScope() !== scope) return;
      // A write that landed while this push ran is not in it: it stays queued and goes next.
      const wroteMeanwhile = readScoped('fp_local_updated', '') !== localAtStart;
      if (answer.updatedAt) {
        writeScoped('fp_cloud_version', answer.updatedAt);
        if (!wroteMeanwhile) writeScoped('fp_local_updated', answer.updatedAt);
      }
      if (wroteMeanwhile) pushAgain = true;
      else await TarvenOffline.clearQueue(scope);
      setCloudStatus(signedInUser(), true);
      updateSyncUI();
      return;
    }
  } catch (err) {
    setCloudStatus('Zmeny čakajú na synchronizáciu', false);
    console.warn('TARVEN sync:', err.message);
  }
}

// The 409 answer of a push. Returns true when the push is to be repeated over the cloud's copy;
// throws when the conflict stays unresolved.
function resolvePushConflict(answer, scope) {
  if (confirm('Rovnaké údaje boli zmenené na inom zariadení.\n\nOK = načítať cloudovú verziu\nZrušiť = ponechať lokálnu verziu')) {
    takeCloudData(answer.serverData, answer.serverUpdatedAt || new Date().toISOString(), scope);
    toast('Načítala sa novšia cloudová verzia.', 'success');
    return false;
  }
  if (!confirm('Chceš lokálnou verziou vedome prepísať cloudové zmeny?')) throw new Error('Konflikt synchronizácie nebol vyriešený.');
  writeScoped('fp_cloud_version', answer.serverUpdatedAt || '');
  return true;
}

// The cloud's data replaces the scope's own, and the scope counts as synchronised with it.
function takeCloudData(data, stamp, scope) {
  applyCloudPayload(data);
  writeScoped('fp_cloud_version', stamp || '');
  writeScoped('fp_local_updated', stamp || '');
  TarvenOffline.clearQueue(scope).catch(() => {}).then(() => updateSyncUI());
}

async function pendingChanges(scope) {
  try {
    return (await TarvenOffline.pending(scope)).length;
  } catch (err) {
    return 0;
  }
}

// A failed session check ends the local sign-in; the user's data stays in their scope.
async function endLocalSignIn() {
  keepEditorDraft();
  localStorage.removeItem('fp_cloud_user');
  forgetAccount();
  setCloudStatus('Prihlásiť do cloudu', false);
  if (localStorage.getItem('fp_guest_mode') === '1') return;
  await cloudPushSettled();
  await activateGuestStorage();
  reloadEditorData();
  showLanding();
}

async function cloudPull() {
  if (!navigator.onLine) {
    setCloudStatus('Offline – zmeny sú uložené', false);
    return;
  }
  let marker = signedInUser();
  let scope = currentStorageScope();
  // An answer that arrives after a sign-out, another sign-in or a scope switch is dropped.
  const stale = () => signedInUser() !== marker || currentStorageScope() !== scope;
  try {
    let account = null;
    try {
      account = await cloudJson('api.php?action=me', { fallback: 'Účet sa nepodarilo načítať.' });
    } catch (err) {
      if (!err.status) throw err;
    }
    if (stale()) return;
    if (!account || !account.email) {
      await endLocalSignIn();
      return;
    }
    await cloudPushSettled();
    if (stale()) return;
    const target = userStorageScope(account.email);
    if (scope !== target) {
      keepEditorDraft();
      await activateUserStorage(account.email);
      scope = target;
      if (stale()) return;
      reloadEditorData();
    }
    localStorage.setItem('fp_cloud_user', account.email);
    marker = account.email;
    setCloudStatus(account.email, true);
    updateAccountSettingsUI();

    const answer = await cloudJson('api.php?action=sync&companyId=' + encodeURIComponent(companyOfScope(scope)), { fallback: 'Synchronizácia zlyhala' });
    await cloudPushSettled();
    if (stale()) return;
    await decidePull(answer, scope);
    updateSyncUI();
  } catch (err) {
    if (!stale()) setCloudStatus('Offline – zmeny sú uložené', false);
    console.warn('TARVEN pull:', err.message);
  }
}

// What a pull does with the cloud's data set of the scope.
async function decidePull(answer, scope) {
  const pending = await pendingChanges(scope);
  if (currentStorageScope() !== scope) return;
  if (!answer.data) {
    await cloudPush();
    return;
  }
  const known = readScoped('fp_cloud_version', '') || '';
  const knownTime = stampTime(known);
  const cloudNewer = stampTime(answer.updatedAt) - knownTime > NEWER_MARGIN_MS;
  if (!known) {
    if (hasMeaningfulLocalData()) await resolvePullConflict(answer.data, answer.updatedAt);
    else takeCloudData(answer.data, answer.updatedAt, scope);
  } else if (cloudNewer) {
    // Records are queued with every write; unqueued, only the draft can have changed.
    const localChanged = stampTime(readScoped('fp_local_updated', '')) - knownTime > NEWER_MARGIN_MS;
    if (pending > 0 || (localChanged && draftHasContent(parseStore('fz8_draft', null)))) {
      await resolvePullConflict(answer.data, answer.updatedAt);
    } else {
      takeCloudData(answer.data, answer.updatedAt, scope);
    }
  } else if (pending > 0) {
    await cloudPush();
  }
}

async function resolvePullConflict(serverData, serverUpdatedAt) {
  if (confirm('V cloude aj v tomto zariadení sú rozdielne údaje.\n\nOK = použiť cloudovú verziu\nZrušiť = ponechať lokálnu verziu a nahrať ju do cloudu')) {
    takeCloudData(serverData, serverUpdatedAt, currentStorageScope());
    return 'server';
  }
  writeScoped('fp_cloud_version', serverUpdatedAt || '');
  await cloudPush();
  return 'local';
}

function applyCloudPayload(payload) {
  if (!payload) return;
  const lists = { fz8_invoices: 'invoices', fz8_customers: 'customers', fz8_products: 'products', fz8_evevorad: 'eInvoices', fz8_efaudit: 'eAudit' };
  for (const [key, field] of Object.entries(lists)) writeScoped(key, JSON.stringify(payload[field] || []));
  writeScoped('fz8_settings', JSON.stringify(mergeTransferredSettings(payload.settings)));
  writeScoped('fz8_draft', JSON.stringify(payload.draft || null));
  reloadEditorData();
}

// Invoices, customers, products or a draft with something the user typed; the settings and
// a draft saved from an empty editor do not count.
function hasMeaningfulLocalData() {
  return invs().length > 0 || customers().length > 0 || products().length > 0 || draftHasContent(parseStore('fz8_draft', null));
}

async function syncNow() {
  if (!navigator.onLine) {
    toast('Zariadenie je offline. Zmeny ostávajú bezpečne uložené.', 'error');
    return;
  }
  if (!signedInUser()) {
    openCloudAccount();
    return;
  }
  await cloudPull();
  toast('Synchronizácia bola skontrolovaná.', 'success');
}

async function updateSyncUI() {
  const online = navigator.onLine;
  const pending = await pendingChanges(currentStorageScope());
  const card = $('syncCard');
  if (!online) {
    $('syncHeadline').textContent = 'Pracuješ offline';
    $('syncDetail').textContent = 'Zmeny zostanú bezpečne v zariadení a odošlú sa po pripojení.';
  } else if (pending > 0) {
    $('syncHeadline').textContent = 'Čaká ' + pending + ' zmien na synchronizáciu';
    $('syncDetail').textContent = 'TARVEN ich odošle automaticky alebo klikni na Synchronizovať.';
  } else {
    $('syncHeadline').textContent = 'Všetko je synchronizované';
    $('syncDetail').textContent = 'Lokálna databáza a cloud sú aktuálne.';
  }
  card.classList.toggle('error', !online && pending > 0);
  card.classList.toggle('online', online && pending === 0);
  const badge = $('networkBadge');
  badge.textContent = online ? 'Online' : 'Offline';
  badge.classList.toggle('offline', !online);
}

function megabytes(bytes) {
  return (bytes / BYTES_PER_MB).toFixed(bytes > WHOLE_MB_ABOVE ? 0 : 1) + ' MB';
}

async function refreshStorageStats() {
  let figures = { usage: 0, quota: 0, percent: 0 };
  try {
    figures = await TarvenOffline.estimate();
  } catch (err) { /* zeros */ }
  $('storageMeter').style.width = Math.min(figures.percent, 100) + '%';
  $('storageUsage').textContent = figures.quota
    ? megabytes(figures.usage) + ' z ' + megabytes(figures.quota) + ' (' + figures.percent + ' %)'
    : 'Úložisko prehliadača neuvádza limit.';
}
