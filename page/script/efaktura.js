// ===== e-invoice =====
// Filled by the e-invoice feature: opening its section.
function initEfaktura() {}

