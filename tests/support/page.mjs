// Browser-test helpers for the page's own storage: seed it before the application boots,
// wait for the boot, and read back what the page stored in IndexedDB.

const DATABASE = 'tarven-offline-v2';
// A plain file of the same origin: storage can be prepared there without booting the application.
const QUIET_PAGE = '/legal.css';

const asStoredText = value => (typeof value === 'string' ? value : JSON.stringify(value));

// Puts device-wide or scoped local-storage entries in place before the first boot.
export async function seedLocalStorage(page, entries) {
  await page.goto(QUIET_PAGE);
  await page.evaluate(values => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, Object.fromEntries(Object.entries(entries).map(([key, value]) => [key, asStoredText(value)])));
}

// Writes scope keys straight into the database (objects are stored as their JSON text),
// letting the page's own module create the database first.
export async function seedDatabase(page, scope, entries) {
  await page.goto(QUIET_PAGE);
  await page.addScriptTag({ url: '/offline-db.js' });
  const values = Object.fromEntries(Object.entries(entries).map(([key, value]) => [key, asStoredText(value)]));
  await page.evaluate(async ({ database, scope, values }) => {
    await window.TarvenOffline.init(scope);
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open(database);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const tx = db.transaction('kv', 'readwrite');
    const updatedAt = new Date().toISOString();
    for (const [key, value] of Object.entries(values)) {
      tx.objectStore('kv').put({ id: scope + '::' + key, scope, key, value, updatedAt });
    }
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, { database: DATABASE, scope, values });
}

// Every record of one object store ('kv', 'syncQueue' or 'meta'), read from the current page.
export function readDatabase(page, store = 'kv') {
  return page.evaluate(async ({ database, store }) => {
    const known = await indexedDB.databases();
    if (!known.some(entry => entry.name === database)) return [];
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open(database);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const tx = db.transaction(store, 'readonly');
    const request = tx.objectStore(store).getAll();
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
    return request.result;
  }, { database: DATABASE, store });
}

// The kv records of one scope as a map from key to stored value.
export async function readScopeRecords(page, scope) {
  const records = await readDatabase(page, 'kv');
  return Object.fromEntries(records.filter(record => record.scope === scope).map(record => [record.key, record.value]));
}

// Waits until the page's local store has finished loading.
export function appReady(page) {
  return page.waitForFunction(() => window.TarvenOffline && window.TarvenOffline.isReady());
}

// Opens a page of the application and waits until its local store has finished loading.
export async function openApp(page, path = '/') {
  await page.goto(path);
  await appReady(page);
}

export async function reloadApp(page) {
  await page.reload();
  await appReady(page);
}

// Takes IndexedDB away from every page the test opens (init scripts run in the order added).
export function withoutIndexedDB(page) {
  return page.addInitScript(() => { delete Object.getPrototypeOf(window).indexedDB; delete window.indexedDB; });
}

// Records the message of every blocking dialog. Prompts take the next of `answers` (none or
// null cancels); other dialogs are accepted or dismissed as `accept` says.
export function collectDialogs(page, { accept = true, answers = [] } = {}) {
  const messages = [];
  page.on('dialog', dialog => {
    messages.push(dialog.message());
    if (dialog.type() === 'prompt') {
      const answer = answers.shift();
      if (answer === null || answer === undefined) dialog.dismiss();
      else dialog.accept(answer);
    } else if (accept) {
      dialog.accept();
    } else {
      dialog.dismiss();
    }
  });
  return messages;
}

// Uncaught errors of the page's scripts (resource loads such as the browser's favicon request do not count).
export function scriptErrors(page) {
  const errors = [];
  page.on('pageerror', error => errors.push(error.message));
  return errors;
}

// Script errors plus console errors, for a test to assert on. Chromium sometimes asks for
// /favicon.ico on its own before it reads the page's icon link, and it reports the cloud's 401
// to the start's session check without a session; neither is the page's fault.
export function collectErrors(page) {
  const errors = scriptErrors(page);
  page.on('console', message => {
    if (message.type() !== 'error') return;
    const url = new URL(message.location().url || 'about:blank');
    if (url.pathname === '/favicon.ico') return;
    // The session check at start asks the cloud whether a session is alive; no session is a 401.
    if (url.pathname === '/api.php' && url.search === '?action=me' && message.text().includes('401')) return;
    errors.push(message.text());
  });
  return errors;
}
