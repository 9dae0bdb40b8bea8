// Cookie consent banner and dialog.
(function () {
  'use strict';

  const COOKIE_NAME = 'tarven_cookie_consent';
  // The version of the legal terms; a choice made under another version is asked again.
  const CONSENT_VERSION = '2026-07-31-v1';
  const LIFETIME_SECONDS = 60 * 60 * 24 * 180;
  const OPTIONAL = ['preferences', 'analytics', 'marketing'];
  const DEFAULTS = { necessary: true, preferences: false, analytics: false, marketing: false };
  const ROWS = [
    ['necessary', 'Nevyhnutné', 'Prihlásenie, bezpečnosť, uloženie voľby cookies, lokálny profil, synchronizácia a offline funkcie. Bez nich služba nemôže správne fungovať.'],
    ['preferences', 'Preferenčné', 'Zapamätanie nepovinných volieb rozhrania nad rámec základného fungovania.'],
    ['analytics', 'Analytické', 'Anonymizované meranie návštevnosti a používania. V aktuálnej verzii TARVEN nepoužíva externú analytiku.'],
    ['marketing', 'Marketingové', 'Personalizovaná reklama alebo meranie kampaní. V aktuálnej verzii TARVEN ich nepoužíva.'],
  ];

  let current = null;
  let banner = null;
  let dialog = null;

  function normalise(source) {
    const given = source && typeof source === 'object' ? source : {};
    const categories = given.choices && typeof given.choices === 'object' ? given.choices : given;
    const choice = { ...DEFAULTS };
    for (const name of OPTIONAL) if (name in categories) choice[name] = categories[name] === true;
    return choice;
  }

  function readCookie() {
    const prefix = COOKIE_NAME + '=';
    const entry = document.cookie.split('; ').find(part => part.startsWith(prefix));
    if (!entry) return null;
    try {
      return JSON.parse(decodeURIComponent(entry.slice(prefix.length)));
    } catch {
      return null;
    }
  }

  function isValid(record) {
    if (!record || typeof record !== 'object' || record.version !== CONSENT_VERSION || !record.savedAt) return false;
    const saved = Date.parse(record.savedAt);
    return Number.isFinite(saved) && Date.now() - saved < LIFETIME_SECONDS * 1000;
  }

  function cookieAttributes(maxAge) {
    return '; Path=/; Max-Age=' + maxAge + '; SameSite=Lax' + (location.protocol === 'https:' ? '; Secure' : '');
  }

  function activateDormant(choice) {
    for (const dormant of document.querySelectorAll('script[type="text/plain"][data-cookie-category]')) {
      if (choice[dormant.getAttribute('data-cookie-category')] !== true || dormant.hasAttribute('data-activated')) continue;
      const script = document.createElement('script');
      for (const { name, value } of [...dormant.attributes]) {
        if (!['type', 'data-cookie-category', 'data-activated'].includes(name)) script.setAttribute(name, value);
      }
      if (dormant.hasAttribute('data-src')) script.src = dormant.getAttribute('data-src');
      else script.text = dormant.text;
      dormant.setAttribute('data-activated', '1');
      dormant.after(script);
    }
    for (const element of document.querySelectorAll('[data-cookie-src][data-cookie-category]')) {
      if (choice[element.getAttribute('data-cookie-category')] === true && !element.getAttribute('src')) {
        element.setAttribute('src', element.getAttribute('data-cookie-src'));
      }
    }
  }

  function apply(choice) {
    const root = document.documentElement;
    for (const name of OPTIONAL) root.setAttribute('data-cookie-' + name, choice[name] ? '1' : '0');
    activateDormant(choice);
    window.dispatchEvent(new CustomEvent('tarven:consent', { detail: { ...choice } }));
  }

  function save(choices) {
    const choice = normalise(choices);
    const record = { version: CONSENT_VERSION, savedAt: new Date().toISOString(), choices: choice };
    document.cookie = COOKIE_NAME + '=' + encodeURIComponent(JSON.stringify(record)) + cookieAttributes(LIFETIME_SECONDS);
    current = choice;
    apply(choice);
    if (banner) banner.hidden = true;
    closeDialog();
  }

  function button(text, className, onClick) {
    const element = document.createElement('button');
    element.type = 'button';
    element.className = className;
    element.textContent = text;
    element.addEventListener('click', onClick);
    return element;
  }

  function showBanner() {
    if (!banner) {
      banner = document.createElement('section');
      banner.className = 'cookie-consent';
      banner.setAttribute('role', 'dialog');
      banner.setAttribute('aria-label', 'Nastavenie cookies');
      const text = document.createElement('div');
      text.className = 'cookie-consent-text';
      const heading = document.createElement('h2');
      heading.textContent = 'Vaše súkromie v TARVENe';
      const paragraph = document.createElement('p');
      paragraph.textContent = 'Používame nevyhnutné cookies a úložisko na prihlásenie, bezpečnosť a fungovanie aplikácie. '
        + 'Voliteľné analytické a marketingové technológie zostanú vypnuté, kým ich nepovolíte. ';
      const more = document.createElement('a');
      more.href = 'cookies.html';
      more.textContent = 'Viac informácií';
      paragraph.append(more);
      text.append(heading, paragraph);
      const actions = document.createElement('div');
      actions.className = 'cookie-consent-actions';
      actions.append(
        button('Odmietnuť voliteľné', 'cookie-button', () => save(DEFAULTS)),
        button('Nastaviť', 'cookie-button', openSettings),
        button('Prijať všetko', 'cookie-button primary', () => save({ preferences: true, analytics: true, marketing: true })),
      );
      banner.append(text, actions);
      document.body.append(banner);
    }
    banner.hidden = false;
  }

  function buildDialog() {
    dialog = document.createElement('div');
    dialog.className = 'cookie-dialog-backdrop';
    dialog.hidden = true;
    const card = document.createElement('div');
    card.className = 'cookie-dialog';
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-modal', 'true');
    card.setAttribute('aria-labelledby', 'cookieDialogTitle');
    const close = button('×', 'cookie-dialog-close', closeDialog);
    close.setAttribute('aria-label', 'Zavrieť');
    const title = document.createElement('h2');
    title.id = 'cookieDialogTitle';
    title.textContent = 'Nastavenie súkromia';
    const intro = document.createElement('p');
    intro.textContent = 'Svoj výber môžete kedykoľvek zmeniť cez odkaz „Správa cookies“ v pätičke.';
    card.append(close, title, intro);
    for (const [name, label, description] of ROWS) {
      const row = document.createElement('div');
      row.className = 'cookie-row';
      const text = document.createElement('div');
      const heading = document.createElement('b');
      heading.textContent = label;
      const small = document.createElement('small');
      small.textContent = description;
      text.append(heading, small);
      row.append(text);
      if (name === 'necessary') {
        const badge = document.createElement('span');
        badge.className = 'cookie-badge';
        badge.textContent = 'Vždy aktívne';
        row.append(badge);
      } else {
        const toggle = document.createElement('label');
        toggle.className = 'cookie-switch';
        const input = document.createElement('input');
        input.type = 'checkbox';
        input.dataset.cookieChoice = name;
        input.setAttribute('aria-label', label);
        toggle.append(input, document.createElement('span'));
        row.append(toggle);
      }
      card.append(row);
    }
    const actions = document.createElement('div');
    actions.className = 'cookie-consent-actions';
    actions.append(
      button('Odmietnuť voliteľné', 'cookie-button', () => save(DEFAULTS)),
      button('Uložiť výber', 'cookie-button primary', () => {
        const choices = {};
        for (const input of dialog.querySelectorAll('[data-cookie-choice]')) choices[input.dataset.cookieChoice] = input.checked;
        save(choices);
      }),
    );
    card.append(actions);
    dialog.append(card);
    // The backdrop closes only a dialog that has a choice behind it.
    dialog.addEventListener('click', event => { if (event.target === dialog && current) closeDialog(); });
    document.body.append(dialog);
  }

  function openSettings() {
    if (!dialog) buildDialog();
    const choice = get();
    for (const input of dialog.querySelectorAll('[data-cookie-choice]')) input.checked = choice[input.dataset.cookieChoice];
    dialog.hidden = false;
    setTimeout(() => dialog.querySelector('.cookie-dialog-close').focus(), 0);
  }

  function closeDialog() {
    if (dialog) dialog.hidden = true;
  }

  function reset() {
    document.cookie = COOKIE_NAME + '=; Path=/; Max-Age=0; SameSite=Lax';
    current = null;
    showBanner();
  }

  function has(category) {
    if (category === 'necessary') return true;
    return current ? current[category] === true : false;
  }

  function get() {
    return { ...(current || DEFAULTS) };
  }

  function start() {
    const record = readCookie();
    if (isValid(record)) {
      current = normalise(record);
      apply(current);
    } else {
      current = null;
      showBanner();
    }
    document.addEventListener('click', event => {
      const opener = event.target.closest && event.target.closest('[data-open-cookie-settings]');
      if (!opener) return;
      event.preventDefault();
      openSettings();
    });
    document.addEventListener('keydown', event => {
      if (event.key === 'Escape' && current && dialog && !dialog.hidden) closeDialog();
    });
  }

  window.TarvenCookies = { openSettings, reset, has, get };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
