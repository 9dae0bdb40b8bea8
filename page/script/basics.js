// ===== basics =====
const $ = id => document.getElementById(id);

const euroFormat = new Intl.NumberFormat('sk-SK', { style: 'currency', currency: 'EUR', minimumFractionDigits: 2, maximumFractionDigits: 2 });
function euro(value) {
  const number = Number(value);
  return euroFormat.format(Number.isFinite(number) ? number : 0);
}
// An amount in whole cents, rounded exactly as euro() shows it (the decimal value, halves away
// from zero), so that sums of cents agree with the figures printed on every document.
const centsFormat = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false });
function amountCents(value) {
  const number = Number(value);
  return Number.isFinite(number) ? Math.round(Number(centsFormat.format(number)) * 100) || 0 : 0;
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#039;' };
function esc(value) {
  if (!value) return '';
  return String(value).replace(/[&<>"']/g, ch => ESCAPES[ch]);
}

// The shell rewrites this address to its own origin in served text; the Android edition calls it directly.
const CLOUD_BASE_URL = 'https://cloud.tarven.sk/vevorad';
const ANDROID_ASSET_HOST = 'appassets.androidplatform.net';
const FILE_ANDROID = location.protocol === 'file:' && /android/i.test(navigator.userAgent);
const NATIVE_APP = location.hostname === ANDROID_ASSET_HOST || FILE_ANDROID;
const API_ORIGIN = NATIVE_APP ? CLOUD_BASE_URL + '/' : '';
function isNativeApp() { return NATIVE_APP; }

// Relative cloud calls only need redirecting where the page is not served by the cloud or the shell.
const CLOUD_ENDPOINTS = ['api.php', 'registry.php', 'mubo.php', 'efaktura-api.php', 'sso.php', 'ecosystem-api.php', 'integration-api.php'];
const browserFetch = window.fetch.bind(window);
function initCloudFetch() {
  window.fetch = function tarvenFetch(resource, options) {
    if (NATIVE_APP && typeof resource === 'string' && CLOUD_ENDPOINTS.some(name => resource.startsWith(name))) {
      return browserFetch(API_ORIGIN + resource, { ...options, mode: 'cors', credentials: 'include' });
    }
    return browserFetch(resource, options);
  };
}

const pageParams = new URLSearchParams(location.search);

