// The way into the application: guest entry, the sign-in card with its modes, registration,
// sign-in and password reset, through the real shell and the stand-in cloud.
import { test, expect } from '../support/fixtures.mjs';
import { collectErrors, openApp, readScopeRecords, reloadApp, seedLocalStorage } from '../support/page.mjs';
import { invoiceRecord } from '../support/invoicing.mjs';
import { PASSWORD } from '../support/session.mjs';

const scopeOf = (email, company = 'default') => 'user:' + email.toLowerCase() + '|company:' + company;
const scopedKey = (key, scope) => key + '::' + encodeURIComponent(scope);

const deviceState = page => page.evaluate(() => ({
  marker: localStorage.getItem('fp_cloud_user'),
  guest: localStorage.getItem('fp_guest_mode'),
  scope: localStorage.getItem('fp_storage_scope'),
}));

// The account calls the page made, without the session checks it makes on its own.
const accountCalls = async cloud => (await cloud.requests('/vevorad/api.php')).filter(r => !r.url.endsWith('action=me'));

async function fillCard(page, { email = '', password = '', confirm = password, terms = false }) {
  if (await page.locator('#authEmail').isVisible()) await page.fill('#authEmail', email);
  await page.fill('#authPassword', password);
  if (await page.locator('#authConfirm').isVisible()) await page.fill('#authConfirm', confirm);
  if (terms) await page.check('#authTerms');
}

test.describe('guest entry', () => {
  for (const button of ['Vyskúšať bez účtu', 'Pokračovať lokálne bez účtu']) {
    test(`"${button}" opens the application as a guest, also after a reload`, async ({ page }) => {
      const errors = collectErrors(page);
      await openApp(page);
      await expect(page.locator('#landingPage')).toBeVisible();
      await page.getByRole('button', { name: button }).click();
      await expect(page.locator('#appShell')).toBeVisible();
      await expect(page.locator('#landingPage')).toBeHidden();
      await expect(page.locator('#cloudButton')).toHaveText('◌ Lokálny režim');
      expect(await deviceState(page)).toEqual({ marker: null, guest: '1', scope: 'guest' });
      await reloadApp(page);
      await expect(page.locator('#appShell')).toBeVisible();
      expect(errors).toEqual([]);
    });
  }

  test('a signed-in user who goes on locally keeps the data in the account scope', async ({ page, cloud }) => {
    const email = 'jana@firma.sk';
    await cloud.createAccount({ email, password: PASSWORD });
    const invoice = invoiceRecord({ num: 'FA-USER' });
    await seedLocalStorage(page, { fp_cloud_user: email, [scopedKey('fz8_invoices', scopeOf(email))]: [invoice] });
    await openApp(page);
    await page.evaluate(() => enterGuestApp());
    expect(await deviceState(page)).toEqual({ marker: null, guest: '1', scope: 'guest' });
    expect(await page.evaluate(() => [invs(), TarvenV13.account])).toEqual([[], null]);
    expect(JSON.parse((await readScopeRecords(page, scopeOf(email))).fz8_invoices)).toEqual([invoice]);
  });

  test('offline, the cloud status says so', async ({ page, context }) => {
    await openApp(page);
    await context.setOffline(true);
    await page.getByRole('button', { name: 'Vyskúšať bez účtu' }).click();
    await expect(page.locator('#cloudButton')).toHaveText('◌ Offline');
    await context.setOffline(false);
  });
});

test.describe('sign-in card', () => {
  const modes = [
    { mode: 'register', tab: '#authRegisterTab', shown: ['#authEmailWrap', '#authConfirmWrap', '#authTermsWrap'], hidden: ['#forgotPassword'],
      title: 'Vytvorte si účet', subtitle: 'Vaše faktúry budete mať dostupné na každom zariadení.', submit: 'Vytvoriť účet →', autocomplete: 'new-password' },
    { mode: 'login', tab: '#authLoginTab', shown: ['#authEmailWrap', '#forgotPassword'], hidden: ['#authConfirmWrap', '#authTermsWrap'],
      title: 'Vitajte späť', subtitle: 'Prihláste sa a pokračujte tam, kde ste skončili.', submit: 'Prihlásiť sa →', autocomplete: 'current-password' },
    { mode: 'reset', tab: null, shown: ['#authConfirmWrap'], hidden: ['#authEmailWrap', '#authTermsWrap', '#forgotPassword'],
      title: 'Nastavte nové heslo', subtitle: 'Zadajte nové heslo s minimálne 8 znakmi.', submit: 'Uložiť nové heslo →', autocomplete: 'new-password' },
  ];
  for (const look of modes) {
    test(`${look.mode} mode shows its fields and texts`, async ({ page }) => {
      await openApp(page);
      await page.evaluate(() => { $('authError').hidden = false; });
      await page.evaluate(mode => setLandingAuthMode(mode), look.mode);
      for (const id of look.shown) await expect(page.locator(id)).toBeVisible();
      for (const id of look.hidden) await expect(page.locator(id)).toBeHidden();
      await expect(page.locator('.auth-tabs button.active')).toHaveCount(look.tab ? 1 : 0);
      if (look.tab) await expect(page.locator(look.tab)).toHaveClass(/active/);
      await expect(page.locator('#authTitle')).toHaveText(look.title);
      await expect(page.locator('#authSubtitle')).toHaveText(look.subtitle);
      await expect(page.locator('#authSubmit')).toHaveText(look.submit);
      await expect(page.locator('#authPassword')).toHaveAttribute('autocomplete', look.autocomplete);
      await expect(page.locator('#authError')).toBeHidden();
    });
  }

  test('any other mode means register, and the buttons of the page switch the card', async ({ page }) => {
    await openApp(page);
    await page.evaluate(() => setLandingAuthMode('nonsense'));
    expect(await page.evaluate(() => landingAuthMode)).toBe('register');
    await page.locator('.landing-nav').getByRole('button', { name: 'Prihlásiť sa' }).click();
    await expect(page.locator('#authTitle')).toHaveText('Vitajte späť');
    await expect(page.locator('#authEmail')).toBeFocused();
    await page.getByRole('button', { name: 'Začať bezplatne' }).click();
    await expect(page.locator('#authTitle')).toHaveText('Vytvorte si účet');
  });

  test('the show/hide button switches the password field and its label', async ({ page }) => {
    await openApp(page);
    const button = page.locator('#authPassword + button');
    await button.click();
    await expect(page.locator('#authPassword')).toHaveAttribute('type', 'text');
    await expect(button).toHaveText('◌');
    await expect(button).toHaveAttribute('aria-label', 'Skryť heslo');
    await button.click();
    await expect(page.locator('#authPassword')).toHaveAttribute('type', 'password');
    await expect(button).toHaveText('◉');
    await expect(button).toHaveAttribute('aria-label', 'Zobraziť heslo');
  });

  const refusals = [
    { name: 'a 7-character password at sign-in', mode: 'login', fields: { email: 'a@b.sk', password: '1234567' }, message: 'Zadajte platný e-mail a heslo s aspoň 8 znakmi.' },
    { name: 'a 7-character password at registration', mode: 'register', fields: { email: 'a@b.sk', password: '1234567', terms: true }, message: 'Zadajte platný e-mail a heslo s aspoň 8 znakmi.' },
    { name: 'an empty e-mail', mode: 'login', fields: { password: PASSWORD }, message: 'Zadajte platný e-mail a heslo s aspoň 8 znakmi.' },
    { name: 'a different confirmation, before the consent is looked at', mode: 'register', fields: { email: 'a@b.sk', password: PASSWORD, confirm: 'ine-heslo-2' }, message: 'Zadané heslá sa nezhodujú.' },
    { name: 'a registration without consent', mode: 'register', fields: { email: 'a@b.sk', password: PASSWORD }, message: 'Pred vytvorením účtu potvrďte súhlas s podmienkami.' },
  ];
  for (const { name, mode, fields, message } of refusals) {
    test(`the page refuses ${name} without a call`, async ({ page, cloud }) => {
      await openApp(page);
      await page.evaluate(value => setLandingAuthMode(value), mode);
      await fillCard(page, fields);
      await page.locator('#authSubmit').click();
      await expect(page.locator('#authError')).toHaveText(message);
      await expect(page.locator('#authSubmit')).toBeEnabled();
      expect(await accountCalls(cloud)).toEqual([]);
      await expect(page.locator('#landingPage')).toBeVisible();
    });
  }
});

test.describe('registration and sign-in', () => {
  test('registration from guest mode carries the guest data into the new account, whose company the answer names', async ({ page, cloud }) => {
    const invoice = invoiceRecord({ num: 'FA-GUEST' });
    // A company id left over from an earlier account differs from the new account's.
    await seedLocalStorage(page, {
      fp_guest_mode: '1', tv_active_company: 'firma-predtym',
      'fz8_invoices::guest': [invoice], 'fz8_settings::guest': { profileReady: true, sname: 'Hosť' },
    });
    await openApp(page);
    await page.evaluate(() => { showLanding(); setLandingAuthMode('register'); });
    await fillCard(page, { email: 'Nova@Firma.sk', password: PASSWORD, terms: true });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#appShell')).toBeVisible();
    await expect(page.locator('#cloudButton')).toHaveText('☁ Nova@Firma.sk');

    const [registration] = await cloud.requests('/vevorad/api.php').then(list => list.filter(r => r.url.includes('action=register')));
    expect(JSON.parse(registration.body)).toEqual({ email: 'Nova@Firma.sk', password: PASSWORD, termsAccepted: true, legalVersion: '2026-07-31-v1' });
    const scope = scopeOf('Nova@Firma.sk');
    expect(await deviceState(page)).toEqual({ marker: 'Nova@Firma.sk', guest: null, scope });
    expect(await page.evaluate(() => [invs().map(i => i.num), settings().sname, localStorage.getItem('tv_active_company')])).toEqual([['FA-GUEST'], 'Hosť', 'default']);
    // The guest keeps its own copy, and the first pull uploads the carried data.
    expect(JSON.parse((await readScopeRecords(page, 'guest')).fz8_invoices)).toEqual([invoice]);
    await expect.poll(async () => (await cloud.state()).accounts[0].dataSets.default?.data.invoices.map(i => i.num)).toEqual(['FA-GUEST']);
  });

  test('sign-in to an existing account copies nothing and takes the cloud\'s data', async ({ page, cloud }) => {
    const cloudInvoice = invoiceRecord({ num: 'FA-CLOUD' });
    await cloud.createAccount({ email: 'jana@firma.sk', password: PASSWORD, data: { default: { invoices: [cloudInvoice], settings: { profileReady: true } } } });
    await seedLocalStorage(page, { 'fz8_settings::guest': { sname: 'Hosť' } });
    await openApp(page);
    await page.evaluate(() => setLandingAuthMode('login'));
    await fillCard(page, { email: 'jana@firma.sk', password: PASSWORD });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#appShell')).toBeVisible();
    const login = (await cloud.requests('/vevorad/api.php')).find(r => r.url.includes('action=login'));
    expect(JSON.parse(login.body)).toEqual({ email: 'jana@firma.sk', password: PASSWORD, termsAccepted: false, legalVersion: '' });
    await expect.poll(() => page.evaluate(() => [invs().map(i => i.num), settings().sname, currentStorageScope()])).toEqual([['FA-CLOUD'], undefined, scopeOf('jana@firma.sk')]);
  });

  test('a wrong password and the shell\'s offline answer show their messages and leave the user where they were', async ({ page, cloud }) => {
    await cloud.createAccount({ email: 'jana@firma.sk', password: PASSWORD });
    await openApp(page);
    await page.evaluate(() => setLandingAuthMode('login'));
    await fillCard(page, { email: 'jana@firma.sk', password: 'nespravne-heslo' });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#authError')).toHaveText('Nesprávny e-mail alebo heslo.');
    await expect(page.locator('#authSubmit')).toHaveText('Prihlásiť sa →');
    await expect(page.locator('#authSubmit')).toBeEnabled();

    await cloud.queue({ path: '/vevorad/api.php', method: 'POST', status: 500, body: {} });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#authError')).toHaveText('Prihlásenie zlyhalo');

    await cloud.outage('down', 3000);
    await page.fill('#authPassword', PASSWORD);
    await page.locator('#authSubmit').click();
    await expect(page.locator('#authError')).not.toHaveText('Prihlásenie zlyhalo');
    await expect(page.locator('#authError')).toBeVisible();
    expect(await deviceState(page)).toEqual({ marker: null, guest: null, scope: 'guest' });
    await cloud.whenUp();
  });

  test('the login dialog\'s "Vytvoriť účet" registers with the terms accepted', async ({ page, cloud }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1', 'fz8_settings::guest': { profileReady: true } });
    await openApp(page);
    await page.locator('#cloudButton').click();
    await expect(page.locator('#loginModal')).toBeVisible();
    await page.fill('#loginEmail', '  dialog@firma.sk ');
    await page.fill('#loginPassword', PASSWORD);
    await page.locator('#loginModal').getByRole('button', { name: 'Vytvoriť účet' }).click();
    await expect(page.locator('#loginModal')).toBeHidden();
    const registration = (await cloud.requests('/vevorad/api.php')).find(r => r.url.includes('action=register'));
    expect(JSON.parse(registration.body)).toMatchObject({ email: 'dialog@firma.sk', termsAccepted: true, legalVersion: '2026-07-31-v1' });
    expect((await deviceState(page)).marker).toBe('dialog@firma.sk');
  });
});

test.describe('password reset', () => {
  test('the reset link is asked for, and the link from the mail sets a new password', async ({ page, cloud }) => {
    await cloud.createAccount({ email: 'jana@firma.sk', password: PASSWORD });
    await openApp(page);
    await page.evaluate(() => setLandingAuthMode('login'));
    await page.getByRole('button', { name: 'Zabudli ste heslo?' }).click();
    await expect(page.locator('#authError')).toHaveText('Najprv zadajte e-mailovú adresu svojho účtu.');
    await expect(page.locator('#authEmail')).toBeFocused();
    await page.fill('#authEmail', 'jana@firma.sk');
    await page.getByRole('button', { name: 'Zabudli ste heslo?' }).click();
    await expect(page.locator('#authError')).toHaveText('Ak účet existuje, poslali sme naň odkaz na obnovu hesla.');
    const [mail] = await cloud.mails();

    await openApp(page, '/?reset=' + mail.token);
    expect(await page.evaluate(() => landingAuthMode)).toBe('reset');
    // The page sets no length rule here: the cloud answers.
    await fillCard(page, { password: '1234567' });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#authError')).toHaveText('Heslo musí mať aspoň 8 znakov.');
    await expect(page.locator('#authSubmit')).toHaveText('Uložiť nové heslo →');

    await fillCard(page, { password: 'nove-heslo-99' });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#authError')).toHaveText('Heslo bolo zmenené. Teraz sa môžete prihlásiť.');
    await expect(page.locator('#authSubmit')).toHaveText('Prihlásiť sa →');
    expect(await page.evaluate(() => [landingAuthMode, passwordResetToken, location.search])).toEqual(['login', '', '']);
    await fillCard(page, { email: 'jana@firma.sk', password: 'nove-heslo-99' });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#appShell')).toBeVisible();
  });
});
