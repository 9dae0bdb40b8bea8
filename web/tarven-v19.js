// Layer 19: several companies in one account, integrations, cloud backups.
const ACCOUNT_POLL_MS = 250;
const ACCOUNT_POLL_LIMIT_MS = 8000;

// Filled by the companies feature: the companies, integrations and backups areas.
function fillAccountAreasV19(account) {}

function adoptAccountV19(account) {
  if (account.activeCompanyId && !localStorage.getItem('tv_active_company')) {
    localStorage.setItem('tv_active_company', account.activeCompanyId);
  }
  fillAccountAreasV19(account);
}

function bootTarvenV19() {
  const started = Date.now();
  const poll = setInterval(() => {
    const account = window.TarvenV13 && window.TarvenV13.account;
    if (account) {
      clearInterval(poll);
      adoptAccountV19(account);
    } else if (Date.now() - started >= ACCOUNT_POLL_LIMIT_MS) {
      clearInterval(poll);
    }
  }, ACCOUNT_POLL_MS);
}

function startTarvenV19() { setTimeout(bootTarvenV19, 0); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV19);
else startTarvenV19();
