// ===== downloads =====
// Object URLs outlive the click a little: some browsers start reading the blob only after it.
const DOWNLOAD_URL_RELEASE_MS = 1500;

// A document number as a file name: runs of anything but A-Z, a-z, 0-9, ".", "_" and "-" become one "-".
function fileSafe(text) {
  const name = text === undefined || text === null || text === '' ? 'doklad' : String(text);
  return name.replace(/[^A-Za-z0-9._-]+/g, '-');
}

function downloadBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_RELEASE_MS);
}
