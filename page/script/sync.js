// ===== sync =====
// Filled by sync: asks for a push soon.
function scheduleCloudSync() {}
// Filled by sync: sends the data payload to the cloud.
async function cloudPush() {}
// Filled by sync: session check, then fetch of the cloud's data set.
async function cloudPull() {}
// Filled by sync: the button "Synchronizovať".
async function syncNow() {}
// Filled by sync: the sync card and the network badge.
function updateSyncUI() {}
// Filled by sync: the storage figures on the settings page.
async function refreshStorageStats() {}

