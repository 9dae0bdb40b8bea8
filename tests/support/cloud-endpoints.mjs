// The stand-in cloud's product calls under /vevorad: accounts with a cookie session, the
// data set per account and company, companies, integrations, backups, the registry
// pass-through, themes, e-invoice relaying and the assistant. State lives in memory.
import crypto from 'node:crypto';
import { readFileSync } from 'node:fs';

const registryCompanies = JSON.parse(
  readFileSync(new URL('./cloud-registry.json', import.meta.url), 'utf8'),
);

export const SESSION_COOKIE = 'tarven_session';
export const SECRET_MASK = '••••••••';
export const KEEP_SECRET = '__KEEP__';
// The first company of every account; the page uses the same id before it knows another.
export const FIRST_COMPANY_ID = 'default';

const SECRET_FIELDS = {
  paybysquare: ['apiKey'],
  eshop: ['apiKey', 'apiSecret'],
  epostman: ['token'],
  mubo: ['apiKey'],
  smtp: ['password'],
  bank: ['token'],
  webhooks: ['secret'],
  backup: ['accessToken', 'password', 'presignedUrl'],
};
const PROFILE_FIELDS = [
  'displayName', 'phone', 'companyName', 'companyIco',
  'companyDic', 'companyIcdph', 'companyAddress', 'billingEmail',
];
const COMPANY_FIELDS = ['name', 'ico', 'dic', 'icdph', 'phone', 'address', 'email'];
const MIN_PASSWORD = 8;

export function createState() {
  return { accounts: new Map(), sessions: new Map(), mails: [], backups: [], einvoices: [] };
}

// An answer with a status other than 2xx, thrown from a handler and sent as { error }.
class Refusal extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

const text = (value) => (value === undefined || value === null ? '' : String(value).trim());
const fold = (value) => text(value).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');

function hashPassword(password, salt = crypto.randomBytes(16).toString('hex')) {
  const hash = crypto.scryptSync(String(password), salt, 32, { N: 1024 }).toString('hex');
  return `${salt}:${hash}`;
}

function passwordMatches(stored, password) {
  const [salt, hash] = stored.split(':');
  const candidate = hashPassword(password, salt).split(':')[1];
  return crypto.timingSafeEqual(Buffer.from(hash, 'hex'), Buffer.from(candidate, 'hex'));
}

function emptyCompany(id, name) {
  return { id, name, ico: '', dic: '', icdph: '', phone: '', address: '', email: '', archived: false };
}

export function createAccount(state, { email, password, profile = {}, companies, activeCompanyId }) {
  const account = {
    email: text(email),
    passwordHash: hashPassword(password),
    profile: Object.fromEntries(PROFILE_FIELDS.map((field) => [field, text(profile[field])])),
    companies: (companies || [emptyCompany(FIRST_COMPANY_ID, 'Moja firma')]).map((company) => ({
      ...emptyCompany(company.id || crypto.randomUUID(), ''),
      ...company,
    })),
    activeCompanyId: '',
    dataSets: new Map(),
    integrations: new Map(),
    termsAccepted: false,
    legalVersion: '',
    registeredAt: new Date().toISOString(),
  };
  account.activeCompanyId = activeCompanyId || account.companies.find((c) => !c.archived)?.id || '';
  state.accounts.set(account.email.toLowerCase(), account);
  return account;
}

export function accountRecord(account) {
  return {
    email: account.email,
    profile: { ...account.profile },
    activeCompanyId: account.activeCompanyId,
    companies: account.companies.map((company) => ({ ...company })),
  };
}

// Version stamps only ever grow, even for two pushes within one millisecond.
function nextStamp(previous) {
  const last = previous ? Date.parse(previous) : 0;
  return new Date(Math.max(Date.now(), last + 1)).toISOString();
}

export function storeDataSet(account, companyId, data) {
  const updatedAt = nextStamp(account.dataSets.get(companyId)?.updatedAt);
  account.dataSets.set(companyId, { data, updatedAt });
  return updatedAt;
}

export function findAccount(state, email) {
  return state.accounts.get(text(email).toLowerCase());
}

function companyOf(account, companyId) {
  const company = account.companies.find((c) => c.id === text(companyId));
  if (!company) throw new Refusal(404, 'Firma sa nenašla.');
  return company;
}

function sessionCookie(host, token) {
  return `${SESSION_COOKIE}=${token}; Path=/; Domain=${host}; Secure; HttpOnly; SameSite=None`;
}

function expiredSessionCookie(host) {
  return `${SESSION_COOKIE}=; Path=/; Domain=${host}; Max-Age=0; Secure; HttpOnly; SameSite=None`;
}

function startSession(call, account) {
  const token = crypto.randomBytes(24).toString('base64url');
  call.state.sessions.set(token, account.email.toLowerCase());
  call.cookies.push(sessionCookie(call.host, token));
}

function endSessionsOf(state, account) {
  for (const [token, email] of state.sessions) {
    if (email === account.email.toLowerCase()) state.sessions.delete(token);
  }
}

function requirePassword(password) {
  if (String(password ?? '').length < MIN_PASSWORD) {
    throw new Refusal(400, `Heslo musí mať aspoň ${MIN_PASSWORD} znakov.`);
  }
}

// ---- accounts ----

function login({ state, body, ...call }) {
  const account = findAccount(state, body.email);
  if (!account || !passwordMatches(account.passwordHash, body.password ?? '')) {
    throw new Refusal(401, 'Nesprávny e-mail alebo heslo.');
  }
  startSession({ state, ...call }, account);
  return accountRecord(account);
}

function register({ state, body, ...call }) {
  const email = text(body.email);
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) throw new Refusal(400, 'Zadajte platný e-mail.');
  requirePassword(body.password);
  if (body.termsAccepted !== true) {
    throw new Refusal(400, 'Pre registráciu je potrebný súhlas s podmienkami.');
  }
  if (findAccount(state, email)) throw new Refusal(409, 'Účet s týmto e-mailom už existuje.');
  const account = createAccount(state, { email, password: body.password });
  account.termsAccepted = true;
  account.legalVersion = text(body.legalVersion);
  startSession({ state, ...call }, account);
  return accountRecord(account);
}

function requestReset({ state, body, origin }) {
  const account = findAccount(state, body.email);
  if (account) {
    const token = crypto.randomBytes(16).toString('hex');
    state.mails.push({ to: account.email, kind: 'reset', token, link: `${origin}/?reset=${token}` });
  }
  return { ok: true, message: 'Ak účet existuje, poslali sme naň odkaz na obnovu hesla.' };
}

function resetPassword({ state, body }) {
  const mail = state.mails.find((m) => m.kind === 'reset' && !m.used && m.token === text(body.token));
  const account = mail && findAccount(state, mail.to);
  if (!account) throw new Refusal(400, 'Odkaz na obnovu hesla je neplatný alebo už bol použitý.');
  requirePassword(body.password);
  account.passwordHash = hashPassword(body.password);
  mail.used = true;
  endSessionsOf(state, account);
  return { ok: true };
}

function saveProfile({ account, body }) {
  for (const field of PROFILE_FIELDS) account.profile[field] = text(body[field]);
  return accountRecord(account);
}

function changePassword({ account, body }) {
  if (!passwordMatches(account.passwordHash, body.currentPassword ?? '')) {
    throw new Refusal(400, 'Aktuálne heslo nie je správne.');
  }
  requirePassword(body.newPassword);
  account.passwordHash = hashPassword(body.newPassword);
  return { ok: true };
}

function logout({ state, account, sessionToken, host, cookies }) {
  if (account) state.sessions.delete(sessionToken);
  cookies.push(expiredSessionCookie(host));
  return { ok: true };
}

function exportData({ account }) {
  return {
    exportedAt: new Date().toISOString(),
    account: accountRecord(account),
    consent: { termsAccepted: account.termsAccepted, legalVersion: account.legalVersion },
    registeredAt: account.registeredAt,
    dataSets: [...account.dataSets].map(([companyId, set]) => ({ companyId, ...set })),
    integrations: Object.fromEntries(
      [...account.integrations].map(([companyId, settings]) => [companyId, maskSecrets(settings)]),
    ),
  };
}

function deleteAccount({ state, account, body, host, cookies }) {
  if (body.confirm !== 'VYMAZAŤ') throw new Refusal(400, 'Pre vymazanie účtu napíšte VYMAZAŤ.');
  endSessionsOf(state, account);
  state.accounts.delete(account.email.toLowerCase());
  cookies.push(expiredSessionCookie(host));
  return { ok: true };
}

// ---- synchronisation ----

function sync({ method, account, query, body }) {
  if (method === 'GET') {
    const companyId = companyOf(account, query.get('companyId')).id;
    const set = account.dataSets.get(companyId);
    return { data: set ? set.data : null, updatedAt: set ? set.updatedAt : null };
  }
  const companyId = companyOf(account, body.companyId).id;
  if (!body.data || typeof body.data !== 'object') throw new Refusal(400, 'Chýbajú údaje na synchronizáciu.');
  const current = account.dataSets.get(companyId);
  if (current && text(body.baseUpdatedAt) !== current.updatedAt) {
    throw new Refusal(409, 'Údaje boli medzitým zmenené na inom zariadení.', {
      serverData: current.data,
      serverUpdatedAt: current.updatedAt,
    });
  }
  return { ok: true, updatedAt: storeDataSet(account, companyId, body.data) };
}

// ---- companies ----

function saveCompany({ account, body }) {
  const fields = body.company && typeof body.company === 'object' ? body.company : {};
  const values = Object.fromEntries(COMPANY_FIELDS.map((field) => [field, text(fields[field])]));
  if (!values.name) throw new Refusal(400, 'Zadajte obchodné meno firmy.');
  if (text(fields.id)) {
    Object.assign(companyOf(account, fields.id), values);
  } else {
    const company = { ...emptyCompany(crypto.randomUUID(), ''), ...values };
    account.companies.push(company);
    account.activeCompanyId = company.id;
  }
  return accountRecord(account);
}

function setActiveCompany({ account, body }) {
  const company = companyOf(account, body.companyId);
  if (company.archived) throw new Refusal(400, 'Archivovanú firmu nie je možné aktivovať.');
  account.activeCompanyId = company.id;
  return accountRecord(account);
}

function archiveCompany({ account, body }) {
  const company = companyOf(account, body.companyId);
  const others = account.companies.filter((c) => !c.archived && c !== company);
  if (!others.length) throw new Refusal(400, 'Poslednú firmu nie je možné archivovať.');
  company.archived = true;
  if (account.activeCompanyId === company.id) account.activeCompanyId = others[0].id;
  return accountRecord(account);
}

// ---- integrations and connected backups ----

function maskSecrets(settings) {
  return Object.fromEntries(
    Object.entries(settings).map(([section, values]) => [
      section,
      Object.fromEntries(
        Object.entries(values).map(([field, value]) => [
          field,
          (SECRET_FIELDS[section] || []).includes(field) && value ? SECRET_MASK : value,
        ]),
      ),
    ]),
  );
}

function integrationsOf(account, companyId) {
  const id = companyOf(account, companyId).id;
  if (!account.integrations.has(id)) account.integrations.set(id, {});
  return account.integrations.get(id);
}

function getIntegrations({ account, query }) {
  return { settings: maskSecrets(integrationsOf(account, query.get('companyId'))) };
}

function saveIntegrations({ account, body }) {
  const stored = integrationsOf(account, body.companyId);
  if (!body.settings || typeof body.settings !== 'object') throw new Refusal(400, 'Chýbajú nastavenia.');
  for (const [section, values] of Object.entries(body.settings)) {
    if (!SECRET_FIELDS[section] || !values || typeof values !== 'object') continue;
    const previous = stored[section] || {};
    stored[section] = Object.fromEntries(
      Object.entries(values).map(([field, value]) => [
        field,
        value === KEEP_SECRET ? previous[field] ?? '' : value,
      ]),
    );
  }
  return { settings: maskSecrets(stored) };
}

function testIntegration({ account, body }) {
  if (!SECRET_FIELDS[body.type]) throw new Refusal(400, 'Neznámy typ integrácie.');
  const section = integrationsOf(account, body.companyId)[body.type] || {};
  if (!Object.values(section).some((value) => text(value))) {
    throw new Refusal(400, 'Integrácia nie je nastavená.');
  }
  return { ok: true, message: 'Pripojenie je overené.' };
}

function backupNow({ state, account, body }) {
  const settings = integrationsOf(account, body.companyId);
  if (!body.data || typeof body.data !== 'object') throw new Refusal(400, 'Chýbajú údaje zálohy.');
  const provider = settings.backup?.provider || 'download';
  const name = text(body.companyName).replace(/[^A-Za-z0-9._-]+/g, '-') || 'firma';
  const filename = `TARVEN-zaloha-${name}-${new Date().toISOString().replace(/[:.]/g, '-')}.json`;
  const content = JSON.stringify(body.data, null, 2);
  state.backups.push({ email: account.email, companyId: text(body.companyId), provider, filename, content });
  return provider === 'download'
    ? { ok: true, filename, download: true, content }
    : { ok: true, filename, uploaded: true, provider };
}

// ---- registry pass-through ----

function registryDetail(company) {
  const { register, ...detail } = company;
  return { ...detail, register };
}

function registrySummary(company) {
  const { name, ico, legalForm, status, register } = company;
  return { name, ico, legalForm, status, register };
}

function registry({ query }) {
  const path = text(query.get('path'));
  if (!path.startsWith('/v1/')) throw new Refusal(400, 'Neplatná cesta registra.');
  const url = new URL(path, 'https://registry.invalid');
  const detail = url.pathname.match(/^\/v1\/(lookup|companies)\/(\d+)$/);
  if (detail) {
    const company = registryCompanies.find((c) => c.ico === detail[2]);
    if (!company) throw new Refusal(404, 'Firma sa nenašla.');
    return detail[1] === 'lookup' ? { company: registryDetail(company) } : registryDetail(company);
  }
  if (url.pathname !== '/v1/search') throw new Refusal(404, 'Neznáma cesta registra.');
  const wanted = fold(url.searchParams.get('q'));
  const digits = wanted.replace(/\D/g, '');
  const register = text(url.searchParams.get('register'));
  const limit = Math.min(Number(url.searchParams.get('limit')) || 20, 50);
  const found = registryCompanies.filter(
    (c) =>
      (!register || c.register === register) &&
      wanted.length >= 2 &&
      (fold(c.name).includes(wanted) || (digits.length >= 2 && c.ico.startsWith(digits))),
  );
  return { results: found.slice(0, limit).map(registrySummary), total: found.length };
}

// ---- themes ----

const THEME_WORDS = [
  ['tmavomodr', { accent: '#1e3a8a', secondary: '#0f172a' }],
  ['modr', { accent: '#2563eb' }],
  ['zelen', { accent: '#15803d' }],
  ['cerven', { accent: '#b91c1c' }],
  ['fialov', { accent: '#6d28d9' }],
  ['oranz', { accent: '#c2410c' }],
  ['zlat', { accent: '#a16207' }],
  ['elegant', { layout: 'elegant', headingStyle: 'serif' }],
  ['minimal', { layout: 'minimal', tableStyle: 'minimal' }],
  ['klasick', { layout: 'classic' }],
  ['vyrazn', { headingStyle: 'bold', showHeaderBand: true }],
  ['velk', { headingStyle: 'uppercase' }],
  ['kompakt', { density: 'compact' }],
  ['vzdusn', { density: 'airy' }],
  ['jemn', { tableStyle: 'soft' }],
  ['pln', { tableStyle: 'solid' }],
  ['zaobl', { borderRadius: 12 }],
];

function theme({ body }) {
  const description = text(body.message);
  if (description.length < 3) throw new Refusal(400, 'Opíšte šablónu podrobnejšie.');
  const words = fold(description);
  const template = {
    name: `Motív ${description.replace(/[^\p{L}\p{N}\s-]/gu, '').split(/\s+/).slice(0, 3).join(' ')}`.slice(0, 50),
    layout: 'modern',
    accent: '#4f46e5',
    secondary: '#182033',
    headingStyle: 'clean',
    tableStyle: 'lines',
    density: 'comfortable',
    borderRadius: 4,
    showHeaderBand: false,
    description: description.slice(0, 180),
  };
  for (const [word, choice] of [...THEME_WORDS].reverse()) {
    if (words.includes(word)) Object.assign(template, choice);
  }
  return { template };
}

// ---- e-invoice relaying ----

const EINVOICE_CHECKS = [
  [/<(\w+:)?Invoice[\s>]/, 'XML neobsahuje element Invoice.'],
  [/urn:oasis:names:specification:ubl:schema:xsd:Invoice-2/, 'Chýba menný priestor UBL Invoice-2.'],
  [/<cbc:CustomizationID>[^<]*urn:cen\.eu:en16931:2017/, 'Chýba CustomizationID podľa EN 16931.'],
  [/<cbc:ID>[^<]+<\/cbc:ID>/, 'Chýba číslo faktúry (cbc:ID).'],
  [/<cbc:IssueDate>\d{4}-\d{2}-\d{2}<\/cbc:IssueDate>/, 'Chýba dátum vystavenia (cbc:IssueDate).'],
  [/<cac:AccountingSupplierParty>/, 'Chýba dodávateľ (AccountingSupplierParty).'],
  [/<cac:AccountingCustomerParty>/, 'Chýba odberateľ (AccountingCustomerParty).'],
  [/<cac:LegalMonetaryTotal>/, 'Chýbajú súčty dokladu (LegalMonetaryTotal).'],
];
const EINVOICE_ADVICE = [
  [/<cbc:EndpointID schemeID="0245">/, 'Chýba elektronická adresa v schéme 0245.'],
  [/<cac:PaymentMeans>/, 'Chýba spôsob úhrady (PaymentMeans).'],
];

function requireXml(body) {
  const xml = text(body.xml);
  if (!xml) throw new Refusal(400, 'Chýba XML faktúry.');
  return xml;
}

function requireProvider(body) {
  let url = null;
  try {
    url = new URL(text(body.url));
  } catch {
    url = null;
  }
  if (!url || url.protocol !== 'https:') {
    throw new Refusal(400, 'API adresa poskytovateľa musí začínať https://.');
  }
  if (!text(body.token)) throw new Refusal(400, 'Chýba API token poskytovateľa.');
}

function prevalidate({ body }) {
  const xml = requireXml(body);
  const missing = (checks) => checks.filter(([pattern]) => !pattern.test(xml)).map(([, message]) => message);
  const errors = missing(EINVOICE_CHECKS);
  return { validation: { valid: errors.length === 0, errors, warnings: missing(EINVOICE_ADVICE) } };
}

const escapeXml = (value) =>
  text(value).replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);

function generateTdd({ body }) {
  requireXml(body);
  const uuid = crypto.randomUUID();
  const xml = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<TaxDataDocument xmlns="urn:tarven:sk-tdd:draft">',
    `  <UUID>${uuid}</UUID>`,
    `  <InvoiceNumber>${escapeXml(body.invoiceNumber)}</InvoiceNumber>`,
    `  <RepresentativeDIC>${escapeXml(body.representativeDic)}</RepresentativeDIC>`,
    '</TaxDataDocument>',
  ].join('\n');
  return { xml, uuid };
}

function testProvider({ body }) {
  requireProvider(body);
  const mode = body.mode === 'production' ? 'produkčný' : 'testovací';
  return { ok: true, message: `Poskytovateľ odpovedá (${mode} režim).` };
}

function sendEinvoice({ state, body }) {
  requireProvider(body);
  const xml = requireXml(body);
  if (!/^0245:\d{10}$/.test(text(body.receiverId))) {
    throw new Refusal(422, 'Neplatný identifikátor príjemcu.');
  }
  const answer = {
    status: 'sent',
    messageId: `AS4-${crypto.randomUUID()}`,
    mode: body.mode === 'production' ? 'production' : 'test',
    receivedAt: new Date().toISOString(),
  };
  state.einvoices.push({ ...answer, invoiceNumber: text(body.invoiceNumber), receiverId: body.receiverId, xml });
  return answer;
}

// ---- assistant ----

const DRAFT_TYPES = [
  [/dobropis/, 'credit'],
  [/proform/, 'proforma'],
  [/ponuk|cenov/, 'offer'],
  [/zalohov/, 'advance'],
  [/dodac/, 'delivery'],
];

function invoiceDraft(message) {
  const folded = fold(message);
  const customer = message.match(/(?:firme|pre|odberateľovi|zákazníkovi)\s+(.+?)(?=\s+za\s|,|$)/i);
  const item = message.match(/\bza\s+(.+?)\s+(\d+(?:[.,]\d+)?)\s*(?:eur|€)/i);
  const due = folded.match(/splatnos\D*(\d{1,3})/);
  return {
    documentType: DRAFT_TYPES.find(([pattern]) => pattern.test(folded))?.[1] || 'invoice',
    customerQuery: customer ? customer[1].trim() : '',
    dueDays: due ? Number(due[1]) : 14,
    items: [
      {
        description: item ? item[1].trim() : 'Služby podľa dohody',
        quantity: 1,
        unit: 'ks',
        unitPrice: item ? Number(item[2].replace(',', '.')) : 0,
        vatRate: 23,
      },
    ],
    note: '',
  };
}

function assistant({ body }) {
  const message = text(body.message);
  if (!message) throw new Refusal(400, 'Chýba otázka.');
  if (body.task === 'invoice_draft') {
    const draft = invoiceDraft(message);
    const to = draft.customerQuery ? ` (odberateľ: ${draft.customerQuery})` : '';
    return { draft, reply: `Návrh dokladu je pripravený${to}. Skontrolujte ho pred uložením.`, mode: 'ai' };
  }
  return { reply: `MUBO odpovedá na otázku: ${message}`, mode: 'ai' };
}

// ---- suite navigation ----

// Marks a handler result that is a whole answer (status, headers, body) rather than JSON.
const RAW_ANSWER = Symbol('raw answer');

function singleSignOn({ query }) {
  let target = null;
  try {
    target = new URL(text(query.get('return')));
  } catch {
    target = null;
  }
  if (!target || !/^https?:$/.test(target.protocol)) throw new Refusal(400, 'Neplatná návratová adresa.');
  return { [RAW_ANSWER]: true, status: 302, headers: { Location: target.href }, body: '' };
}

// ---- dispatch ----

const ACCOUNT = { auth: true };
const CALLS = {
  'api.php': {
    login: { method: 'POST', run: login },
    register: { method: 'POST', run: register },
    request_reset: { method: 'POST', run: requestReset },
    reset_password: { method: 'POST', run: resetPassword },
    me: { method: 'GET', ...ACCOUNT, run: ({ account }) => accountRecord(account) },
    profile: { method: 'POST', ...ACCOUNT, run: saveProfile },
    change_password: { method: 'POST', ...ACCOUNT, run: changePassword },
    logout: { method: 'POST', run: logout },
    sync: { method: ['GET', 'POST'], ...ACCOUNT, run: sync },
    export_data: { method: 'GET', ...ACCOUNT, run: exportData },
    delete_account: { method: 'DELETE', ...ACCOUNT, run: deleteAccount },
    company_save: { method: 'POST', ...ACCOUNT, run: saveCompany },
    company_set_active: { method: 'POST', ...ACCOUNT, run: setActiveCompany },
    company_archive: { method: 'POST', ...ACCOUNT, run: archiveCompany },
  },
  'integration-api.php': {
    get: { method: 'GET', ...ACCOUNT, run: getIntegrations },
    save: { method: 'POST', ...ACCOUNT, run: saveIntegrations },
    test: { method: 'POST', ...ACCOUNT, run: testIntegration },
    backup_now: { method: 'POST', ...ACCOUNT, run: backupNow },
  },
  'efaktura-api.php': {
    prevalidate: { method: 'POST', run: prevalidate },
    generate_tdd: { method: 'POST', run: generateTdd },
    test: { method: 'POST', run: testProvider },
    send: { method: 'POST', run: sendEinvoice },
  },
  'registry.php': { method: 'GET', run: registry },
  'invoice-template-api.php': { method: 'POST', run: theme },
  'mubo.php': { method: 'POST', run: assistant },
  'sso.php': { method: 'GET', run: singleSignOn },
};

function findCall(file, query) {
  const entry = CALLS[file];
  if (!entry || entry.run) return entry;
  const call = entry[query.get('action') || ''];
  if (!call) throw new Refusal(400, 'Neznáma akcia.');
  return call;
}

function parseBody(bodyText) {
  if (!bodyText) return {};
  try {
    const body = JSON.parse(bodyText);
    return body && typeof body === 'object' ? body : {};
  } catch {
    throw new Refusal(400, 'Neplatný JSON.');
  }
}

function readCookie(header, name) {
  for (const piece of String(header || '').split(';')) {
    const [key, ...value] = piece.trim().split('=');
    if (key === name) return value.join('=');
  }
  return '';
}

// Answers one product call; `path` is the part after /vevorad. Returns
// { status, headers, body } with body a JSON value, or null when the path is no product call.
export function answerProductCall(state, { method, path, query, headers, bodyText, host, origin }) {
  const file = path.replace(/^\//, '');
  const cookies = [];
  try {
    const call = findCall(file, query);
    if (!call) return null;
    const methods = [call.method].flat();
    if (!methods.includes(method)) throw new Refusal(405, 'Nepodporovaná metóda.');
    const sessionToken = readCookie(headers.cookie, SESSION_COOKIE);
    const account = findAccount(state, state.sessions.get(sessionToken) || '') || null;
    if (call.auth && !account) throw new Refusal(401, 'Nie ste prihlásený.');
    const body = method === 'GET' ? {} : parseBody(bodyText);
    const result = call.run({ state, method, query, body, account, sessionToken, cookies, host, origin });
    if (result[RAW_ANSWER]) return { ...result, headers: { ...result.headers, 'Set-Cookie': cookies } };
    return { status: 200, headers: { 'Set-Cookie': cookies }, body: result };
  } catch (failure) {
    if (!(failure instanceof Refusal)) throw failure;
    return {
      status: failure.status,
      headers: { 'Set-Cookie': cookies },
      body: { error: failure.message, ...failure.extra },
    };
  }
}

// What a test may inspect: every account with its data sets and unmasked integrations.
export function snapshot(state) {
  return {
    accounts: [...state.accounts.values()].map((account) => ({
      ...accountRecord(account),
      termsAccepted: account.termsAccepted,
      legalVersion: account.legalVersion,
      dataSets: Object.fromEntries(account.dataSets),
      integrations: Object.fromEntries(account.integrations),
    })),
    sessions: state.sessions.size,
    mails: state.mails,
    backups: state.backups,
    einvoices: state.einvoices,
  };
}
