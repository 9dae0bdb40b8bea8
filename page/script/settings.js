// ===== settings =====
// Settings fields stored as trimmed text, each under the key of its id.
const SETTINGS_TEXT_KEYS = ['profileDisplayName', 'businessType', 'vatMode', 'defaultVat', 'sname', 'saddress', 'sico', 'sdic',
  'sicdph', 'siban', 'sswift', 'sphone', 'semail', 'scontact', 'registryText', 'tplTitle', 'tplNote', 'invoiceAccent', 'apiKey',
  'backupMode', 'backupKeep'];
const SETTINGS_CHECK_KEYS = ['showLogo', 'showSignature', 'showStamp', 'showQr'];
const PROFILE_KEYS = ['businessType', 'vatMode', 'defaultVat'];
const DEFAULT_ACCENT = '#4f46e5';
const DEFAULT_TEMPLATE = 'modern';
const SETTINGS_FORM_DEFAULTS = { businessType: 'sole', vatMode: 'nonVat', defaultVat: '23', invoiceTemplate: DEFAULT_TEMPLATE, invoiceAccent: DEFAULT_ACCENT };
const BUSINESS_LABELS = { company: 'Spoločnosť', freelance: 'Slobodné povolanie', other: 'Podnikateľ / organizácia' };
const INVOICE_TEMPLATES = [
  { value: 'classic', name: 'Klasická', description: 'Tradičný čistý doklad' },
  { value: 'modern', name: 'Moderná', description: 'Farebný profesionálny vzhľad' },
  { value: 'minimal', name: 'Minimal', description: 'Maximum priestoru a pokoja' },
  { value: 'elegant', name: 'Elegantná', description: 'Výrazný prémiový dokument' },
  { value: 'executive', name: 'Executive', description: 'Silný firemný vzhľad' },
  { value: 'aurora', name: 'Aurora', description: 'Moderný farebný prémiový štýl' },
  { value: 'studio', name: 'Studio', description: 'Kreatívna šablóna pre služby' },
  { value: 'corporate', name: 'Corporate', description: 'Čistý vzhľad pre firmy' },
  { value: 'compact', name: 'Compact', description: 'Viac položiek na jednej strane' },
];
// Longest side in pixels of each reduced picture.
const IMAGE_SIDE_LIMITS = { logo: 700, signature: 1000, stamp: 1000 };
const IMAGE_MAX_BYTES = 12 * 1024 * 1024;
// Pictures travel in every sync payload and backup; larger results are encoded again more tightly.
const IMAGE_MAX_DATA_URL_LENGTH = 220000;
const IMAGE_QUALITY = 0.76;
const IMAGE_QUALITY_TIGHT = 0.58;

function businessLabel(type) { return BUSINESS_LABELS[type] || 'Živnostník / SZČO'; }

function renderTemplateGallery() {
  $('templateGallery').innerHTML = INVOICE_TEMPLATES.map(template => '<label class="template-choice">'
    + '<input type="radio" name="invoiceTemplate" value="' + template.value + '">'
    + '<span class="template-thumb thumb-' + template.value + '"><i></i><i></i><i></i></span>'
    + '<b>' + template.name + '</b><small>' + template.description + '</small></label>').join('');
}

function templateRadios() { return document.querySelectorAll('input[name="invoiceTemplate"]'); }

function renderImageTiles(record) {
  for (const key of Object.keys(IMAGE_SIDE_LIMITS)) {
    const preview = $(key + 'Preview');
    preview.hidden = !record[key];
    if (record[key]) preview.src = record[key];
    else preview.removeAttribute('src');
  }
}

function loadSettings() {
  const record = { ...SETTINGS_FORM_DEFAULTS, ...settings() };
  for (const key of SETTINGS_TEXT_KEYS) {
    if (key in record && $(key)) $(key).value = record[key] ?? '';
  }
  for (const key of SETTINGS_CHECK_KEYS) $(key).checked = record[key] === true;
  templateRadios().forEach(radio => { radio.checked = radio.value === record.invoiceTemplate; });
  $('supplierSearch').value = record.sname || '';
  checkIdentifierFields();
  renderImageTiles(record);
  applyProfileUI();
  applyInvoiceTemplate();
  updateAccountSettingsUI();
}

function saveSettings() {
  const record = settings();
  for (const key of SETTINGS_TEXT_KEYS) if ($(key)) record[key] = $(key).value.trim();
  for (const key of SETTINGS_CHECK_KEYS) record[key] = $(key).checked;
  const chosen = document.querySelector('input[name="invoiceTemplate"]:checked');
  record.invoiceTemplate = chosen ? chosen.value : DEFAULT_TEMPLATE;
  if (!record.scontact) record.scontact = record.sname;
  if (!record.profileDisplayName) record.profileDisplayName = record.sname;
  if (!saveStore('fz8_settings', record)) return;
  applyProfileUI();
  applyInvoiceTemplate();
  updateAccountSettingsUI();
  if (validateSupplier()) toast('Profil a nastavenia boli uložené.', 'success');
}

function profileChanged() {
  const record = settings();
  for (const key of PROFILE_KEYS) record[key] = $(key).value;
  saveStore('fz8_settings', record);
  applyProfileUI();
}

function applyProfileUI() {
  const record = settings();
  const vatPayer = record.vatMode === 'vat';
  document.querySelectorAll('.vat-only, .vat-field').forEach(element => { element.hidden = !vatPayer; });
  $('profilePill').textContent = '● ' + businessLabel(record.businessType) + ' · ' + (vatPayer ? 'Platiteľ DPH' : 'Neplatiteľ DPH');
  showEditorVatMode();
}

function templateChosen(event) {
  const radio = event.target;
  if (radio.name !== 'invoiceTemplate') return;
  const record = settings();
  record.invoiceTemplate = radio.value;
  saveStore('fz8_settings', record);
  applyInvoiceTemplate();
}

function applyInvoiceTemplate() {
  const record = settings();
  document.documentElement.style.setProperty('--invoice-accent', record.invoiceAccent || DEFAULT_ACCENT);
  const paper = $('paper');
  // A choice that names no fixed template (a removed theme, say) shows the default one.
  const known = INVOICE_TEMPLATES.some(template => template.value === record.invoiceTemplate);
  if (paper) paper.className = 'paper template-' + (known ? record.invoiceTemplate : DEFAULT_TEMPLATE);
}

function finishOnboarding() {
  const record = settings();
  record.businessType = $('onboardBusiness').value;
  record.vatMode = document.querySelector('input[name="onboardVat"]:checked').value;
  record.defaultVat = '23';
  record.profileReady = true;
  saveStore('fz8_settings', record);
  for (const key of PROFILE_KEYS) $(key).value = record[key];
  $('onboarding').hidden = true;
  applyProfileUI();
}

function readFileAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function decodeImage(source) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('undecodable image'));
    image.src = source;
  });
}

async function loadImage(input, key) {
  const file = input.files && input.files[0];
  // Cleared so that choosing the same file again still reports a change.
  input.value = '';
  if (!file) return;
  if (!String(file.type).startsWith('image/')) { alert('Vyberte obrázok vo formáte PNG, JPG alebo WEBP.'); return; }
  if (file.size > IMAGE_MAX_BYTES) { alert('Obrázok je príliš veľký. Maximum je 12 MB.'); return; }
  let image;
  try {
    image = await decodeImage(await readFileAsDataUrl(file));
  } catch (err) {
    alert('Obrázok sa nepodarilo načítať.');
    return;
  }
  const longerSide = Math.max(image.naturalWidth, image.naturalHeight);
  const scale = Math.min(1, IMAGE_SIDE_LIMITS[key] / longerSide);
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
  canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
  canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
  // The logo keeps PNG's transparency and sharp edges; photos of a signature or stamp shrink best as WebP.
  let data = key === 'logo' && file.type === 'image/png' ? canvas.toDataURL('image/png') : canvas.toDataURL('image/webp', IMAGE_QUALITY);
  if (data.length > IMAGE_MAX_DATA_URL_LENGTH) data = canvas.toDataURL('image/webp', IMAGE_QUALITY_TIGHT);
  const record = settings();
  record[key] = data;
  if (!saveStore('fz8_settings', record)) return;
  renderImageTiles(record);
  alert('Obrázok bol zmenšený a uložený.');
}

