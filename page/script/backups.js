// ===== backups =====
// Filled by backups: a folder backup; silent unless showMessage.
async function runCloudBackup(showMessage) {}
// Filled by backups: the daily folder backup, at start.
async function runDailyBackupIfNeeded() {}

