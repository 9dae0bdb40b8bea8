// Layer 14: account dialog, dashboard sidebar, invoice actions, PDF export, reports, assistant drafts.
window.TarvenV13 = window.TarvenV13 || { account: null };

const SIDEBAR_SECOND_REFRESH_MS = 600;

function bootTarvenV14() {
  updateSidebarInsights();
  // The application view may still be settling; refresh once more when it is shown.
  setTimeout(() => {
    if (!$('appShell').hidden) updateSidebarInsights();
  }, SIDEBAR_SECOND_REFRESH_MS);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bootTarvenV14);
else bootTarvenV14();
