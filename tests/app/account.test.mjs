// The way into the application: guest entry, the sign-in card with its modes, registration,
// sign-in and password reset, through the real shell and the stand-in cloud.
import { test, expect } from '../support/fixtures.mjs';
import { collectErrors, openApp, readScopeRecords, reloadApp, seedLocalStorage } from '../support/page.mjs';
import { invoiceRecord } from '../support/invoicing.mjs';
import { PASSWORD, startCloudSession } from '../support/session.mjs';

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

test.describe('session restore', () => {
  test('after a guest entry with a live cookie session, the next load restores the session and opens the user\'s data', async ({ page, cloud }) => {
    await startCloudSession(page, cloud, { email: 'jana@firma.sk', data: { default: { invoices: [invoiceRecord({ num: 'FA-CLOUD' })], settings: { profileReady: true } } } });
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page, '/?login=0');
    await expect.poll(() => deviceState(page)).toEqual({ marker: 'jana@firma.sk', guest: null, scope: scopeOf('jana@firma.sk') });
    await expect.poll(() => page.evaluate(() => invs().map(i => i.num))).toEqual(['FA-CLOUD']);
    await expect(page.locator('#cloudButton')).toHaveText('☁ jana@firma.sk');
    await expect.poll(() => page.evaluate(() => location.search)).toBe('');
  });

  test('without a session nothing changes', async ({ page }) => {
    await seedLocalStorage(page, { fp_guest_mode: '1' });
    await openApp(page);
    expect(await page.evaluate(() => restoreServerSession())).toBe(false);
    expect(await deviceState(page)).toEqual({ marker: null, guest: '1', scope: 'guest' });
  });
});

test.describe('return to another application of the suite', () => {
  const cases = [
    ['https://cloud.tarven.sk/', true], ['https://www.cloud.tarven.sk/index.html', true], ['https://cloud.tarven.sk/sklad/', true],
    ['http://cloud.tarven.sk/', false], ['https://zly.example/', false], ['https://cloud.tarven.sk/ine', false],
    ['https://cloud.tarven.sk:8443/', false], ['nie je adresa', false],
  ];
  for (const [value, accepted] of cases) {
    test(`${value} is ${accepted ? 'kept' : 'ignored'}`, async ({ page }) => {
      await openApp(page, '/?sso_return=' + encodeURIComponent(value));
      await expect.poll(() => page.evaluate(() => localStorage.getItem('tv_sso_return'))).toBe(accepted ? value : null);
    });
  }

  test('a kept address outlives a failed sign-in and is used by the first successful one', async ({ page, cloud }) => {
    await cloud.createAccount({ email: 'jana@firma.sk', password: PASSWORD });
    const target = 'https://cloud.tarven.sk/sklad/';
    await openApp(page, '/?sso_return=' + encodeURIComponent(target));
    await page.evaluate(() => setLandingAuthMode('login'));
    await fillCard(page, { email: 'jana@firma.sk', password: 'nespravne-heslo' });
    await page.locator('#authSubmit').click();
    await expect(page.locator('#authError')).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('tv_sso_return'))).toBe(target);
    await fillCard(page, { email: 'jana@firma.sk', password: PASSWORD });
    // The hand-over itself would lead out to the suite's address; the request is all that counts here.
    await page.route(/sso\.php/, route => route.fulfill({ status: 204 }));
    const [request] = await Promise.all([page.waitForRequest(/sso\.php/), page.locator('#authSubmit').click()]);
    expect(request.url()).toBe('http://127.0.0.1:44127/sso.php?return=' + encodeURIComponent(target));
  });
});

test.describe('account dialog', () => {
  async function openSignedIn(page, cloud, profile = {}) {
    await startCloudSession(page, cloud, { email: 'jana@firma.sk', profile, data: { default: { settings: { profileReady: true } } } });
    await seedLocalStorage(page, { fp_cloud_user: 'jana@firma.sk', [scopedKey('fz8_settings', scopeOf('jana@firma.sk'))]: { profileReady: true } });
  }

  test('account=1 opens the dialog on the profile pane and removes the parameter', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { displayName: 'Jana Kováčová', companyName: 'Kováč s.r.o.' });
    await openApp(page, '/?account=1#top');
    await expect(page.locator('#accountModal')).toBeVisible();
    await expect(page.locator('#accountPaneProfile')).toBeVisible();
    await expect(page.locator('#accountHeaderName')).toHaveText('Jana Kováčová');
    await expect(page.locator('#accountHeaderEmail')).toHaveText('jana@firma.sk');
    await expect(page.locator('#accountAvatar')).toHaveText('J');
    await expect(page.locator('#accBillingEmail')).toHaveValue('jana@firma.sk');
    expect(await page.evaluate(() => location.search + location.hash)).toBe('#top');
    await expect(page.locator('.account-nav button')).toHaveText(['◉ Profil', '⌾ Bezpečnosť', '⇩ Údaje a GDPR', '▦ Firmy', '⌁ Integrácie a API', '☁ Zálohovanie', '↪ Odhlásiť sa']);
    await page.getByRole('button', { name: '⌾ Bezpečnosť' }).click();
    await expect(page.locator('#accountPaneSecurity')).toBeVisible();
    await expect(page.locator('#accountPaneProfile')).toBeHidden();
    await expect(page.locator('[data-account-tab].active')).toHaveText('⌾ Bezpečnosť');
  });

  test('the profile is saved to the cloud and copied into the supplier data', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await openApp(page, '/?account=1');
    await page.fill('#accCompanyName', ' Kováč s.r.o. ');
    await page.fill('#accIco', '12345678');
    await page.fill('#accDisplayName', 'Jana');
    await page.getByRole('button', { name: 'Uložiť profil' }).click();
    await expect(page.locator('.toast.success').last()).toHaveText('Profil používateľa bol uložený.');
    expect((await cloud.state()).accounts[0].profile).toMatchObject({ companyName: 'Kováč s.r.o.', companyIco: '12345678', displayName: 'Jana' });
    await page.evaluate(() => { $('sdic').value = 'zostane'; });
    await page.getByRole('button', { name: 'Použiť vo fakturácii' }).click();
    await expect(page.locator('#accountModal')).toBeHidden();
    expect(await page.evaluate(() => [settings().sname, settings().sico, settings().profileDisplayName, settings().sdic])).toEqual(['Kováč s.r.o.', '12345678', 'Jana', 'zostane']);
  });

  test('password change: the page refuses short and different passwords, the cloud decides the rest', async ({ page, cloud }) => {
    await openSignedIn(page, cloud);
    await openApp(page, '/?account=1');
    await page.getByRole('button', { name: '⌾ Bezpečnosť' }).click();
    const attempt = async (current, next, again) => {
      await page.fill('#accCurrentPassword', current);
      await page.fill('#accNewPassword', next);
      await page.fill('#accConfirmPassword', again);
      await page.getByRole('button', { name: 'Zmeniť heslo' }).click();
      return page.locator('.toast').last();
    };
    await expect(await attempt(PASSWORD, '1234567', '1234567')).toHaveText('Nové heslo musí mať aspoň 8 znakov.');
    await expect(await attempt(PASSWORD, 'nove-heslo-1', 'nove-heslo-2')).toHaveText('Nové heslá sa nezhodujú.');
    expect((await cloud.requests('/vevorad/api.php')).filter(r => r.url.includes('change_password'))).toEqual([]);
    await expect(await attempt('zle-heslo-1', 'nove-heslo-1', 'nove-heslo-1')).toHaveText('Aktuálne heslo nie je správne.');
    await expect(await attempt(PASSWORD, 'nove-heslo-1', 'nove-heslo-1')).toHaveText('Heslo bolo úspešne zmenené.');
    await expect(page.locator('#accNewPassword')).toHaveValue('');
  });

  test('signing out from the dialog asks first, then forgets the account and shows the landing page', async ({ page, cloud }) => {
    await openSignedIn(page, cloud, { displayName: 'Jana Kováčová' });
    const dialogs = [];
    page.on('dialog', dialog => { dialogs.push(dialog.message()); dialog.accept(); });
    await openApp(page, '/?account=1');
    await expect(page.locator('#accountHeaderName')).toHaveText('Jana Kováčová');
    await page.getByRole('button', { name: '↪ Odhlásiť sa' }).click();
    await expect(page.locator('#landingPage')).toBeVisible();
    expect(dialogs).toEqual(['Odhlásiť sa z TARVEN účtu na tomto zariadení? Offline údaje zostanú uložené v oddelenom profile.']);
    expect(await page.evaluate(() => TarvenV13.account)).toBeNull();
    expect(await deviceState(page)).toEqual({ marker: null, guest: null, scope: 'guest' });
    expect((await cloud.state()).sessions).toBe(0);
    await expect(page.locator('#cloudButton')).toHaveText('◌ Prihlásiť do cloudu');
    await page.evaluate(() => refreshProfile());
    await expect(page.locator('#headerProfileName')).toHaveText('Lokálny profil');
  });
});
