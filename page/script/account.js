// ===== account =====
let passwordResetToken = pageParams.get('reset') || '';
const loginRequested = pageParams.get('login') === '1';
let landingAuthMode = 'register';

function showLanding() {
  $('landingPage').hidden = false;
  $('appShell').hidden = true;
  $('onboarding').hidden = true;
  $('loginModal').hidden = true;
  document.body.classList.add('landing-mode');
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

function enterApp() {
  $('landingPage').hidden = true;
  $('appShell').hidden = false;
  document.body.classList.remove('landing-mode');
  if (settings().profileReady !== true) $('onboarding').hidden = false;
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

// Filled by the account feature: the sign-in card's modes.
function setLandingAuthMode(mode) {
  landingAuthMode = mode === 'reset' || mode === 'login' ? mode : 'register';
}
// Filled by the account feature: landing page with the sign-in card in view.
function focusLandingAuth(mode) {}
// Filled by the account feature: guest entry.
function enterGuestApp() {}
// Filled by the account feature: the cloud button's text and look.
function setCloudStatus(text, online) {}
// Filled by the account feature: login dialog or account dialog.
function openCloudAccount() {}
// Filled by the account feature: the account strip on the settings page.
function updateAccountSettingsUI() {}
// Filled by the account feature: the login dialog's two buttons.
function cloudLogin(register) {}
// Filled by the account feature: show or hide a password field.
function togglePassword(id, button) {}
// Filled by the account feature: the sign-in card's submit button.
function landingAuthSubmit() {}
// Filled by the account feature: mails a reset link.
function showPasswordHelp() {}

