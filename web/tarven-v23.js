// Layer 23: custom invoice themes and their designer.
const THEME_LIST_REFRESH_MS = 5000;

// Filled by themes: builds the designer box once, after the template gallery.
function ensureDesigner() {}
// Filled by themes: renders the theme list.
function renderThemes() {}

function bootTarvenV23() {
  ensureDesigner();
  // Themes can arrive by synchronisation; keep the list current while the designer is on the page.
  setInterval(() => {
    if ($('muboTemplateDesigner')) renderThemes();
  }, THEME_LIST_REFRESH_MS);
}

function startTarvenV23() { setTimeout(bootTarvenV23, 90); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV23);
else startTarvenV23();
