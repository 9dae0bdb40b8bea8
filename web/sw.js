// TARVEN service worker: the application's files for use without a network; cloud calls never pass through it.
const CACHE_PREFIX = 'tarven-vevorad-';
const CACHE_NAME = CACHE_PREFIX + 'v28-multiplatform';
const PRECACHE = [
  './', 'index.html', 'offline-db.js',
  'tarven-v14.css', 'tarven-v14.js', 'tarven-v19.css', 'tarven-v19.js', 'tarven-v20.css', 'tarven-v20.js',
  'tarven-v21.css', 'tarven-v21.js', 'tarven-v23.css', 'tarven-v23.js',
  'manifest.webmanifest', 'cookie-consent.css', 'cookie-consent.js',
  'cookies.html', 'privacy.html', 'terms.html', 'security.html', 'dpa.html', 'subprocessors.html',
  'icon-192.png', 'icon-512.png', 'og-tarven.png',
  'duzevad/index.html', 'duzevad/duzevad.css', 'duzevad/compliance.html', 'duzevad/security.html', 'duzevad/status.html',
];
const NETWORK_ONLY = [
  'api.php', 'registry.php', 'mubo.php', 'efaktura-api.php', 'ecosystem-api.php', 'sso.php', 'integration-api.php',
  'invoice-template-api.php', 'duzevad-api.php', 'fs-onboarding-webhook.php',
];
const SYNC_TAG = 'tarven-cloud-sync';

// Every ".php" path is a cloud call (the desktop shell forwards them all), so the endpoints of the
// suite's other applications are never answered here either.
function networkOnly(pathname) {
  return pathname.endsWith('.php') || NETWORK_ONLY.some(name => pathname.endsWith('/' + name));
}

// Stores a successful answer; a failed store only means no offline copy of it.
function remember(request, response) {
  if (!response.ok) return Promise.resolve();
  const copy = response.clone();
  return caches.open(CACHE_NAME).then(cache => cache.put(request, copy)).catch(() => {});
}

// Page loads: the network first, the stored page (any query) or index.html when it fails.
async function pageLoad(event) {
  try {
    const response = await fetch(event.request);
    event.waitUntil(remember(event.request, response));
    return response;
  } catch (err) {
    const cache = await caches.open(CACHE_NAME);
    const stored = (await cache.match(event.request, { ignoreSearch: true })) || (await cache.match('index.html'));
    return stored || Response.error();
  }
}

// Other files: the stored copy at once, refreshed from the network in the background.
async function storedThenRefreshed(event) {
  const cache = await caches.open(CACHE_NAME);
  const stored = await cache.match(event.request);
  const network = fetch(event.request);
  event.waitUntil(network.then(response => remember(event.request, response)).catch(() => {}));
  return stored || network;
}

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE_NAME).then(cache => cache.addAll(PRECACHE)).then(() => self.skipWaiting()));
});

// The cache storage belongs to the whole origin: only this product's older caches are removed.
self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(name => name.startsWith(CACHE_PREFIX) && name !== CACHE_NAME).map(name => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (networkOnly(url.pathname)) return;
  if (url.origin !== self.location.origin) return;
  event.respondWith(request.mode === 'navigate' ? pageLoad(event) : storedThenRefreshed(event));
});

self.addEventListener('message', event => {
  if (event.data === 'SKIP_WAITING') self.skipWaiting();
});

self.addEventListener('sync', event => {
  if (event.tag !== SYNC_TAG) return;
  event.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true })
    .then(windows => windows.forEach(client => client.postMessage({ type: 'TARVEN_SYNC_REQUEST' }))));
});
