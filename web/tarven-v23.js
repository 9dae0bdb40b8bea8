// Layer 23: custom invoice themes and their designer.
const THEME_LIST_REFRESH_MS = 5000;
const THEMES_KEPT = 20;
const THEME_PREFIX = 'custom:';
const THEME_PROMPT_MIN_LENGTH = 12;
const THEME_NAME_MAX = 50;
const THEME_DESCRIPTION_MAX = 180;
const THEME_RADIUS_MAX = 16;
const HEX_COLOR = /^#[0-9a-f]{6}$/i;
// A theme only ever picks among these fixed looks; anything else falls back to the first.
const THEME_CHOICES = {
  layout: ['modern', 'classic', 'minimal', 'elegant', 'executive', 'aurora', 'studio', 'corporate', 'compact'],
  headingStyle: ['clean', 'uppercase', 'serif', 'bold'],
  tableStyle: ['lines', 'soft', 'solid', 'minimal'],
  density: ['comfortable', 'compact', 'airy'],
};
const THEME_DEFAULTS = {
  name: 'Moja šablóna', accent: '#4f46e5', secondary: '#182033', description: 'Vlastný motív vytvorený cez MUBO.',
};
const THEME_STYLE_VALUES = ['--invoice-accent', '--custom-accent', '--custom-secondary'];

function themes() {
  const list = settings().customInvoiceTemplates;
  return Array.isArray(list) ? list : [];
}

function saveThemes(list, changes = {}) {
  return saveStore('fz8_settings', { ...settings(), ...changes, customInvoiceTemplates: list.slice(0, THEMES_KEPT) });
}

function cleanColor(value, fallback) {
  return typeof value === 'string' && HEX_COLOR.test(value) ? value : fallback;
}

function cleanChoice(field, value) {
  return THEME_CHOICES[field].includes(value) ? value : THEME_CHOICES[field][0];
}

function cleanText(value, max, fallback) {
  const text = value === undefined || value === null ? '' : String(value).trim().slice(0, max);
  return text || fallback;
}

function newThemeId() {
  if (window.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return 'tpl_' + Date.now().toString(36) + Math.random().toString(36).slice(2);
}

function cleanTheme(source) {
  const theme = source && typeof source === 'object' ? source : {};
  const radius = Number(theme.borderRadius);
  return {
    id: newThemeId(),
    name: cleanText(theme.name, THEME_NAME_MAX, THEME_DEFAULTS.name),
    layout: cleanChoice('layout', theme.layout),
    accent: cleanColor(theme.accent, THEME_DEFAULTS.accent),
    secondary: cleanColor(theme.secondary, THEME_DEFAULTS.secondary),
    headingStyle: cleanChoice('headingStyle', theme.headingStyle),
    tableStyle: cleanChoice('tableStyle', theme.tableStyle),
    density: cleanChoice('density', theme.density),
    borderRadius: Number.isFinite(radius) ? Math.min(THEME_RADIUS_MAX, Math.max(0, radius)) : 0,
    showHeaderBand: Boolean(theme.showHeaderBand),
    description: cleanText(theme.description, THEME_DESCRIPTION_MAX, THEME_DEFAULTS.description),
    createdAt: new Date().toISOString(),
  };
}

function selectedTheme() {
  const choice = String(settings().invoiceTemplate || '');
  if (!choice.startsWith(THEME_PREFIX)) return null;
  const id = choice.slice(THEME_PREFIX.length);
  return themes().find(theme => theme && theme.id === id) || null;
}

function ensureDesigner() {
  const gallery = $('templateGallery');
  if (!gallery || $('muboTemplateDesigner')) return;
  const designer = document.createElement('div');
  designer.id = 'muboTemplateDesigner';
  designer.className = 'mubo-designer';
  designer.innerHTML = '<small class="mubo-designer-caption">MUBO DESIGN LAB</small>'
    + '<h3>Vytvorte šablónu podľa svojej predstavy</h3>'
    + '<p class="muted">Opíšte farby, štýl a dojem. MUBO vytvorí bezpečný motív bez vlastného kódu a vy ho pred použitím skontrolujete.</p>'
    + '<textarea id="muboTemplatePrompt" rows="3" placeholder="Napríklad: elegantná tmavomodrá faktúra pre montážnu firmu, výrazný nadpis, kompaktná tabuľka a čisté línie"></textarea>'
    + '<button class="btn" type="button" id="muboTemplateCreate">Vytvoriť návrh</button>'
    + '<div class="mubo-designer-status" id="muboTemplateStatus" role="status"></div>'
    + '<div class="mubo-theme-list" id="muboTemplateList"></div>';
  gallery.insertAdjacentElement('afterend', designer);
  $('muboTemplateCreate').addEventListener('click', createTheme);
  const list = $('muboTemplateList');
  list.addEventListener('change', event => {
    if (event.target.name === 'invoiceTemplate') selectCustom(event.target.value);
  });
  list.addEventListener('click', event => {
    const button = event.target.closest('[data-remove-theme]');
    if (button) removeTheme(button.dataset.removeTheme);
  });
  renderThemes();
}

function themeCard(theme, chosenId) {
  const accent = cleanColor(theme.accent, THEME_DEFAULTS.accent);
  const secondary = cleanColor(theme.secondary, THEME_DEFAULTS.secondary);
  const chosen = theme.id === chosenId;
  return '<label class="mubo-theme' + (chosen ? ' chosen' : '') + '">'
    + '<input type="radio" name="invoiceTemplate" value="' + esc(THEME_PREFIX + theme.id) + '"' + (chosen ? ' checked' : '') + '>'
    + '<span class="mubo-theme-swatch"><i style="background:linear-gradient(90deg,' + accent + ',' + secondary + ')"></i><i></i><i></i></span>'
    + '<span class="mubo-theme-text"><b>' + esc(theme.name) + '</b><small>' + esc(theme.description) + '</small></span>'
    + '<button type="button" class="mubo-theme-remove" title="Odstrániť šablónu" aria-label="Odstrániť šablónu" data-remove-theme="'
    + esc(theme.id) + '">×</button></label>';
}

function renderThemes() {
  const list = $('muboTemplateList');
  if (!list) return;
  const stored = themes().filter(theme => theme && typeof theme === 'object');
  const chosen = selectedTheme();
  list.innerHTML = stored.length
    ? stored.map(theme => themeCard(theme, chosen && chosen.id)).join('')
    : '<p class="muted">Zatiaľ nemáte vlastnú šablónu. Opíšte ju MUBO vyššie.</p>';
}

function selectCustom(value) {
  if (!saveStore('fz8_settings', { ...settings(), invoiceTemplate: value })) return;
  applyInvoiceTemplate();
  renderThemes();
  toast('Vlastná šablóna bola vybraná.', 'success');
}

function removeTheme(id) {
  if (!confirm('Odstrániť túto vlastnú šablónu?')) return;
  const wasChosen = settings().invoiceTemplate === THEME_PREFIX + id;
  const rest = themes().filter(theme => !theme || theme.id !== id);
  if (!saveThemes(rest, wasChosen ? { invoiceTemplate: DEFAULT_TEMPLATE } : {})) return;
  if (wasChosen) templateRadios().forEach(radio => { radio.checked = radio.value === DEFAULT_TEMPLATE; });
  renderThemes();
  applyInvoiceTemplate();
}

async function requestTheme(description) {
  let answer = null;
  let ok = false;
  try {
    const response = await fetch('invoice-template-api.php', {
      method: 'POST', credentials: 'include',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ message: description }),
    });
    ok = response.ok;
    answer = await response.json().catch(() => null);
  } catch {
    throw new Error('');
  }
  if (!ok || !answer || !answer.template || typeof answer.template !== 'object') {
    throw new Error(answer && typeof answer.error === 'string' && answer.error ? answer.error : 'Návrh sa nepodarilo vytvoriť.');
  }
  return answer.template;
}

async function createTheme() {
  const prompt = $('muboTemplatePrompt');
  const status = $('muboTemplateStatus');
  const button = $('muboTemplateCreate');
  const description = prompt.value.trim();
  if (description.length < THEME_PROMPT_MIN_LENGTH) {
    status.textContent = 'Opíšte šablónu trochu podrobnejšie.';
    return;
  }
  button.disabled = true;
  status.textContent = 'MUBO pripravuje bezpečný dizajnový motív…';
  try {
    const theme = cleanTheme(await requestTheme(description));
    if (!saveThemes([theme, ...themes()], { invoiceTemplate: THEME_PREFIX + theme.id })) {
      status.textContent = 'Návrh sa nepodarilo uložiť.';
      return;
    }
    renderThemes();
    applyInvoiceTemplate();
    prompt.value = '';
    status.textContent = 'Hotovo: ' + theme.name + '. Skontrolujte náhľad faktúry.';
    toast('MUBO vytvorila nový motív šablóny.', 'success');
  } catch (error) {
    status.textContent = error.message || 'MUBO momentálne nie je dostupná.';
  } finally {
    button.disabled = false;
  }
}

function clearThemeMarks(paper) {
  for (const name of THEME_STYLE_VALUES) paper.style.removeProperty(name);
  paper.removeAttribute('data-custom-template');
}

function applyCustomTheme() {
  const paper = $('paper');
  if (!paper) return;
  const theme = selectedTheme();
  if (!theme) {
    clearThemeMarks(paper);
    applyStandardTemplate();
    return;
  }
  const accent = cleanColor(theme.accent, THEME_DEFAULTS.accent);
  paper.className = ['paper', 'template-' + cleanChoice('layout', theme.layout), 'template-custom',
    'custom-heading-' + cleanChoice('headingStyle', theme.headingStyle),
    'custom-table-' + cleanChoice('tableStyle', theme.tableStyle),
    'custom-density-' + cleanChoice('density', theme.density),
    ...(theme.showHeaderBand === true ? ['custom-header-band'] : [])].join(' ');
  paper.style.setProperty('--invoice-accent', accent);
  paper.style.setProperty('--custom-accent', accent);
  paper.style.setProperty('--custom-secondary', cleanColor(theme.secondary, THEME_DEFAULTS.secondary));
  paper.setAttribute('data-custom-template', theme.id);
}

// The fixed-template look, kept for when no theme is chosen.
let applyStandardTemplate = applyInvoiceTemplate;

function wrapTemplateChoice() {
  if (applyInvoiceTemplate === applyCustomTheme) return;
  applyStandardTemplate = applyInvoiceTemplate;
  applyInvoiceTemplate = applyCustomTheme;
}

function bootTarvenV23() {
  ensureDesigner();
  wrapTemplateChoice();
  if (String(settings().invoiceTemplate || '').startsWith(THEME_PREFIX)) {
    renderThemes();
    applyInvoiceTemplate();
  }
  // Themes can arrive by synchronisation; keep the list current while the designer is on the page.
  setInterval(() => {
    if ($('muboTemplateDesigner')) renderThemes();
  }, THEME_LIST_REFRESH_MS);
}

function startTarvenV23() { setTimeout(bootTarvenV23, 90); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV23);
else startTarvenV23();
