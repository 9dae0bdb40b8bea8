// ===== installation =====
let deferredPrompt = null;
// Written without its scheme so that the shell's address rewrite leaves the public address alone.
const WEB_EDITION_ADDRESS = 'cloud.tarven.sk/vevorad';
const INSTALL_GUIDES = {
  ios: { browser: 'v prehliadači Safari.', steps: ['Ťuknite na tlačidlo Zdieľať.', 'Vyberte Pridať na plochu a potvrďte Pridať.'] },
  android: { browser: 'v prehliadači Chrome.', steps: ['Otvorte ponuku ⋮ vpravo hore.', 'Vyberte Nainštalovať aplikáciu alebo Pridať na plochu.'] },
  desktop: { browser: 'v prehliadači Chrome alebo Edge.', steps: ['Kliknite na ikonu inštalácie vpravo v adresnom riadku.', 'Potvrďte tlačidlom Nainštalovať.'] },
};


async function requestInstall(target = 'mobile') {
  const onIos = /iphone|ipad|ipod/i.test(navigator.userAgent);
  const onAndroid = /android/i.test(navigator.userAgent);
  const suitsDevice = target === 'mobile' || (target === 'ios' && onIos) || (target === 'android' && onAndroid)
    || (target === 'desktop' && !onIos && !onAndroid);
  if (deferredPrompt && suitsDevice) {
    const prompt = deferredPrompt;
    deferredPrompt = null;
    $('installHint').hidden = true;
    await prompt.prompt();
    await prompt.userChoice;
    return;
  }
  const forIos = target === 'ios' || (target === 'mobile' && onIos);
  const forAndroid = target === 'android' || (target === 'mobile' && onAndroid);
  const guide = INSTALL_GUIDES[forIos ? 'ios' : forAndroid ? 'android' : 'desktop'];
  $('installHelpTitle').textContent = target === 'desktop' ? 'Nainštalujte TARVEN FAKTÚRY do Windows'
    : forIos ? 'Pridajte TARVEN FAKTÚRY na iPhone alebo iPad' : 'Nainštalujte TARVEN FAKTÚRY do Androidu';
  const steps = ['Otvorte ' + WEB_EDITION_ADDRESS + ' ' + guide.browser, ...guide.steps];
  $('installHelpSteps').innerHTML = steps.map((step, i) => '<li><b>' + (i + 1) + '</b><span>' + esc(step) + '</span></li>').join('');
  $('installHelpText').textContent = forIos || forAndroid || target === 'mobile'
    ? 'Po pridaní na plochu sa TARVEN FAKTÚRY spúšťa ako samostatná mobilná aplikácia a funguje aj offline.'
    : 'Po inštalácii nájdete TARVEN FAKTÚRY v ponuke aplikácií a môžete si vytvoriť ikonu na ploche.';
  $('installHelpModal').hidden = false;
}
function installApp() {
  requestInstall(/android|iphone|ipad|ipod/i.test(navigator.userAgent) ? 'mobile' : 'desktop');
}
function closeInstallHelp() { $('installHelpModal').hidden = true; }

function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || !location.protocol.startsWith('http') || NATIVE_APP) return;
  navigator.serviceWorker.addEventListener('message', event => {
    if (event.data && event.data.type === 'TARVEN_SYNC_REQUEST') cloudPush();
  });
  navigator.serviceWorker.register('sw.js').then(registration => {
    if (registration.waiting) registration.waiting.postMessage('SKIP_WAITING');
  }).catch(() => { /* the page works without a worker */ });
}
function initInstallation() {
  window.addEventListener('beforeinstallprompt', event => {
    event.preventDefault();
    deferredPrompt = event;
    if (!$('appShell').hidden) $('installHint').hidden = false;
  });
  registerServiceWorker();
}

