// Layer 20: header profile, suite switcher, navigation labels, restoring a server session.
const PROFILE_REFRESH_MS = 1500;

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
