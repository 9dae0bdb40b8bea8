// ===== registry =====
// The public company-registry API, asked directly when the cloud pass-through fails.
const REGISTRY_API_BASE = 'https://registry.tarven.sk';
const REGISTRY_SEARCH_LIMIT = 20;
// Detail lookups started for one search: enough for the first screen of the list.
const REGISTRY_COMPLETIONS_PER_SEARCH = 6;

let registryResults = [];
let supplierResults = [];
// IČO -> promise of that company's normalised detail; shared by parallel completions.
const registryDetailCache = new Map();

function firstValue(...values) {
  for (const value of values) {
    if (value === undefined || value === null) continue;
    const text = String(value).trim();
    if (text) return text;
  }
  return '';
}

function formatPostalCode(value) {
  const text = value === undefined || value === null ? '' : String(value).trim();
  const compact = text.replace(/\s+/g, '');
  return /^\d{5}$/.test(compact) ? compact.slice(0, 3) + ' ' + compact.slice(3) : text;
}

// Registry fields that may come as { code, name } objects or as plain text.
function namedValue(value, ...fallbacks) {
  if (value && typeof value === 'object') {
    if (firstValue(value.name)) return firstValue(value.name);
    return firstValue(...fallbacks);
  }
  return firstValue(...fallbacks, value);
}

function firstPresent(...values) {
  return values.find(value => value !== undefined && value !== null && value !== '');
}

// "Hlavná 12" already holds 12, "1. mája" does not hold 1: the number must stand on its own.
function streetHoldsNumber(street, number) {
  const escaped = number.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp('(^|[\\s,/])' + escaped + '($|[\\s,/])').test(street);
}

function normalize(answer) {
  const root = answer && typeof answer === 'object' ? answer : {};
  const company = [root.company, root.organization, root.subject, root.entity]
    .find(value => value && typeof value === 'object') || root;
  let address = firstPresent(company.address, company.registeredOffice, company.seat,
    company.registeredAddress, company.registeredSeat, company.headquarters);
  if (Array.isArray(address)) address = address[0];
  const textAddress = typeof address === 'string' || typeof address === 'number';
  if (!textAddress && !(address && typeof address === 'object')) address = {};

  const rootAddress = firstValue(company.formattedAddress, company.fullAddress, company.addressText, company.addressLine, company.seatAddress);
  let formattedAddress;
  let street = '';
  let postalCode;
  let city;
  let country = '';
  if (textAddress) {
    formattedAddress = firstValue(address);
    postalCode = formatPostalCode(firstValue(company.psc, company.postalCode));
    city = firstValue(company.city, company.municipality, company.cityName);
  } else {
    formattedAddress = firstValue(address.formatted, address.formattedAddress, address.fullAddress, address.label, address.text, address.value);
    street = firstValue(address.street, address.addressLine, address.streetName, address.line1, address.streetAndNumber, company.street, company.streetName);
    const number = firstValue(address.streetNumber, address.houseNumber, address.orientationNumber, address.buildingNumber, address.number);
    if (street && number && !streetHoldsNumber(street, number)) street += ' ' + number;
    postalCode = formatPostalCode(firstValue(address.psc, address.postalCode, address.zip, address.zipCode, company.psc, company.postalCode));
    city = firstValue(address.city, address.municipality, address.cityName, address.municipalityName, address.town, address.locality,
      company.city, company.municipality, company.cityName);
    country = firstValue(address.country, address.countryName);
  }
  const composed = [street, [postalCode, city].filter(Boolean).join(' '), country].filter(Boolean).join(', ');

  return {
    name: firstValue(company.name, company.businessName, company.companyName, company.fullName),
    ico: firstValue(company.ico, company.nationalId, company.registrationNumber, company.companyId).replace(/\D/g, ''),
    dic: firstValue(company.dic, company.taxId),
    vat: firstValue(company.icDph, company.vatId, company.vatNumber),
    address: rootAddress || formattedAddress || composed,
    legalForm: namedValue(company.legalForm, company.legalFormName),
    status: namedValue(company.status, company.statusCode),
    email: '',
    phone: '',
  };
}

const REGISTRY_MERGED_FIELDS = ['name', 'ico', 'dic', 'vat', 'address', 'legalForm', 'status'];
function mergeRegistryCompany(base, detail) {
  const merged = { ...base };
  for (const field of REGISTRY_MERGED_FIELDS) merged[field] = detail[field] || base[field];
  return merged;
}

const RESULT_KEYS = ['results', 'items', 'companies', 'data', 'organizations', 'records', 'hits', 'documents'];
function resultArray(answer) {
  if (Array.isArray(answer)) return answer;
  if (!answer || typeof answer !== 'object') return [];
  for (const key of RESULT_KEYS) {
    const value = answer[key];
    if (Array.isArray(value)) return value;
    if (value && typeof value === 'object') {
      const nested = resultArray(value);
      if (nested.length) return nested;
    }
  }
  const named = firstValue(answer.name, answer.businessName, answer.companyName, answer.nationalId, answer.ico);
  return named ? [answer] : [];
}

async function fetchRegistry(path) {
  const addresses = location.protocol === 'http:' || location.protocol === 'https:'
    ? ['registry.php?path=' + encodeURIComponent(path), REGISTRY_API_BASE + path]
    : [REGISTRY_API_BASE + path];
  let failure = null;
  for (const address of addresses) {
    try {
      const response = await fetch(address, { headers: { Accept: 'application/json' }, cache: 'no-store' });
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return await response.json();
    } catch (err) {
      failure = err;
    }
  }
  throw failure || new Error('Register neodpovedá');
}

function registryDetail(ico) {
  let detail = registryDetailCache.get(ico);
  if (!detail) {
    detail = fetchRegistry('/v1/lookup/' + ico).then(normalize);
    registryDetailCache.set(ico, detail);
  }
  return detail;
}

async function enrichRegistryCompany(company) {
  if (!company.ico) return company;
  const detail = registryDetail(company.ico);
  try {
    return mergeRegistryCompany(company, await detail);
  } catch (err) {
    // Forget the failure so that the next pick asks again.
    if (registryDetailCache.get(company.ico) === detail) registryDetailCache.delete(company.ico);
    return company;
  }
}

function registryKey(company) {
  return (company.ico || company.name + '|' + company.address).toLowerCase();
}

function uniqueCompanies(companies) {
  const seen = new Set();
  return companies.filter(company => {
    const key = registryKey(company);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// A bare company object answering a number lookup, as opposed to a list wrapper.
function isSingleCompanyAnswer(answer) {
  return answer && typeof answer === 'object' && !Array.isArray(answer)
    && !['results', 'items', 'companies', 'records'].some(key => key in answer);
}

async function searchRegistry(query, source = '') {
  const text = String(query ?? '').trim();
  const digits = text.replace(/\D/g, '');
  const numberMode = digits.length >= 6 && digits.length <= 8;
  const lookupPath = '/v1/lookup/' + digits;
  const attempts = numberMode ? [lookupPath, '/v1/companies/' + digits] : [];
  attempts.push('/v1/search?q=' + encodeURIComponent(text) + '&limit=' + REGISTRY_SEARCH_LIMIT
    + (source ? '&register=' + encodeURIComponent(source) : ''));

  const collected = [];
  let answered = false;
  let failure = null;
  for (const path of attempts) {
    let answer;
    try {
      answer = await fetchRegistry(path);
    } catch (err) {
      failure = err;
      continue;
    }
    answered = true;
    const found = (numberMode && isSingleCompanyAnswer(answer) ? [answer] : resultArray(answer))
      .map(normalize)
      .filter(company => company.name);
    if (numberMode && found.length) {
      // The number lookup is that company's detail already: later completions reuse it.
      if (path === lookupPath) {
        for (const company of found) if (company.ico === digits) registryDetailCache.set(digits, Promise.resolve(company));
      }
      return Promise.all(uniqueCompanies(found).map(enrichRegistryCompany));
    }
    collected.push(...found);
  }

  const companies = uniqueCompanies(collected);
  if (!companies.length && !answered) throw failure;
  const incomplete = companies
    .map((company, index) => ({ company, index }))
    .filter(({ company }) => company.ico && !company.address)
    .slice(0, REGISTRY_COMPLETIONS_PER_SEARCH);
  await Promise.all(incomplete.map(async ({ company, index }) => {
    companies[index] = await enrichRegistryCompany(company);
  }));
  return companies;
}

function optionHtml(company, index, kind) {
  const details = ['IČO: ' + (esc(company.ico) || 'neuvedené'), esc(company.address) || 'adresa neuvedená'];
  if (company.legalForm) details.push(esc(company.legalForm));
  if (company.status) details.push(esc(company.status));
  return `<div class="option" data-pick="${esc(kind)}" data-index="${Number(index)}">
    <b>${esc(company.name)}</b> <span class="registry-tag">REGISTER</span>
    <small>${details.join(' · ')}</small></div>`;
}

function registryOptionsHtml(companies, kind) {
  return dropdownCaption('Verejný register') + (companies.length
    ? companies.map((company, index) => optionHtml(company, index, kind)).join('')
    : dropdownNotice('Nič sa nenašlo. Skús celý názov alebo presné IČO.'));
}

// Completes the picked company and keeps the completed one in the list it was offered in.
async function completeOffered(offered, index) {
  if (!offered[index]) return null;
  const company = await enrichRegistryCompany(offered[index]);
  offered[index] = company;
  return company;
}

// The saved contact details of the same customer survive a pick: the registry has no e-mail or telephone.
function withSavedContact(company) {
  const key = customerMatchKey(company);
  const saved = customers().find(customer => customerMatchKey(customer) === key);
  return saved ? { ...company, email: saved.email || '', phone: saved.phone || '' } : company;
}

async function selectRegistryCustomer(index) {
  const company = await completeOffered(registryResults, index);
  if (!company) return;
  const picked = withSavedContact(company);
  fillCustomer(picked);
  rememberCustomer(picked);
}

function supplierDropdown() {
  showDropdown('supplierDrop', dropdownNotice('Napíš aspoň 2 znaky názvu alebo IČO.'));
}

// One delayed search per picker: typing starts the delay anew, a pick cancels it.
const REGISTRY_SEARCH_DELAY_MS = 450;
const registrySearchTimers = {};

function delayRegistrySearch(picker, query, source, showResults, showFailure) {
  cancelRegistrySearch(picker);
  registrySearchTimers[picker] = setTimeout(async () => {
    try {
      showResults(await searchRegistry(query, source));
    } catch (err) {
      showFailure();
    }
  }, REGISTRY_SEARCH_DELAY_MS);
}

function cancelRegistrySearch(picker) { clearTimeout(registrySearchTimers[picker]); }

function supplierSearchChanged() {
  cancelRegistrySearch('supplier');
  const query = $('supplierSearch').value.trim();
  if (query.length < REGISTRY_MIN_QUERY) {
    showDropdown('supplierDrop', dropdownNotice('Napíš aspoň 2 znaky.'));
    return;
  }
  const source = $('supplierRegistrySource').value;
  showDropdown('supplierDrop', dropdownNotice('Hľadám…'));
  delayRegistrySearch('supplier', query, source, companies => {
    supplierResults = companies;
    showDropdown('supplierDrop', registryOptionsHtml(companies, 'supplier'));
  }, () => showDropdown('supplierDrop', dropdownNotice('Register sa nepodarilo načítať.')));
}

async function selectSupplier(index) {
  const company = await completeOffered(supplierResults, index);
  if (!company) return;
  cancelRegistrySearch('supplier');
  $('supplierSearch').value = company.name;
  $('sname').value = company.name;
  $('saddress').value = company.address;
  $('sico').value = company.ico || '';
  if (company.dic) $('sdic').value = company.dic;
  if (company.vat) $('sicdph').value = company.vat;
  checkIdentifierFields();
  $('supplierDrop').hidden = true;
}

// Options name what they fill: a saved customer by id, a registry company by its position.
const PICKS = {
  saved: option => selectSavedCustomer(option.dataset.id),
  customer: option => selectRegistryCustomer(Number(option.dataset.index)),
  supplier: option => selectSupplier(Number(option.dataset.index)),
};
// One listener serves both pickers: a chosen option fills, a click outside any picker closes the lists.
function initRegistryPickers() {
  document.addEventListener('click', event => {
    const option = event.target.closest('#customerDrop .option[data-pick], #supplierDrop .option[data-pick]');
    if (option) PICKS[option.dataset.pick](option);
    else if (!event.target.closest('.picker')) for (const id of ['customerDrop', 'supplierDrop']) $(id).hidden = true;
  });
}

