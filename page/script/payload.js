// ===== data payload =====
// The whole data set of the active scope: the body of a push and the content of every backup.
const PAYLOAD_VERSION = 20;

function backupPayload() {
  return {
    version: PAYLOAD_VERSION,
    created: new Date().toISOString(),
    invoices: invs(),
    customers: customers(),
    products: products(),
    settings: transferableSettings(),
    draft: parseStore('fz8_draft', null),
    eInvoices: parseStore('fz8_evevorad', []),
    eAudit: parseStore('fz8_efaudit', []),
  };
}
