// TARVEN offline store: IndexedDB behind a synchronous in-memory mirror of the active scope.
(function () {
  'use strict';

  const DB_NAME = 'tarven-offline-v2';
  const DB_VERSION = 2;
  const KV = 'kv';
  const QUEUE = 'syncQueue';
  const META = 'meta';

  let dbPromise = null;
  let openDb = null;
  let activeScope = 'guest';
  let ready = false;
  let activations = 0;
  const mirror = new Map();

  const now = () => new Date().toISOString();
  const recordId = (scope, key) => scope + '::' + key;

  function transactionDone(tx, errorText, abortText) {
    return new Promise((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(errorText ? new Error(errorText) : tx.error);
      tx.onabort = () => reject(abortText ? new Error(abortText) : tx.error || new Error('Transakcia bola zrušená.'));
    });
  }

  function createStores(db) {
    if (!db.objectStoreNames.contains(KV)) {
      db.createObjectStore(KV, { keyPath: 'id' }).createIndex('scope', 'scope', { unique: false });
    }
    if (!db.objectStoreNames.contains(QUEUE)) {
      const queue = db.createObjectStore(QUEUE, { keyPath: 'id', autoIncrement: true });
      queue.createIndex('scope', 'scope', { unique: false });
      queue.createIndex('createdAt', 'createdAt', { unique: false });
    }
    if (!db.objectStoreNames.contains(META)) db.createObjectStore(META, { keyPath: 'key' });
  }

  // Opened once per page; a failure stays the answer for the page's whole life.
  function openDatabase() {
    if (dbPromise) return dbPromise;
    dbPromise = new Promise((resolve, reject) => {
      if (!window.indexedDB) throw new Error('IndexedDB nie je dostupné.');
      const request = window.indexedDB.open(DB_NAME, DB_VERSION);
      request.onupgradeneeded = () => createStores(request.result);
      request.onsuccess = () => resolve(openDb = request.result);
      request.onerror = () => reject(request.error && request.error.message ? request.error : new Error('Databázu sa nepodarilo otvoriť.'));
      request.onblocked = () => reject(new Error('Databázu blokuje iná otvorená karta.'));
    });
    return dbPromise;
  }

  // Runs one request in its own transaction and resolves with its result once the transaction commits.
  async function inStore(name, mode, makeRequest) {
    const db = await openDatabase();
    const tx = db.transaction(name, mode);
    const done = transactionDone(tx);
    const request = makeRequest(tx.objectStore(name));
    await done;
    return request ? request.result : undefined;
  }

  function deleteScopeEntries(store, scope) {
    const cursorRequest = store.index('scope').openKeyCursor(IDBKeyRange.only(scope));
    cursorRequest.onsuccess = () => {
      const cursor = cursorRequest.result;
      if (!cursor) return;
      store.delete(cursor.primaryKey);
      cursor.continue();
    };
  }

  function readLocalStorage(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (err) {
      return null;
    }
  }

  // Copies older local-storage values into the database; keys the database already holds win.
  async function migrate(scope, keys, loaded) {
    const records = [];
    for (const key of keys) {
      if (loaded.has(key)) continue;
      let value = readLocalStorage(key + '::' + encodeURIComponent(scope));
      if (value === null && scope === 'guest') value = readLocalStorage(key);
      if (value === null) continue;
      records.push({ id: recordId(scope, key), scope, key, value, updatedAt: now() });
    }
    if (!records.length) return;
    const db = await openDatabase();
    const tx = db.transaction(KV, 'readwrite');
    const done = transactionDone(tx, 'Migrácia zlyhala.', 'Migrácia bola zrušená.');
    const store = tx.objectStore(KV);
    for (const record of records) store.put(record);
    await done;
    for (const record of records) loaded.set(record.key, record.value);
  }

  async function activate(scope, keys) {
    const target = scope || 'guest';
    const activation = ++activations;
    activeScope = target;
    const records = await inStore(KV, 'readonly', store => store.index('scope').getAll(target));
    const loaded = new Map(records.map(record => [record.key, record.value]));
    await migrate(target, keys || [], loaded);
    // A later activation owns the mirror once it has started.
    if (activation === activations) {
      mirror.clear();
      loaded.forEach((value, key) => mirror.set(key, value));
      ready = true;
    }
    return target;
  }

  async function init(scope = 'guest', keys = []) {
    const active = await activate(scope, keys);
    return { scope: active, keys: Array.from(mirror.keys()) };
  }

  // One write on the key-value store. With the database open, its transaction starts in this very
  // task and is committed at once, so that a write made while the page unloads still lands.
  function writeKv(makeRequest, failureLabel) {
    const run = db => {
      const tx = db.transaction(KV, 'readwrite');
      const done = transactionDone(tx);
      makeRequest(tx.objectStore(KV));
      if (tx.commit) tx.commit();
      return done;
    };
    let written;
    try {
      written = openDb ? run(openDb) : openDatabase().then(run);
    } catch (err) {
      written = Promise.reject(err);
    }
    written.catch(err => console.error(failureLabel, err));
  }

  function setScope(scope = 'guest', keys = []) {
    return activate(scope, keys);
  }

  function readSync(key, fallback = null) {
    return mirror.has(key) ? mirror.get(key) : fallback;
  }

  function writeSync(key, value) {
    mirror.set(key, value);
    const record = { id: recordId(activeScope, key), scope: activeScope, key, value, updatedAt: now() };
    writeKv(store => store.put(record), 'TARVEN IndexedDB write:');
    return true;
  }

  function remove(key) {
    mirror.delete(key);
    const id = recordId(activeScope, key);
    writeKv(store => store.delete(id), 'TARVEN IndexedDB delete:');
  }

  async function clearScope(scope = activeScope) {
    const db = await openDatabase();
    const tx = db.transaction([KV, QUEUE], 'readwrite');
    const done = transactionDone(tx);
    deleteScopeEntries(tx.objectStore(KV), scope);
    deleteScopeEntries(tx.objectStore(QUEUE), scope);
    await done;
    if (scope === activeScope) mirror.clear();
  }

  // Several keys of the active scope and a queue entry for each of `queued`, in one transaction:
  // either all of them are stored or none. Completes once the transaction has committed; the
  // mirror takes the values only then.
  async function writeAll(values, queued = []) {
    const db = await openDatabase();
    const scope = activeScope;
    const entries = Object.entries(values);
    const tx = db.transaction([KV, QUEUE], 'readwrite');
    const done = transactionDone(tx);
    try {
      const updatedAt = now();
      const kv = tx.objectStore(KV);
      for (const [key, value] of entries) kv.put({ id: recordId(scope, key), scope, key, value, updatedAt });
      const queue = tx.objectStore(QUEUE);
      for (const resource of queued) queue.add({ scope, resource, operation: 'upsert', entityId: '', createdAt: updatedAt, attempts: 0 });
    } catch (err) {
      done.catch(() => {});
      tx.abort();
      throw err;
    }
    await done;
    if (scope === activeScope) for (const [key, value] of entries) mirror.set(key, value);
  }

  async function queueMutation(resource, operation = 'upsert', entityId = '') {
    const entry = { scope: activeScope, resource, operation, entityId, createdAt: now(), attempts: 0 };
    await inStore(QUEUE, 'readwrite', store => store.add(entry));
  }

  function pending(scope = activeScope) {
    return inStore(QUEUE, 'readonly', store => store.index('scope').getAll(scope));
  }

  async function clearQueue(scope = activeScope) {
    await inStore(QUEUE, 'readwrite', store => { deleteScopeEntries(store, scope); });
  }

  async function estimate() {
    if (!navigator.storage || !navigator.storage.estimate) return { usage: 0, quota: 0, percent: 0 };
    const figures = await navigator.storage.estimate();
    const usage = Number(figures.usage) || 0;
    const quota = Number(figures.quota) || 0;
    const percent = quota ? Math.round((usage / quota) * 1000) / 10 : 0;
    return { usage, quota, percent };
  }

  async function persistStorage() {
    if (!navigator.storage || !navigator.storage.persist) return false;
    return navigator.storage.persist();
  }

  window.TarvenOffline = {
    init,
    setScope,
    readSync,
    writeSync,
    remove,
    clearScope,
    writeAll,
    queueMutation,
    pending,
    clearQueue,
    estimate,
    persistStorage,
    isReady: () => ready,
    scope: () => activeScope,
  };
})();
