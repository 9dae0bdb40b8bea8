// ===== e-invoice =====
// The UBL document of one saved record (EN 16931, Peppol BIS Billing 3.0), built as text.
const EF_CUSTOMIZATION_ID = 'urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0';
const EF_PROFILE_ID = 'urn:fdc:peppol.eu:2017:poacc:billing:01:1.0';
const EF_SCHEME = '0245';
const EF_EXEMPTION_REASON = 'Dodávateľ nie je platiteľ DPH';
const EF_NOT_EXCHANGED_TEXT = 'Tento typ dokladu sa neposiela ako e-faktúra.';
const EF_NAMESPACE_CAC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2';
const EF_NAMESPACE_CBC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2';
// A credit note credits the buyer; proforma, offer and delivery note claim no payment (325) and
// are written only for the user's own records, never handed to the network.
const EF_DOCUMENT_FORMS = {
  invoice: { root: 'Invoice', typeCode: '380', exchanged: true },
  advance: { root: 'Invoice', typeCode: '386', exchanged: true },
  credit: { root: 'CreditNote', typeCode: '381', exchanged: true },
  proforma: { root: 'Invoice', typeCode: '325', exchanged: false },
  offer: { root: 'Invoice', typeCode: '325', exchanged: false },
  delivery: { root: 'Invoice', typeCode: '325', exchanged: false },
};
const EF_PAYMENT_MEANS = {
  'Hotovosť': { code: '10', name: 'In cash' },
  'Karta': { code: '48', name: 'Bank card' },
};
const EF_CREDIT_TRANSFER = { code: '30', name: 'Credit transfer' };
const EF_UNDEFINED_MEANS = { code: '1', name: 'Instrument not defined' };

const XML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };
function efEscXml(value) {
  if (value === undefined || value === null) return '';
  return String(value).replace(/[&<>"']/g, ch => XML_ESCAPES[ch]);
}

function efDigits(value) {
  if (value === undefined || value === null) return '';
  return String(value).replace(/\D/g, '');
}

function efEndpoint(dic) {
  const digits = efDigits(dic);
  return digits.length === 10 ? digits : '';
}

function efAddressParts(text) {
  const pieces = String(text ?? '').split(/[\r\n,]/).map(piece => piece.trim()).filter(Boolean);
  const rest = pieces.slice(1).join(' ');
  const place = rest.match(/(\d{3})\s?(\d{2})\s+([\s\S]+)$/);
  return {
    street: pieces[0] || '',
    postal: place ? place[1] + place[2] : '',
    city: place ? place[3] : rest,
  };
}

function efInvoiceUuid(record) {
  const stored = parseStore('fz8_ef_uuid_map', {});
  const map = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  if (!record || !record.id) return newId();
  if (!map[record.id]) {
    map[record.id] = newId();
    // The map stays on this device: it is no part of a payload.
    saveStore('fz8_ef_uuid_map', map, { queue: false });
  }
  return map[record.id];
}

function efDocumentForm(record) { return EF_DOCUMENT_FORMS[documentTypeOf(record)]; }

function efIsVatDocument(record, settingsRecord) {
  return (record.vatMode || settingsRecord.vatMode) === 'vat';
}

function efValidateInvoice(record) {
  const config = settings();
  const invoice = record || {};
  const customer = invoice.customer || {};
  const checks = [
    [!record, 'Nie je vybraná faktúra.'],
    [record && !efDocumentForm(record).exchanged, EF_NOT_EXCHANGED_TEXT],
    [!config.sname, 'Chýba obchodné meno dodávateľa.'],
    [!config.sico, 'Chýba IČO dodávateľa.'],
    [!efEndpoint(config.sdic), 'Dodávateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.'],
    [!config.saddress, 'Chýba adresa dodávateľa.'],
    [!customer.name, 'Chýba názov odberateľa.'],
    [!customer.address, 'Chýba adresa odberateľa.'],
    [!efEndpoint(customer.dic), 'Odberateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.'],
    [!invoice.num, 'Chýba číslo faktúry.'],
    [!invoice.issued, 'Chýba dátum vystavenia.'],
    [!invoice.due, 'Chýba dátum splatnosti.'],
    [!(invoice.items || []).length, 'Faktúra nemá položky.'],
    [!config.siban && invoice.method === 'Bankový prevod', 'Pri bankovom prevode chýba IBAN.'],
  ];
  return checks.filter(([failing]) => failing).map(([, message]) => message);
}

// ---- amounts: exact decimals, whole cents ----

// A number's plain decimal text, as short as reads back to the same number.
function efNumberText(value) {
  const number = amountOf(value);
  const text = String(number);
  return /e/i.test(text) ? number.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 }) : text;
}

// A number as digits × 10^-scale, from its decimal text (2.675 stays 2.675, not the double below it).
function efDecimal(value) {
  const text = efNumberText(value);
  const [whole, fraction = ''] = text.replace('-', '').split('.');
  const digits = BigInt(whole + fraction);
  return { digits: text.startsWith('-') ? -digits : digits, scale: fraction.length };
}

// digits × 10^-scale rounded to whole cents, halves away from zero.
function efCents(digits, scale) {
  if (scale <= 2) return Number(digits * 10n ** BigInt(2 - scale));
  const divisor = 10n ** BigInt(scale - 2);
  const magnitude = digits < 0n ? -digits : digits;
  const cents = (magnitude * 2n + divisor) / (2n * divisor);
  return Number(digits < 0n ? -cents : cents);
}

function efRoundCents(value) {
  const decimal = efDecimal(value);
  return efCents(decimal.digits, decimal.scale);
}

function efLineCents(qty, price) {
  const quantity = efDecimal(qty);
  const unitPrice = efDecimal(price);
  return efCents(quantity.digits * unitPrice.digits, quantity.scale + unitPrice.scale);
}

function efMoney(cents) {
  const magnitude = Math.abs(cents);
  return (cents < 0 ? '-' : '') + Math.floor(magnitude / 100) + '.' + String(magnitude % 100).padStart(2, '0');
}

// Quantities, prices and rates keep every typed digit, with at least two decimals.
function efFigure(value) {
  const text = efNumberText(value);
  const fraction = text.includes('.') ? text.split('.')[1].length : 0;
  if (fraction >= 2) return text;
  return (fraction ? text : text + '.') + '0'.repeat(2 - fraction);
}

function efLineRate(item, vatDocument, settingsRecord) {
  if (!vatDocument) return 0;
  const typed = [item.vat, settingsRecord.defaultVat].find(value => value !== undefined && value !== null && value !== '');
  return amountOf(typed);
}

function efCategory(rate, vatDocument) {
  if (!vatDocument) return 'O';
  return rate === 0 ? 'Z' : 'S';
}

function efTaxGroups(record, settingsRecord) {
  const vatDocument = efIsVatDocument(record, settingsRecord);
  const groups = new Map();
  for (const item of record.items || []) {
    const rate = efLineRate(item, vatDocument, settingsRecord);
    const key = String(rate);
    if (!groups.has(key)) groups.set(key, { rate, category: efCategory(rate, vatDocument), baseCents: 0, taxCents: 0 });
    groups.get(key).baseCents += efLineCents(item.qty, item.price);
  }
  const all = [...groups.values()];
  const whole = all.filter(group => Number.isInteger(group.rate)).sort((a, b) => a.rate - b.rate);
  const ordered = [...whole, ...all.filter(group => !Number.isInteger(group.rate))];
  for (const group of ordered) {
    const rate = efDecimal(group.rate);
    group.taxCents = vatDocument ? efCents(BigInt(group.baseCents) * rate.digits, 2 + rate.scale + 2) : 0;
  }
  return ordered;
}

// ---- the XML text ----

// An element with text, left out when the text is empty.
function efTag(name, value, attributes = '') {
  const text = value === undefined || value === null ? '' : String(value);
  return text === '' ? '' : '<' + name + attributes + '>' + efEscXml(text) + '</' + name + '>';
}

// A container, left out when it holds nothing.
function efWrap(name, inner) { return inner ? '<' + name + '>' + inner + '</' + name + '>' : ''; }

function efAmount(name, cents) { return efTag(name, efMoney(cents), ' currencyID="EUR"'); }

// A VAT identifier must start with its country code; Slovak ones are often typed without it.
function efVatIdentifier(typed) {
  const compact = String(typed ?? '').replace(/\s+/g, '').toUpperCase();
  if (!compact) return '';
  return /^[A-Z]{2}/.test(compact) ? compact : 'SK' + compact;
}

function efParty(party) {
  const address = efAddressParts(party.address);
  const schemeAttribute = ' schemeID="' + EF_SCHEME + '"';
  return '<cac:Party>'
    + efTag('cbc:EndpointID', party.endpoint, schemeAttribute)
    + efWrap('cac:PartyIdentification', efTag('cbc:ID', party.endpoint, schemeAttribute))
    + efWrap('cac:PartyName', efTag('cbc:Name', party.name))
    + '<cac:PostalAddress>' + efTag('cbc:StreetName', address.street) + efTag('cbc:CityName', address.city)
    + efTag('cbc:PostalZone', address.postal) + '<cac:Country><cbc:IdentificationCode>SK</cbc:IdentificationCode></cac:Country></cac:PostalAddress>'
    + (party.vatIdentifier ? '<cac:PartyTaxScheme>' + efTag('cbc:CompanyID', party.vatIdentifier) + '<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>' : '')
    + efWrap('cac:PartyLegalEntity', efTag('cbc:RegistrationName', party.name) + efTag('cbc:CompanyID', party.companyId))
    + efWrap('cac:Contact', efTag('cbc:Telephone', party.phone) + efTag('cbc:ElectronicMail', party.email))
    + '</cac:Party>';
}

function efTaxCategory(name, category, rate) {
  return '<' + name + '>' + efTag('cbc:ID', category)
    + (category === 'O' ? efTag('cbc:TaxExemptionReason', EF_EXEMPTION_REASON) : efTag('cbc:Percent', efFigure(rate)))
    + '<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></' + name + '>';
}

function efItemName(item) { return item.desc || item.name || item.description || 'Položka'; }

// Paid so far, as the document's prepaid amount: never more than the document's total.
function efPrepaidCents(record, inclusiveCents) {
  if (inclusiveCents <= 0) return 0;
  if (record.paid === true) return inclusiveCents;
  return Math.min(efRoundCents(paidAmountOf(record)), inclusiveCents);
}

function efXml(record) {
  const config = settings();
  const form = efDocumentForm(record);
  const creditNote = form.root === 'CreditNote';
  const vatDocument = efIsVatDocument(record, config);
  const customer = record.customer || {};
  const groups = efTaxGroups(record, config);
  const enteredExclusive = groups.reduce((sum, group) => sum + group.baseCents, 0);
  const enteredTax = groups.reduce((sum, group) => sum + group.taxCents, 0);
  // A refund typed with negative amounts is written with every sign turned: it always credits the buyer.
  const sign = creditNote && enteredExclusive + enteredTax < 0 ? -1 : 1;
  const exclusive = sign * enteredExclusive;
  const tax = sign * enteredTax;
  const prepaid = efPrepaidCents(record, exclusive + tax);
  const supplierEndpoint = efEndpoint(config.sdic);
  const reference = record.vs || record.num;
  const means = EF_PAYMENT_MEANS[record.method] || (config.siban || record.method === 'Bankový prevod' ? EF_CREDIT_TRANSFER : EF_UNDEFINED_MEANS);
  const iban = String(config.siban ?? '').replace(/\s+/g, '');
  const root = form.root;
  const lineName = creditNote ? 'cac:CreditNoteLine' : 'cac:InvoiceLine';
  const quantityName = creditNote ? 'cbc:CreditedQuantity' : 'cbc:InvoicedQuantity';

  const lines = (record.items || []).map((item, index) => {
    const rate = efLineRate(item, vatDocument, config);
    const price = amountOf(item.price);
    // The net price may not be negative: a negative price moves its sign to the quantity.
    const quantity = sign * (price < 0 ? -1 : 1) * amountOf(item.qty);
    return '    <' + lineName + '>\n'
      + '      ' + efTag('cbc:ID', index + 1) + '\n'
      + '      ' + efTag(quantityName, efFigure(quantity), ' unitCode="C62"') + '\n'
      + '      ' + efAmount('cbc:LineExtensionAmount', sign * efLineCents(item.qty, item.price)) + '\n'
      + '      <cac:Item>' + efTag('cbc:Name', efItemName(item)) + efTaxCategory('cac:ClassifiedTaxCategory', efCategory(rate, vatDocument), rate) + '</cac:Item>\n'
      + '      <cac:Price>' + efTag('cbc:PriceAmount', efFigure(Math.abs(price)), ' currencyID="EUR"') + '</cac:Price>\n'
      + '    </' + lineName + '>';
  });

  const subtotals = groups.map(group => '    <cac:TaxSubtotal>' + efAmount('cbc:TaxableAmount', sign * group.baseCents)
    + efAmount('cbc:TaxAmount', sign * group.taxCents) + efTaxCategory('cac:TaxCategory', group.category, group.rate) + '</cac:TaxSubtotal>');

  const children = [
    efTag('cbc:CustomizationID', EF_CUSTOMIZATION_ID),
    efTag('cbc:ProfileID', EF_PROFILE_ID),
    efTag('cbc:ID', record.num),
    efTag('cbc:UUID', efInvoiceUuid(record)),
    efTag('cbc:IssueDate', record.issued),
    creditNote ? '' : efTag('cbc:DueDate', record.due),
    efTag(creditNote ? 'cbc:CreditNoteTypeCode' : 'cbc:InvoiceTypeCode', form.typeCode),
    efTag('cbc:DocumentCurrencyCode', 'EUR'),
    efTag('cbc:BuyerReference', reference),
    creditNote ? efWrap('cac:BillingReference', efWrap('cac:InvoiceDocumentReference', efTag('cbc:ID', record.originalInvoiceNum))) : '',
    '<cac:AccountingSupplierParty>' + efParty({
      endpoint: supplierEndpoint, name: config.sname, address: config.saddress,
      vatIdentifier: vatDocument ? efVatIdentifier(config.sicdph || (supplierEndpoint && 'SK' + supplierEndpoint)) : '',
      companyId: config.sico, phone: config.sphone, email: config.semail,
    }) + '</cac:AccountingSupplierParty>',
    '<cac:AccountingCustomerParty>' + efParty({
      endpoint: efEndpoint(customer.dic), name: customer.name, address: customer.address,
      vatIdentifier: vatDocument ? efVatIdentifier(customer.vat) : '',
      companyId: customer.ico, phone: customer.phone, email: customer.email,
    }) + '</cac:AccountingCustomerParty>',
    '<cac:PaymentMeans>' + efTag('cbc:PaymentMeansCode', means.code, ' name="' + means.name + '"')
      + (creditNote ? efTag('cbc:PaymentDueDate', record.due) : '') + efTag('cbc:PaymentID', reference)
      + (iban ? '<cac:PayeeFinancialAccount>' + efTag('cbc:ID', iban) + efWrap('cac:FinancialInstitutionBranch', efTag('cbc:ID', config.sswift)) + '</cac:PayeeFinancialAccount>' : '')
      + '</cac:PaymentMeans>',
    '<cac:TaxTotal>' + efAmount('cbc:TaxAmount', tax) + '\n' + subtotals.join('\n') + '\n  </cac:TaxTotal>',
    '<cac:LegalMonetaryTotal>' + efAmount('cbc:LineExtensionAmount', exclusive) + efAmount('cbc:TaxExclusiveAmount', exclusive)
      + efAmount('cbc:TaxInclusiveAmount', exclusive + tax) + (prepaid ? efAmount('cbc:PrepaidAmount', prepaid) : '')
      + efAmount('cbc:PayableAmount', exclusive + tax - prepaid) + '</cac:LegalMonetaryTotal>',
  ].filter(Boolean).map(child => '  ' + child);

  return '<?xml version="1.0" encoding="UTF-8"?>\n'
    + '<' + root + ' xmlns="urn:oasis:names:specification:ubl:schema:xsd:' + root + '-2" xmlns:cac="' + EF_NAMESPACE_CAC + '" xmlns:cbc="' + EF_NAMESPACE_CBC + '">\n'
    + [...children, ...lines].join('\n') + '\n'
    + '</' + root + '>';
}

// The XML download of the list and the actions window: also for documents kept only for one's own records.
function downloadInvoiceXml(record) {
  const problems = efValidateInvoice(record).filter(message => message !== EF_NOT_EXCHANGED_TEXT);
  if (problems.length) {
    toast(problems[0], 'error');
    return;
  }
  downloadBlob(new Blob([efXml(record)], { type: 'application/xml;charset=utf-8' }), fileSafe(record.num) + '.xml');
}

// ---- the exchange: section, inbox, audit, connector ----
const EF_AUDIT_LIMIT = 300;
const EF_STATES = {
  draft: { label: 'Koncept', badge: 'unpaid' },
  ready: { label: 'Pripravená', badge: 'unpaid' },
  sent: { label: 'Odoslaná', badge: 'unpaid' },
  delivered: { label: 'Doručená', badge: 'paid' },
  accepted: { label: 'Prijatá', badge: 'paid' },
  rejected: { label: 'Odmietnutá', badge: 'overdue' },
  error: { label: 'Chyba', badge: 'overdue' },
};
// Send answers in these states are failures, although the call itself succeeded.
const EF_FAILED_STATES = ['rejected', 'error'];
const EF_READY_TEXT = '✓ Faktúra obsahuje základné povinné údaje pre XML export.';

function efStoredArray(key) {
  const value = parseStore(key, []);
  return Array.isArray(value) ? value : [];
}
function efDocs() { return efStoredArray('fz8_evevorad'); }
function efAuditRows() { return efStoredArray('fz8_efaudit'); }

function addEfAudit(action, detail, level = 'info') {
  const entry = { id: newId(), at: new Date().toISOString(), action, detail: String(detail ?? ''), level };
  saveStore('fz8_efaudit', [entry, ...efAuditRows()].slice(0, EF_AUDIT_LIMIT));
  renderEfAudit();
}

function efStatusLabel(status) { return EF_STATES[status] ? EF_STATES[status].label : String(status ?? ''); }

function efSelectedInvoice() {
  const id = $('efInvoiceSelect').value;
  return (id && invs().find(record => record.id === id)) || null;
}

function efCurrentXml() { return $('efXmlPreview').value.trim(); }

// Colours a result box; `html` is markup whose outside texts are escaped already.
function efShowResult(id, state, html) {
  const box = $(id);
  box.className = 'ef-validation' + (state ? ' ' + state : '');
  box.innerHTML = html;
}

function efShowProblems(messages) {
  efShowResult('efValidation', 'error', '<b>Pred vytvorením oprav:</b>' + messages.map(message => '<br>' + esc(message)).join(''));
}

function efLocalTime(instant) {
  const moment = new Date(instant || '');
  return Number.isNaN(moment.getTime()) ? '' : moment.toLocaleString('sk-SK');
}

// A number in a file name: anything but A-Z, a-z, 0-9, "_" and "-" becomes "_".
function efFileNumber() {
  const record = efSelectedInvoice();
  return String((record && record.num) || 'doklad').replace(/[^A-Za-z0-9_-]/g, '_');
}

function initEfaktura() {
  const records = [...invs()].sort((a, b) => {
    const left = String(a.issued || '');
    const right = String(b.issued || '');
    return left === right ? 0 : left < right ? 1 : -1;
  });
  $('efInvoiceSelect').innerHTML = records.length
    ? records.map(record => '<option value="' + esc(record.id) + '">' + esc(record.num) + ' · ' + esc((record.customer || {}).name)
      + ' · ' + esc(euro(recordTotals(record).total)) + '</option>').join('')
    : '<option value="">Žiadne uložené faktúry</option>';
  const config = settings();
  $('efPostmanMode').value = config.efPostmanMode === 'production' ? 'production' : 'test';
  $('efPostmanUrl').value = config.efPostmanUrl || '';
  $('efPostmanToken').value = config.efPostmanToken || '';
  $('efSenderId').value = config.efSenderId || '';
  updateEfProviderChip();
  efPreviewSelected();
  renderEfInbox();
  renderEfAudit();
}

function efPreviewSelected() {
  const record = efSelectedInvoice();
  const messages = efValidateInvoice(record);
  if (messages.length) {
    efShowProblems(messages);
    // Nothing of an earlier selection may be checked, downloaded or sent under this one's number.
    $('efXmlPreview').value = '';
    $('efTddPreview').value = '';
    return;
  }
  efShowResult('efValidation', 'ok', esc(EF_READY_TEXT));
  $('efXmlPreview').value = efXml(record);
}

function efGenerate() {
  const record = efSelectedInvoice();
  const messages = efValidateInvoice(record);
  if (messages.length) {
    efShowProblems(messages);
    alert('Faktúra nie je pripravená na export.');
    return null;
  }
  const xml = efXml(record);
  $('efXmlPreview').value = xml;
  const now = new Date().toISOString();
  const doc = {
    id: newId(), invoiceId: record.id, number: record.num, direction: 'outgoing', status: 'ready',
    createdAt: now, updatedAt: now, customer: (record.customer || {}).name || '', total: recordTotals(record).total,
    currency: 'EUR', xml, messageId: '', providerResponse: '',
  };
  saveStore('fz8_evevorad', [doc, ...efDocs()]);
  addEfAudit('XML vytvorené', 'Faktúra ' + record.num + ' bola pripravená na odoslanie.');
  renderEfInbox();
  return doc;
}

function efDownloadCurrent() {
  let xml = efCurrentXml();
  if (!xml) {
    const doc = efGenerate();
    if (!doc) return;
    xml = doc.xml;
  }
  const record = efSelectedInvoice();
  downloadTextFile('eFaktura_' + efFileNumber() + '.xml', xml, 'application/xml');
  addEfAudit('XML stiahnuté', 'Export ' + (record ? record.num : '') + ' bol uložený do zariadenia.');
}

// One call of the cloud's e-invoice endpoint; a failure throws with the text to show.
async function efCloudCall(action, body, failureText) {
  let response;
  try {
    response = await fetch('efaktura-api.php?action=' + encodeURIComponent(action), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'include', body: JSON.stringify(body),
    });
  } catch (err) {
    throw new Error(failureText);
  }
  const answer = (await response.json()) || {};
  if (!response.ok) throw new Error(answer.error ? String(answer.error) : failureText);
  return answer;
}

function efFailureText(err, failureText) { return (err && err.message) || failureText; }

function efXmlOf(record) { return efCurrentXml() || (record ? efXml(record) : ''); }

async function efPrevalidate() {
  const xml = efXmlOf(efSelectedInvoice());
  if (!xml) {
    alert('Najprv vytvor XML.');
    return null;
  }
  efShowResult('efValidation', '', esc('Prebieha bezpečná štrukturálna predvalidácia…'));
  try {
    const answer = await efCloudCall('prevalidate', { companyId: activeCompanyId(), xml }, 'Predvalidácia zlyhala');
    const validation = answer.validation || {};
    const list = value => (Array.isArray(value) ? value.map(String) : []);
    const messages = [...list(validation.errors), ...list(validation.warnings).map(warning => 'Upozornenie: ' + warning)];
    const valid = validation.valid === true;
    efShowResult('efValidation', valid ? 'ok' : 'error', esc(valid ? '✓ TARVEN predvalidácia prešla.' : '✕ XML má chyby.')
      + messages.map(message => '<br>' + esc(message)).join('')
      + '<br><small>Nejde o oficiálnu Peppol/SK schematron validáciu.</small>');
    addEfAudit('BIS predvalidácia', valid ? 'Bez štrukturálnych chýb' : messages.join('; '), valid ? 'info' : 'error');
    return validation;
  } catch (err) {
    const message = efFailureText(err, 'Predvalidácia zlyhala');
    efShowResult('efValidation', 'error', esc(message));
    addEfAudit('Predvalidácia zlyhala', message, 'error');
    return null;
  }
}

async function efGenerateTdd() {
  const record = efSelectedInvoice();
  const xml = efXmlOf(record);
  if (!record || !xml) {
    alert('Najprv vyber faktúru a vytvor XML.');
    return;
  }
  try {
    const answer = await efCloudCall('generate_tdd', {
      companyId: activeCompanyId(), invoiceNumber: record.num, representativeDic: efEndpoint(settings().sdic), xml,
    }, 'TDD sa nepodarilo vytvoriť');
    $('efTddPreview').value = answer.xml ? String(answer.xml) : '';
    addEfAudit('SK TDD návrh vytvorený', 'Faktúra ' + record.num + '; UUID ' + (answer.uuid ? String(answer.uuid) : ''));
    alert('TDD návrh je pripravený. Pred produkciou musí prejsť oficiálnym SK TDD schematronom a testbedom.');
  } catch (err) {
    const message = efFailureText(err, 'TDD sa nepodarilo vytvoriť');
    addEfAudit('TDD zlyhalo', message, 'error');
    alert(message);
  }
}

function efDownloadTdd() {
  const text = $('efTddPreview').value.trim();
  if (!text) {
    alert('Najprv vytvor TDD návrh.');
    return;
  }
  const fileName = 'TDD_' + efFileNumber() + '.xml';
  downloadTextFile(fileName, text, 'application/xml');
  addEfAudit('TDD stiahnuté', fileName);
}

function saveEfSettings() {
  const config = settings();
  config.efPostmanMode = $('efPostmanMode').value === 'production' ? 'production' : 'test';
  config.efPostmanUrl = $('efPostmanUrl').value.trim();
  config.efPostmanToken = $('efPostmanToken').value.trim();
  config.efSenderId = $('efSenderId').value.trim();
  saveStore('fz8_settings', config);
  updateEfProviderChip();
  addEfAudit('Nastavenie poštára', config.efPostmanUrl ? 'API konektor bol uložený.' : 'API konektor bol vypnutý.');
  alert('Nastavenie digitálneho poštára bolo uložené.');
}

function updateEfProviderChip() {
  const config = settings();
  const chip = $('efProviderChip');
  if (!chip) return;
  chip.className = config.efPostmanUrl ? 'ef-chip ok' : 'ef-chip';
  chip.textContent = !config.efPostmanUrl ? 'Poštár nepripojený'
    : config.efPostmanMode === 'production' ? 'Poštár: produkcia' : 'Poštár: testovací režim';
}

function efConnector(config) {
  return { url: config.efPostmanUrl, token: config.efPostmanToken || '', mode: config.efPostmanMode === 'production' ? 'production' : 'test' };
}

async function testEfConnection() {
  saveEfSettings();
  const config = settings();
  if (!config.efPostmanUrl) {
    efShowResult('efConnectionResult', 'error', esc('Najprv zadaj API adresu poskytovateľa.'));
    return;
  }
  efShowResult('efConnectionResult', '', esc('Testujem pripojenie…'));
  try {
    const answer = await efCloudCall('test', efConnector(config), 'Test zlyhal');
    const text = answer.message ? String(answer.message) : 'Pripojenie je dostupné.';
    efShowResult('efConnectionResult', 'ok', esc(text));
    addEfAudit('Test pripojenia', text);
  } catch (err) {
    const message = efFailureText(err, 'Test zlyhal');
    efShowResult('efConnectionResult', 'error', esc(message));
    addEfAudit('Chyba pripojenia', message, 'error');
  }
}

// Changes one stored e-invoice record on a fresh read, so that records added meanwhile stay.
function efUpdateDoc(id, changes) {
  const docs = efDocs();
  const doc = docs.find(item => item.id === id);
  if (!doc) return;
  Object.assign(doc, changes, { updatedAt: new Date().toISOString() });
  saveStore('fz8_evevorad', docs);
}

// What a send answer's state means: only the states the inbox knows are taken.
function efSendOutcome(answer) {
  const status = answer.status === undefined || answer.status === null || answer.status === '' ? 'sent' : String(answer.status);
  if (!EF_STATES[status]) return { status: 'error', failure: 'Poskytovateľ vrátil neznámy stav: ' + status };
  if (!EF_FAILED_STATES.includes(status)) return { status, failure: '' };
  const reason = answer.message || answer.error;
  return { status, failure: reason ? String(reason) : status === 'rejected' ? 'Poskytovateľ eFaktúru odmietol.' : 'Odoslanie zlyhalo' };
}

async function efSendCurrent() {
  const record = efSelectedInvoice();
  const messages = efValidateInvoice(record);
  if (messages.length) {
    efShowProblems(messages);
    return;
  }
  const config = settings();
  if (!config.efPostmanUrl) {
    alert('V module eFaktúra najprv nastav API adresu digitálneho poštára.');
    return;
  }
  const xml = efCurrentXml() || efXml(record);
  const doc = efDocs().find(item => item.invoiceId === record.id && item.status === 'ready') || efGenerate();
  if (!doc) return;
  try {
    const answer = await efCloudCall('send', {
      ...efConnector(config),
      senderId: config.efSenderId || EF_SCHEME + ':' + efEndpoint(config.sdic),
      invoiceNumber: record.num,
      receiverId: EF_SCHEME + ':' + efEndpoint(record.customer.dic),
      companyId: activeCompanyId(),
      xml,
    }, 'Odoslanie zlyhalo');
    const outcome = efSendOutcome(answer);
    const messageId = String(answer.messageId || answer.id || '');
    efUpdateDoc(doc.id, { status: outcome.status, messageId, providerResponse: JSON.stringify(answer) });
    if (outcome.failure) {
      addEfAudit('Odoslanie zlyhalo', outcome.failure, 'error');
      renderEfInbox();
      alert(outcome.failure);
      return;
    }
    addEfAudit('eFaktúra odoslaná', 'Faktúra ' + record.num + '; ID správy: ' + (messageId || 'neuvedené'));
    renderEfInbox();
    alert('eFaktúra bola odovzdaná poskytovateľovi.');
  } catch (err) {
    const message = efFailureText(err, 'Odoslanie zlyhalo');
    efUpdateDoc(doc.id, { status: 'error', providerResponse: message });
    addEfAudit('Odoslanie zlyhalo', message, 'error');
    renderEfInbox();
    alert(message);
  }
}

function renderEfInbox() {
  const direction = $('efDirection').value;
  const state = $('efStatus').value;
  const docs = efDocs().filter(doc => (!direction || doc.direction === direction) && (!state || doc.status === state));
  if (!docs.length) {
    $('efInbox').innerHTML = '<p class="muted">Schránka je prázdna.</p>';
    return;
  }
  $('efInbox').innerHTML = '<table class="ef-table"><thead><tr><th>Doklad</th><th>Smer</th><th>Stav</th><th>Dátum</th><th></th></tr></thead><tbody>'
    + docs.map(doc => '<tr>'
      + '<td><b>' + (esc(doc.number) || 'Bez čísla') + '</b><br><small>' + esc(doc.customer) + ' · ' + esc(euro(doc.total)) + '</small></td>'
      + '<td>' + (doc.direction === 'incoming' ? 'Prijatá' : 'Odoslaná') + '</td>'
      + '<td><span class="chip ' + (EF_STATES[doc.status] ? EF_STATES[doc.status].badge : '') + '">' + esc(efStatusLabel(doc.status)) + '</span></td>'
      + '<td>' + esc(efLocalTime(doc.updatedAt || doc.createdAt)) + '</td>'
      + '<td class="ef-actions"><button class="btn secondary small" type="button" data-action="open" data-id="' + esc(doc.id) + '">XML</button>'
      + '<button class="btn danger small" type="button" data-action="delete" data-id="' + esc(doc.id) + '">Zmazať</button></td>'
      + '</tr>').join('')
    + '</tbody></table>';
}

function efInboxClick(event) {
  const button = event.target.closest('button[data-id]');
  if (!button) return;
  if (button.dataset.action === 'open') efOpenDoc(button.dataset.id);
  if (button.dataset.action === 'delete') efDeleteDoc(button.dataset.id);
}

function efOpenDoc(id) {
  const doc = efDocs().find(item => item.id === id);
  if (!doc) return;
  $('efXmlPreview').value = doc.xml || '';
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

function efDeleteDoc(id) {
  if (!confirm('Zmazať tento záznam zo schránky?')) return;
  saveStore('fz8_evevorad', efDocs().filter(item => item.id !== id));
  renderEfInbox();
}

function renderEfAudit() {
  const box = $('efAudit');
  if (!box) return;
  const rows = efAuditRows();
  box.innerHTML = rows.length
    ? rows.map(row => '<div class="ef-audit-row"><b>' + esc(row.action) + '</b><small>' + esc(efLocalTime(row.at)) + ' · ' + esc(row.detail) + '</small></div>').join('')
    : '<p class="muted">Zatiaľ bez udalostí.</p>';
}

// The number of a received file: the first plain ID element, found by a text search.
function efImportedNumber(text) {
  const found = text.match(/<(?:cbc:)?ID(?:\s[^>]*)?>([^<]*)<\/(?:cbc:)?ID>/i);
  return found && found[1].trim() ? found[1].trim() : 'Prijatá eFaktúra';
}

async function efImportXml(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    const text = await file.text();
    const now = new Date();
    const doc = {
      id: newId(), invoiceId: '', number: efImportedNumber(text), direction: 'incoming', status: 'accepted',
      createdAt: now.toISOString(), updatedAt: now.toISOString(), customer: '', total: 0, currency: 'EUR', xml: text,
      messageId: 'import-' + now.getTime(), providerResponse: 'Ručný import',
    };
    saveStore('fz8_evevorad', [doc, ...efDocs()]);
    addEfAudit('Prijatá eFaktúra importovaná', file.name);
    renderEfInbox();
  } catch (err) {
    toast('Súbor sa nepodarilo načítať.', 'error');
  } finally {
    input.value = '';
  }
}
