// ===== identifiers =====
// IBAN length of each country of the ISO 13616 register.
const IBAN_LENGTHS = {
  AD: 24, AE: 23, AL: 28, AT: 20, AZ: 28, BA: 20, BE: 16, BG: 22, BH: 22, BI: 27, BR: 29, BY: 28, CH: 21, CR: 22, CY: 28,
  CZ: 24, DE: 22, DJ: 27, DK: 18, DO: 28, EE: 20, EG: 29, ES: 24, FI: 18, FK: 18, FO: 18, FR: 27, GB: 22, GE: 22, GI: 23,
  GL: 18, GR: 27, GT: 28, HN: 28, HR: 21, HU: 28, IE: 22, IL: 23, IQ: 23, IS: 26, IT: 27, JO: 30, KW: 30, KZ: 20, LB: 28,
  LC: 32, LI: 21, LT: 20, LU: 20, LV: 21, LY: 25, MC: 27, MD: 24, ME: 22, MK: 19, MN: 20, MR: 27, MT: 31, MU: 30, NI: 28,
  NL: 18, NO: 15, OM: 23, PK: 24, PL: 28, PS: 29, QA: 29, RO: 24, RS: 22, RU: 33, SA: 24, SC: 31, SD: 18, SE: 24, SI: 19,
  SK: 24, SM: 27, SO: 23, ST: 25, SV: 28, TL: 23, TN: 24, TR: 26, UA: 29, VA: 22, VG: 24, XK: 20, YE: 30,
};

// Identifiers are typed in groups; the checks read them without white space.
function compactIdentifier(value) { return String(value ?? '').replace(/\s+/g, '').toUpperCase(); }

// The problem of an IBAN as a message, or '' for an empty or sound one (length and mod-97 check digits).
function ibanProblem(value) {
  const iban = compactIdentifier(value);
  if (!iban) return '';
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]+$/.test(iban)) return 'IBAN má nesprávny tvar: kód krajiny, dve kontrolné číslice a potom len písmená a číslice.';
  const country = iban.slice(0, 2);
  const length = IBAN_LENGTHS[country];
  if (length && iban.length !== length) return 'IBAN krajiny ' + country + ' má mať ' + length + ' znakov, zadaný má ' + iban.length + '.';
  if (!length && (iban.length < 15 || iban.length > 34)) return 'IBAN má mať 15 až 34 znakov.';
  const digits = (iban.slice(4) + iban.slice(0, 4)).replace(/[A-Z]/g, letter => String(letter.charCodeAt(0) - 55));
  let remainder = 0;
  for (const digit of digits) remainder = (remainder * 10 + Number(digit)) % 97;
  return remainder === 1 ? '' : 'IBAN nesedí v kontrolných čísliciach. Skontroluj ho, platba na chybný IBAN nedôjde.';
}

// Slovak IČO: 8 digits, the last one a mod-11 check digit of the first seven weighted 8 down to 2.
function icoProblem(value) {
  const ico = compactIdentifier(value);
  if (!ico) return '';
  if (!/^\d{8}$/.test(ico)) return 'IČO má mať 8 číslic.';
  let sum = 0;
  for (let i = 0; i < 7; i++) sum += Number(ico[i]) * (8 - i);
  return (11 - sum % 11) % 10 === Number(ico[7]) ? '' : 'IČO nesedí v kontrolnej číslici. Skontroluj ho.';
}

function dicProblem(value) {
  const dic = compactIdentifier(value);
  return !dic || /^\d{10}$/.test(dic) ? '' : 'DIČ má mať 10 číslic.';
}

// Checked where they are entered; a warning never stops saving, as a registry or bank may know better.
const IDENTIFIER_CHECKS = { siban: ibanProblem, sico: icoProblem, sdic: dicProblem, cico: icoProblem, cdic: dicProblem, pcico: icoProblem, pcdic: dicProblem };

function showIdentifierWarning(input) {
  const problem = IDENTIFIER_CHECKS[input.id](input.value);
  let note = input.nextElementSibling;
  if (!note || !note.classList.contains('field-warning')) {
    note = document.createElement('small');
    note.className = 'field-warning';
    input.after(note);
  }
  note.textContent = problem;
  note.hidden = !problem;
  input.setAttribute('aria-invalid', problem ? 'true' : 'false');
}

// For fields filled by the page rather than typed: a stored value, a pick, an opened record.
function checkIdentifierFields() {
  for (const id of Object.keys(IDENTIFIER_CHECKS)) if ($(id)) showIdentifierWarning($(id));
}

function initIdentifierChecks() {
  document.addEventListener('input', event => {
    if (IDENTIFIER_CHECKS[event.target.id]) showIdentifierWarning(event.target);
  });
}

