// ===== assistant =====
// The chat state lives only in the page: the last turns and whether a question is being answered.
const muboState = { history: [], busy: false };
const MUBO_HISTORY_SENT = 8;
const MUBO_HISTORY_KEPT = 10;
const MUBO_FOCUS_DELAY_MS = 120;
const MUBO_PULSE_MS = 2400;
const MUBO_QUESTION_CONTEXT = 'TARVEN FAKTÚRY – fakturačná aplikácia';
const MUBO_DRAFT_CONTEXT = 'TARVEN FAKTÚRY';
const MUBO_DRAFT_REPLY = 'Pripravila som návrh faktúry a doplnila ho do formulára.';
const MUBO_OFFLINE_DRAFT_REPLY = 'Pripravila som základný návrh offline. Skontrolujte firmu, položku, cenu a DPH.';
const MUBO_DECLINED_REPLY = 'Návrh som do formulára nevložila, rozpracovaný doklad zostal bez zmeny.';
const MUBO_QUICK_QUESTIONS = [
  ['Vystaviť faktúru', 'Vystav faktúru firme ABC s.r.o. za montáž zábradlia 650 eur'],
  ['Po splatnosti', 'Ukáž faktúry po splatnosti'],
  ['Mesačný zisk', 'Koľko som zarobil tento mesiac?'],
  ['Offline režim', 'Ako funguje offline synchronizácia?'],
];
const MUBO_PLACEHOLDER = 'Napr. Vystav faktúru firme ABC za montáž 650 €…';

// Local answers, tried in order on the normalised text; the first pattern found anywhere wins.
const MUBO_OFFLINE_RULES = [
  [/nova faktur|vytvor[\s\S]*faktur|fakturov/, 'Otvorte aplikáciu a kliknite na „＋ Nová faktúra“. Vyberte alebo vyhľadajte odberateľa, pridajte položky a faktúru uložte. Potom ju môžete vytlačiť, uložiť ako PDF alebo odoslať e-mailom.'],
  [/register|vyhlad[\s\S]*firm|ico|odberatel/, 'Pri pridávaní odberateľa začnite písať názov firmy alebo IČO. Výsledky z obchodného a živnostenského registra sa zobrazujú priebežne. Kliknutím na firmu sa dostupné údaje automaticky doplnia.'],
  [/dph|platitel|dan/, 'Typ podnikateľa a režim DPH nastavíte v profile. Aplikácia tomu prispôsobí polia aj výpočty faktúry. Konkrétnu daňovú povinnosť si vždy overte s účtovníkom alebo daňovým poradcom.'],
  [/windows|android|iphone|ipad|ios|instal|stiah/, 'V časti „Aplikácia pre každé zariadenie“ vyberte Windows, Android alebo iPhone/iPad. Windows a Android ponúknu inštaláciu cez Chrome alebo Edge; na iPhone použite Safari → Zdieľať → Pridať na plochu.'],
  [/cloud|offline|synchron|zaloh/, 'TARVEN FAKTÚRY ukladá pracovné údaje lokálne, takže môžete pokračovať aj bez internetu. Po prihlásení a opätovnom pripojení sa zmeny synchronizujú s TARVEN Cloudom. Odporúčam zapnúť aj pravidelné zálohy.'],
  [/prihlas|registr|ucet|hesl/, 'Na úvodnej stránke vyberte Prihlásenie alebo Registráciu. Prihlásený účet umožní cloudovú synchronizáciu medzi zariadeniami; režim bez účtu zostáva iba v danom zariadení.'],
  [/pay by square|qr|platb/, 'PAY by square nastavíte v profile doplnením API kľúča, IBAN-u a názvu príjemcu. QR kód sa potom môže pridať na bezhotovostné faktúry.'],
];
const MUBO_DEFAULT_REPLY = 'Momentálne pomáham v offline režime. Viem poradiť s vytvorením faktúry, vyhľadaním firmy, DPH profilom, inštaláciou, prihlásením, PAY by square a synchronizáciou. Skúste otázku spresniť.';

// A verb at the start of a word, then a document word at most 25 characters further. Forms that
// describe documents rather than order one (vystavené, vystavenie, vystavovanie, vystavil, príprava)
// do not count, so "Kde nájdem vystavené faktúry?" stays a question.
const MUBO_COMMAND_PATTERN = /(?:^|[^a-z0-9])(?:vystav|vytvor|priprav|urob)(?!en|ovan|il|a(?![a-z]))[\s\S]{0,25}?(?:faktur|cenov|ponuk|dobropis|proform)/;

// The local draft's patterns, on the message as typed.
const MUBO_PRICE_PATTERN = /(\d+(?:[.,]\d{1,2})?)\s*(?:€|eur)/iu;
const MUBO_CUSTOMER_PATTERN = /(?:firme|spoločnosti|pre)\s+([\s\S]*?)(?=\s+za\s|\s+sumou|\s+vo výške|$)/iu;
const MUBO_DESCRIPTION_PATTERN = /\s+za\s+([\s\S]*?)(?=\s+za\s+\d|\s+v sume|\s+sumou|\s+\d+(?:[.,]\d{1,2})?\s*(?:€|eur)|$)/iu;
const MUBO_DRAFT_TYPES = [['ponuk', 'offer'], ['dobropis', 'credit'], ['proform', 'proforma']];
const MUBO_MAX_DUE_DAYS = 365;

function normalizeText(text) {
  return String(text ?? '').toLocaleLowerCase('sk').normalize('NFD').replace(/[\u0300-\u036f]/g, '');
}

function looksLikeInvoiceCommand(text) {
  return MUBO_COMMAND_PATTERN.test(normalizeText(text));
}

function muboOfflineReply(message) {
  const text = normalizeText(message);
  const rule = MUBO_OFFLINE_RULES.find(([pattern]) => pattern.test(text));
  return rule ? rule[1] : MUBO_DEFAULT_REPLY;
}

function offlineInvoiceDraft(message) {
  const text = String(message ?? '');
  const price = text.match(MUBO_PRICE_PATTERN);
  const customer = text.match(MUBO_CUSTOMER_PATTERN);
  const description = text.match(MUBO_DESCRIPTION_PATTERN);
  const normalized = normalizeText(text);
  const type = MUBO_DRAFT_TYPES.find(([word]) => normalized.includes(word));
  return {
    documentType: type ? type[1] : 'invoice',
    customerQuery: customer ? customer[1].trim() : '',
    dueDays: PAYMENT_TERM_DAYS,
    items: [{
      description: description ? description[1].trim() : 'Služby podľa dohody',
      quantity: 1,
      unit: 'ks',
      unitPrice: price ? Number(price[1].replace(',', '.')) : 0,
      vatRate: defaultVatRate(),
    }],
    note: '',
  };
}

function muboToggle(open) {
  const panel = $('muboPanel');
  const wasOpen = panel.classList.contains('open');
  const show = typeof open === 'boolean' ? open : !wasOpen;
  panel.classList.toggle('open', show);
  panel.setAttribute('aria-hidden', String(!show));
  $('muboLaunch').setAttribute('aria-expanded', String(show));
  if (show && !wasOpen) setTimeout(() => $('muboInput').focus(), MUBO_FOCUS_DELAY_MS);
  // Focus must not stay inside a panel that is no longer shown.
  else if (panel.contains(document.activeElement)) $('muboLaunch').focus();
}

function muboAddMessage(role, text) {
  const message = document.createElement('div');
  message.className = 'mubo-message ' + role;
  message.textContent = text;
  $('muboMessages').appendChild(message);
  muboScrollToEnd();
  return message;
}

function muboScrollToEnd() {
  const list = $('muboMessages');
  list.scrollTop = list.scrollHeight;
}

function muboTyping(on) {
  $('muboTyping')?.remove();
  if (!on) return;
  const typing = document.createElement('div');
  typing.id = 'muboTyping';
  typing.className = 'mubo-typing';
  typing.innerHTML = '<span></span><span></span><span></span>';
  $('muboMessages').appendChild(typing);
  muboScrollToEnd();
}

function muboSetStatus(label, online = true) {
  const status = $('muboStatus');
  status.querySelector('.mubo-status-label').textContent = label;
  status.classList.toggle('offline', !online);
}

function muboDraftCard() {
  const card = document.createElement('div');
  card.className = 'mubo-draft-card';
  card.innerHTML = '<strong>Návrh bol vložený do faktúry</strong>'
    + '<small>MUBO doklad sama neodošle. Pred uložením ho vždy skontrolujte.</small>'
    + '<button class="btn small" type="button" onclick="muboToggle(false); showTab(\'edit\', navButton(\'edit\'))">Otvoriť návrh</button>';
  return card;
}

// The common start of an exchange; returns the history sent with the question.
function muboBegin(text) {
  const history = muboState.history.slice(-MUBO_HISTORY_SENT);
  muboState.busy = true;
  muboAddMessage('user', text);
  $('muboQuick').hidden = true;
  $('muboSend').disabled = true;
  muboTyping(true);
  return history;
}

function muboRemember(text, reply) {
  muboState.history = [...muboState.history, { role: 'user', content: text }, { role: 'assistant', content: reply }]
    .slice(-MUBO_HISTORY_KEPT);
}

// Whatever happened in between, the panel takes questions again.
function muboFinish() {
  muboTyping(false);
  muboState.busy = false;
  $('muboSend').disabled = false;
}

function askMuboCloud(body) {
  return cloudJson('mubo.php', { method: 'POST', body });
}

async function muboAsk(message) {
  const text = String(message ?? '').trim();
  if (!text || muboState.busy) return;
  if (looksLikeInvoiceCommand(text)) {
    await muboDraftInvoice(text);
    return;
  }
  try {
    const history = muboBegin(text);
    let reply;
    let mode;
    try {
      const answer = await askMuboCloud({ message: text, history, context: MUBO_QUESTION_CONTEXT });
      if (typeof answer.reply !== 'string' || !answer.reply.trim()) throw new Error('no reply');
      reply = answer.reply;
      mode = answer.mode || 'ai';
    } catch (err) {
      reply = muboOfflineReply(text);
      mode = 'offline';
    }
    muboTyping(false);
    muboAddMessage('assistant', reply);
    muboRemember(text, reply);
    muboSetStatus(mode === 'ai' ? 'AI online' : 'Offline pomocník', mode === 'ai');
  } finally {
    muboFinish();
  }
  $('muboInput').focus();
}

// An invoice command: a draft from the cloud, else the local one, filled into the editor. The
// reply and its card follow the editor's outcome, so a declined draft is never announced as filled in.
async function muboDraftInvoice(text) {
  try {
    const history = muboBegin(text);
    let draft;
    let reply;
    let mode;
    try {
      const answer = await askMuboCloud({ task: 'invoice_draft', message: text, history, context: MUBO_DRAFT_CONTEXT });
      if (!answer.draft || typeof answer.draft !== 'object') throw new Error('no draft');
      draft = answer.draft;
      reply = typeof answer.reply === 'string' && answer.reply.trim() ? answer.reply : MUBO_DRAFT_REPLY;
      mode = answer.mode || 'ai';
    } catch (err) {
      draft = offlineInvoiceDraft(text);
      reply = MUBO_OFFLINE_DRAFT_REPLY;
      mode = 'offline';
    }
    const applied = await applyMuboDraft(draft);
    muboTyping(false);
    if (applied) {
      muboAddMessage('assistant', reply).appendChild(muboDraftCard());
      muboScrollToEnd();
    } else {
      muboAddMessage('assistant', MUBO_DECLINED_REPLY);
    }
    muboRemember(text, applied ? reply : MUBO_DECLINED_REPLY);
    muboSetStatus(mode === 'ai' ? 'AI online' : 'Offline návrh', mode === 'ai');
  } finally {
    muboFinish();
  }
}

// A draft replaces the form: unsaved work or an open saved document is given up only when the user agrees.
function muboMayReplaceEditor() {
  if (editingId) {
    return confirm('V editore je otvorený uložený doklad ' + $('num').value + '. Nahradiť ho návrhom od MUBO? Uložený doklad zostane bez zmeny, neuložené úpravy sa stratia.');
  }
  if (draftHasContent(collect())) {
    return confirm('V editore máte rozpracovaný doklad. Nahradiť ho návrhom od MUBO? Neuložené údaje sa stratia.');
  }
  return true;
}

function muboDueDays(value) {
  const days = Number(value);
  return Math.min(MUBO_MAX_DUE_DAYS, Math.max(0, Number.isFinite(days) ? days : PAYMENT_TERM_DAYS));
}

const isGiven = value => value !== undefined && value !== null && value !== '';

// A draft item as an editor row; a rate the editor does not offer is reported back instead of read as 0 %.
function muboDraftRow(item, unknownRates) {
  const quantity = Number(item.quantity);
  const price = Number(item.unitPrice);
  let vat = defaultVatRate();
  if (isGiven(item.vatRate)) {
    if (VAT_RATES.includes(Number(item.vatRate))) vat = Number(item.vatRate);
    else unknownRates.add(String(item.vatRate));
  }
  return {
    desc: String(item.description || item.name || 'Položka'),
    qty: Number.isFinite(quantity) && quantity !== 0 ? quantity : 1,
    unit: String(item.unit || 'ks'),
    price: Number.isFinite(price) ? price : 0,
    vat,
  };
}

async function muboFillCustomer(query) {
  $('customerSearch').value = query;
  $('cname').value = query;
  let companies;
  try {
    companies = await searchRegistry(query);
  } catch (err) {
    return;
  }
  if (companies.length === 1) fillCustomer(companies[0]);
  else customerSearchChanged();
}

function muboPulseEditor() {
  const section = $('edit');
  section.classList.remove('mubo-pulse');
  void section.offsetWidth;
  section.classList.add('mubo-pulse');
  setTimeout(() => section.classList.remove('mubo-pulse'), MUBO_PULSE_MS);
}

// Fills the editor with an assistant draft; true when it did.
async function applyMuboDraft(draft) {
  if (!draft || typeof draft !== 'object') return false;
  if (!muboMayReplaceEditor()) return false;
  newInvoice();
  $('docType').value = DOCUMENT_TYPES[draft.documentType] ? draft.documentType : 'invoice';
  documentTypeChanged();
  if (isGiven(draft.dueDays) && Number(draft.dueDays) !== 0) $('due').value = addDays(today(), muboDueDays(draft.dueDays));

  $('items').replaceChildren();
  const items = Array.isArray(draft.items) ? draft.items.filter(item => item && typeof item === 'object') : [];
  const unknownRates = new Set();
  for (const item of items) addItem(muboDraftRow(item, unknownRates));
  if (!items.length) addItem();
  // Only a VAT payer sees and prints the rates.
  if (unknownRates.size && editorVatPayer()) {
    toast('Sadzbu DPH ' + [...unknownRates].map(rate => rate + ' %').join(', ') + ' nepoznám, použila som predvolenú sadzbu '
      + defaultVatRate() + ' %. Skontrolujte DPH.', 'error');
  }
  if (draft.note) $('note').value = String(draft.note);

  const query = String(draft.customerQuery ?? '').trim();
  if (query) await muboFillCustomer(query);

  calculate();
  saveDraftSoon();
  muboPulseEditor();
  toast('MUBO pripravila návrh dokladu. Skontrolujte údaje a kliknite na Uložiť.', 'success');
  return true;
}

function muboSubmit(event) {
  event.preventDefault();
  // A question asked while another is answered is dropped, but what was typed stays in the box.
  if (muboState.busy) return;
  const input = $('muboInput');
  const text = input.value;
  input.value = '';
  muboAsk(text);
}

function muboAskQuick(button) {
  muboToggle(true);
  muboAsk(button.dataset.message);
}

function muboInputKey(event) {
  if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return;
  event.preventDefault();
  $('muboForm').requestSubmit();
}

function enhanceMuboExamples() {
  $('muboQuick').innerHTML = MUBO_QUICK_QUESTIONS.map(([label, message]) =>
    '<button type="button" data-message="' + esc(message) + '" onclick="muboAskQuick(this)">' + esc(label) + '</button>').join('');
  $('muboInput').placeholder = MUBO_PLACEHOLDER;
}

function muboEscape(event) {
  if (event.key === 'Escape' && $('muboPanel').classList.contains('open')) muboToggle(false);
}

function initAssistant() {
  enhanceMuboExamples();
  document.addEventListener('keydown', muboEscape);
}
