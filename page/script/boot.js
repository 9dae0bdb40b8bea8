// ===== listeners and boot =====
function initPageListeners() {
  // Shown only when opened straight from disk, where the cloud cannot be reached.
  if (location.protocol === 'file:') $('serverWarning').hidden = false;

  window.addEventListener('online', () => {
    updateSyncUI();
    if (localStorage.getItem('fp_cloud_user')) cloudPull();
    else setCloudStatus('Lokálny režim', false);
  });
  window.addEventListener('offline', () => {
    updateSyncUI();
    setCloudStatus('Offline – zmeny sú uložené', false);
  });
  window.addEventListener('beforeunload', () => {
    clearTimeout(draftTimer);
    // After a restore or a deletion the editor holds the replaced data.
    if (storedDataReplaced) return;
    try { saveDraftNow(); } catch (err) { /* leaving anyway */ }
  });
  document.addEventListener('keydown', event => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === 's') { event.preventDefault(); saveInvoice(); }
    if (key === 'n') { event.preventDefault(); newInvoice(); }
  });
}

// Bindings and timers of every part start here, in the order the parts are included.
function initPage() {
  initCloudFetch();
  initEditorRows();
  initRegisterLists();
  initRegistryPickers();
  initIdentifierChecks();
  initTabReveal();
  renderTemplateGallery();
  initAssistant();
  initInstallation();
  initPageListeners();
}

const LAUNCH_ACTIONS = {
  list: () => showTab('list', navButton('list')),
  customers: () => showTab('customers', navButton('customers')),
  new: () => newInvoice(),
};

async function bootTarven() {
  initPage();
  try {
    const cloudUser = localStorage.getItem('fp_cloud_user') || '';
    const scope = cloudUser ? userStorageScope(cloudUser) : 'guest';
    localStorage.setItem('fp_storage_scope', scope);
    await TarvenOffline.init(scope, OFFLINE_KEYS);
    if (NATIVE_APP) document.documentElement.classList.add('tarven-native');
    try { await TarvenOffline.persistStorage(); } catch (err) { /* the browser decides */ }

    loadSettings();
    newProduct();
    newInvoice();
    restoreDraft();
    runDailyBackupIfNeeded();
    refreshStorageStats();
    updateSyncUI();
    setLandingAuthMode(passwordResetToken ? 'reset' : loginRequested ? 'login' : 'register');

    if (cloudUser || localStorage.getItem('fp_guest_mode') === '1' || isNativeApp()) enterApp();
    else showLanding();
    if (passwordResetToken || (loginRequested && !cloudUser)) {
      showLanding();
      setTimeout(() => $('landingAuthCard').scrollIntoView({ behavior: 'smooth', block: 'center' }), 100);
    }
    if (cloudUser) cloudPull();
    const launch = LAUNCH_ACTIONS[pageParams.get('action')];
    if (launch) launch();
  } catch (err) {
    console.error(err);
    alert('Offline databázu sa nepodarilo spustiť: ' + (err && err.message ? err.message : err));
  }
}

// The layers' account steps wait for the boot, which decides the view and the scope first.
const pageBooted = bootTarven();
