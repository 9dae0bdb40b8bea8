// The assistant MUBO: the panel and its keys, the question and invoice-command rules, the local
// answers and drafts, the cloud paths against the stand-in, the registry step of a draft, the
// busy rule and the history, and the confirmation before a draft replaces work in the editor.
import { test, expect } from '../support/fixtures.mjs';
import { SUPPLIER, invoiceRecord, openGuestApp, stored } from '../support/invoicing.mjs';
import { collectDialogs } from '../support/page.mjs';

const MUBO_PATH = '/vevorad/mubo.php';
const REGISTRY_PATH = '/vevorad/registry.php';
const IN_14_DAYS = '2025-06-29';

const ANSWERS = {
  newInvoice: 'Otvorte aplikáciu a kliknite na „＋ Nová faktúra“. Vyberte alebo vyhľadajte odberateľa, pridajte položky a faktúru uložte. Potom ju môžete vytlačiť, uložiť ako PDF alebo odoslať e-mailom.',
  registry: 'Pri pridávaní odberateľa začnite písať názov firmy alebo IČO. Výsledky z obchodného a živnostenského registra sa zobrazujú priebežne. Kliknutím na firmu sa dostupné údaje automaticky doplnia.',
  vat: 'Typ podnikateľa a režim DPH nastavíte v profile. Aplikácia tomu prispôsobí polia aj výpočty faktúry. Konkrétnu daňovú povinnosť si vždy overte s účtovníkom alebo daňovým poradcom.',
  install: 'V časti „Aplikácia pre každé zariadenie“ vyberte Windows, Android alebo iPhone/iPad. Windows a Android ponúknu inštaláciu cez Chrome alebo Edge; na iPhone použite Safari → Zdieľať → Pridať na plochu.',
  cloud: 'TARVEN FAKTÚRY ukladá pracovné údaje lokálne, takže môžete pokračovať aj bez internetu. Po prihlásení a opätovnom pripojení sa zmeny synchronizujú s TARVEN Cloudom. Odporúčam zapnúť aj pravidelné zálohy.',
  login: 'Na úvodnej stránke vyberte Prihlásenie alebo Registráciu. Prihlásený účet umožní cloudovú synchronizáciu medzi zariadeniami; režim bez účtu zostáva iba v danom zariadení.',
  payment: 'PAY by square nastavíte v profile doplnením API kľúča, IBAN-u a názvu príjemcu. QR kód sa potom môže pridať na bezhotovostné faktúry.',
  fallback: 'Momentálne pomáham v offline režime. Viem poradiť s vytvorením faktúry, vyhľadaním firmy, DPH profilom, inštaláciou, prihlásením, PAY by square a synchronizáciou. Skúste otázku spresniť.',
};
const OFFLINE_DRAFT_REPLY = 'Pripravila som základný návrh offline. Skontrolujte firmu, položku, cenu a DPH.';
const DECLINED_REPLY = 'Návrh som do formulára nevložila, rozpracovaný doklad zostal bez zmeny.';
const DRAFT_TOAST = 'MUBO pripravila návrh dokladu. Skontrolujte údaje a kliknite na Uložiť.';
const VAT_PAYER = { ...SUPPLIER, vatMode: 'vat', sicdph: 'SK1020304050', defaultVat: 19 };

const panel = page => page.locator('#muboPanel');
const messages = (page, role) => page.locator('#muboMessages .mubo-message' + (role ? '.' + role : ''));
const statusOf = page => page.locator('#muboStatus');

async function openAssistant(page, options) {
  await openGuestApp(page, options);
  await page.locator('#muboLaunch').click();
  await expect(panel(page)).toHaveClass(/open/);
  await expect(page.locator('#muboInput')).toBeFocused();
}

// Types a message, sends it with Enter and waits until the panel takes questions again.
async function ask(page, text) {
  const before = await messages(page).count();
  await page.fill('#muboInput', text);
  await page.press('#muboInput', 'Enter');
  await expect(messages(page)).toHaveCount(before + 2);
  await expect(page.locator('#muboSend')).toBeEnabled();
}

async function muboBodies(cloud) {
  return (await cloud.requests(MUBO_PATH)).map(entry => JSON.parse(entry.body));
}

// The editor as a user reads it: header fields, customer and one entry per row.
function editorState(page) {
  return page.evaluate(() => ({
    docType: $('docType').value, due: $('due').value, note: $('note').value,
    customerSearch: $('customerSearch').value, cname: $('cname').value, cico: $('cico').value,
    rows: [...document.querySelectorAll('#items .item')].map(row => ({
      desc: row.querySelector('.desc').value, qty: row.querySelector('.qty').value, unit: row.querySelector('.unit').value,
      price: row.querySelector('.price').value, vat: row.querySelector('.vat').value,
    })),
  }));
}

test.describe('rules', () => {
  test('invoice commands, local answers and local drafts follow their tables', async ({ page }) => {
    await openGuestApp(page, { settings: { defaultVat: 19 } });

    const commands = [
      ['Vystav faktúru firme ABC s.r.o. za montáž zábradlia 650 eur', true],
      ['Ako vytvorím novú faktúru?', true],
      ['Priprav cenovú ponuku pre Novák za web 1 250 €', true],
      ['Vytvor dobropis spoločnosti XY za vrátenie tovaru', true],
      ['vystav zálohovú faktúru', true],
      ['UROB PROFORMU pre Tatru', true],
      ['Vystavte prosím faktúru', true],
      ['zálohovú faktúru vystav', false],
      // 25 characters between the verb and the document word still count, 26 do not.
      ['vystav' + ' '.repeat(25) + 'faktúru', true],
      ['vystav' + ' '.repeat(26) + 'faktúru', false],
      // Words that describe documents rather than order one.
      ['Kde nájdem vystavené faktúry?', false],
      ['Ako funguje vystavenie faktúry?', false],
      ['Vystavovanie faktúr mi trvá dlho', false],
      ['Vystavil som faktúru zlej firme, čo teraz?', false],
      ['Príprava faktúry', false],
      ['Nevystavuj faktúru', false],
      ['Ukáž faktúry po splatnosti', false],
    ];
    const seen = await page.evaluate(list => list.map(([text]) => looksLikeInvoiceCommand(text)), commands);
    expect(seen).toEqual(commands.map(([, command]) => command));
    expect(await page.evaluate(() => normalizeText('Ťažká ŽIADOSŤ o Faktúru'))).toBe('tazka ziadost o fakturu');

    const replies = [
      ['Ako nastavím DPH?', ANSWERS.vat],
      ['Nová faktúra', ANSWERS.newInvoice],
      ['Ako zadám DPH pre odberateľa?', ANSWERS.registry],
      ['Ako vyhľadám firmu?', ANSWERS.registry],
      ['Potrebujem poradiť so zadaním', ANSWERS.vat],
      ['Stiahnuť aplikáciu', ANSWERS.install],
      ['Ako funguje offline synchronizácia?', ANSWERS.cloud],
      ['Zabudol som heslo', ANSWERS.login],
      ['QR kód na faktúre', ANSWERS.payment],
      ['Dobrý deň', ANSWERS.fallback],
    ];
    expect(await page.evaluate(list => list.map(([text]) => muboOfflineReply(text)), replies)).toEqual(replies.map(([, reply]) => reply));

    const item = (description, unitPrice) => ({ description, quantity: 1, unit: 'ks', unitPrice, vatRate: 19 });
    const draft = (documentType, customerQuery, description, unitPrice) =>
      ({ documentType, customerQuery, dueDays: 14, items: [item(description, unitPrice)], note: '' });
    const drafts = [
      ['Vystav faktúru firme ABC s.r.o. za montáž zábradlia 650 eur', draft('invoice', 'ABC s.r.o.', 'montáž zábradlia', 650)],
      ['Ako vytvorím novú faktúru?', draft('invoice', '', 'Služby podľa dohody', 0)],
      ['Priprav cenovú ponuku pre Novák za web 1 250 €', draft('offer', 'Novák', 'web 1', 250)],
      ['Vytvor dobropis spoločnosti XY za vrátenie tovaru', draft('credit', 'XY', 'vrátenie tovaru', 0)],
      ['vystav zálohovú faktúru', draft('invoice', '', 'Služby podľa dohody', 0)],
      ['Urob proformu pre Tatra a.s. za licenciu 99,90 EUR', draft('proforma', 'Tatra a.s.', 'licenciu', 99.9)],
      ['Vystav faktúru firme Beta sumou 40 € za servis', draft('invoice', 'Beta', 'servis', 40)],
    ];
    expect(await page.evaluate(list => list.map(([text]) => offlineInvoiceDraft(text)), drafts)).toEqual(drafts.map(([, value]) => value));
  });
});

test.describe('panel', () => {
  test('opens and closes from the launcher, the close button and Escape', async ({ page }) => {
    await openGuestApp(page);
    await expect(panel(page)).toHaveAttribute('aria-hidden', 'true');
    await expect(panel(page)).toBeHidden();
    await expect(messages(page)).toHaveText(['Ahoj, som Mubo. Pomôžem vám s faktúrami, registrami, nastavením aplikácie aj synchronizáciou. Čo potrebujete?']);
    await expect(statusOf(page)).toHaveText('Pripravená');
    await expect(page.locator('#muboQuick button')).toHaveText(['Vystaviť faktúru', 'Po splatnosti', 'Mesačný zisk', 'Offline režim']);
    await expect(page.locator('#muboInput')).toHaveAttribute('placeholder', 'Napr. Vystav faktúru firme ABC za montáž 650 €…');

    await page.locator('#muboLaunch').click();
    await expect(panel(page)).toBeVisible();
    await expect(panel(page)).toHaveAttribute('aria-hidden', 'false');
    await expect(page.locator('#muboLaunch')).toHaveAttribute('aria-expanded', 'true');
    await expect(page.locator('#muboInput')).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(panel(page)).toBeHidden();
    await expect(page.locator('#muboLaunch')).toHaveAttribute('aria-expanded', 'false');
    await expect(page.locator('#muboLaunch')).toBeFocused();

    await page.locator('#muboLaunch').click();
    await page.getByRole('button', { name: 'Zavrieť Mubo' }).click();
    await expect(panel(page)).toBeHidden();
    // Escape with the panel closed leaves it closed.
    await page.keyboard.press('Escape');
    await expect(panel(page)).toBeHidden();
  });

  test('Enter sends, Shift+Enter makes a new line, and an empty message sends nothing', async ({ page, cloud }) => {
    await openAssistant(page);
    await page.press('#muboInput', 'Enter');
    await page.fill('#muboInput', '   ');
    await page.press('#muboInput', 'Enter');
    await expect(messages(page)).toHaveCount(1);

    await page.fill('#muboInput', 'Prvý riadok');
    await page.press('#muboInput', 'Shift+Enter');
    await page.keyboard.type('druhý riadok');
    await expect(page.locator('#muboInput')).toHaveValue('Prvý riadok\ndruhý riadok');
    expect(await muboBodies(cloud)).toEqual([]);

    await page.press('#muboInput', 'Enter');
    await expect(page.locator('#muboInput')).toHaveValue('');
    await expect(messages(page, 'assistant')).toHaveCount(2);
    await expect(messages(page, 'user')).toHaveText(['Prvý riadok\ndruhý riadok']);
    expect((await muboBodies(cloud)).map(body => body.message)).toEqual(['Prvý riadok\ndruhý riadok']);
  });

  test('fits the window: fixed sizes on a desktop, the window width on a phone, never printed', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 900 });
    await openAssistant(page);
    await page.waitForTimeout(300);
    const launch = await page.locator('#muboLaunch').boundingBox();
    const box = await panel(page).boundingBox();
    expect([Math.round(launch.x + launch.width), Math.round(launch.y + launch.height)]).toEqual([1280 - 22, 900 - 22]);
    expect([Math.round(box.width), Math.round(box.height), Math.round(box.y + box.height)]).toEqual([390, 610, 900 - 96]);

    await page.setViewportSize({ width: 390, height: 700 });
    await page.waitForTimeout(300);
    const narrow = await panel(page).boundingBox();
    expect([Math.round(narrow.width), Math.round(narrow.height)]).toEqual([390 - 28, 700 - 125]);
    await expect(page.locator('.mubo-launch-text')).toBeHidden();
    await expect(statusOf(page)).toBeHidden();

    await page.emulateMedia({ media: 'print' });
    await expect(page.locator('#muboLaunch')).toBeHidden();
    await expect(panel(page)).toBeHidden();
  });
});

test.describe('questions', () => {
  test('the cloud answers with the history so far; its reply is shown as text', async ({ page, cloud }) => {
    await openAssistant(page);
    await ask(page, 'Ako nastavím DPH?');
    await expect(messages(page, 'assistant').last()).toHaveText('MUBO odpovedá na otázku: Ako nastavím DPH?');
    await expect(statusOf(page)).toHaveText('AI online');
    await expect(statusOf(page)).not.toHaveClass(/offline/);
    await expect(page.locator('#muboInput')).toBeFocused();

    const markup = '<img src="x" onerror="window.injected = true"><b>Tučné</b> & "úvodzovky"\nDruhý riadok';
    await cloud.queue({ path: MUBO_PATH, body: { reply: markup } });
    await ask(page, 'Čo vieš?');
    const last = messages(page, 'assistant').last();
    // Plain text with its line break kept on screen, no element made from the reply.
    expect(await last.evaluate(element => [element.textContent, element.children.length, element.innerText.includes('\nDruhý riadok')]))
      .toEqual([markup, 0, true]);
    expect(await page.evaluate(() => window.injected)).toBeUndefined();

    expect(await muboBodies(cloud)).toEqual([
      { message: 'Ako nastavím DPH?', history: [], context: 'TARVEN FAKTÚRY – fakturačná aplikácia' },
      {
        message: 'Čo vieš?',
        history: [{ role: 'user', content: 'Ako nastavím DPH?' }, { role: 'assistant', content: 'MUBO odpovedá na otázku: Ako nastavím DPH?' }],
        context: 'TARVEN FAKTÚRY – fakturačná aplikácia',
      },
    ]);
  });

  const failures = [
    { name: 'the shell\'s 503 offline answer', answer: { status: 503, body: { error: 'Cloud je nedostupný.' } } },
    { name: 'an answer without reply', answer: { body: { mode: 'ai' } } },
    { name: 'an empty reply', answer: { body: { reply: '  ' } } },
    { name: 'an answer that is not JSON', answer: { body: '<html>Chyba</html>', headers: { 'Content-Type': 'text/html' } } },
    { name: 'a network failure', route: true },
  ];
  for (const { name, answer, route } of failures) {
    test(`${name} gets the local answer and the status "Offline pomocník"`, async ({ page, cloud }) => {
      await openAssistant(page);
      if (route) await page.route('**/mubo.php', request => request.abort());
      else await cloud.queue({ path: MUBO_PATH, ...answer });
      await ask(page, 'Ako nastavím DPH?');
      await expect(messages(page, 'assistant').last()).toHaveText(ANSWERS.vat);
      await expect(statusOf(page)).toHaveText('Offline pomocník');
      await expect(statusOf(page)).toHaveClass(/offline/);
      await expect(page.locator('.toast')).toHaveCount(0);
    });
  }

  test('a mode other than "ai" shows the offline status with the cloud\'s reply', async ({ page, cloud }) => {
    await openAssistant(page);
    await cloud.queue({ path: MUBO_PATH, body: { reply: 'Záložná odpoveď.', mode: 'fallback' } });
    await ask(page, 'Ahoj');
    await expect(messages(page, 'assistant').last()).toHaveText('Záložná odpoveď.');
    await expect(statusOf(page)).toHaveText('Offline pomocník');
  });

  test('quick questions ask their message and disappear after the first question', async ({ page, cloud }) => {
    await openAssistant(page);
    await page.locator('#muboQuick').getByRole('button', { name: 'Po splatnosti' }).click();
    await expect(messages(page, 'user')).toHaveText(['Ukáž faktúry po splatnosti']);
    await expect(page.locator('#muboQuick')).toBeHidden();
    await expect(page.locator('#muboSend')).toBeEnabled();
    await ask(page, 'Ďakujem');
    await expect(page.locator('#muboQuick')).toBeHidden();
    expect((await muboBodies(cloud)).map(body => body.message)).toEqual(['Ukáž faktúry po splatnosti', 'Ďakujem']);
  });

  test('while a question is answered, others are dropped and what was typed stays', async ({ page, cloud }) => {
    await openAssistant(page);
    await cloud.queue({ path: MUBO_PATH, body: { reply: 'Prvá odpoveď.' }, delay: 1500 });
    await page.fill('#muboInput', 'Prvá otázka');
    await page.press('#muboInput', 'Enter');
    await expect(page.locator('#muboTyping')).toBeVisible();
    await expect(page.locator('#muboSend')).toBeDisabled();
    expect(await page.evaluate(() => muboState.busy)).toBe(true);

    await page.fill('#muboInput', 'Druhá otázka');
    await page.press('#muboInput', 'Enter');
    await page.evaluate(() => muboAsk('Vystav faktúru firme XY za prácu 10 eur'));
    await expect(messages(page, 'assistant').last()).toHaveText('Prvá odpoveď.');
    await expect(page.locator('#muboTyping')).toHaveCount(0);
    await expect(messages(page, 'user')).toHaveText(['Prvá otázka']);
    await expect(page.locator('#muboInput')).toHaveValue('Druhá otázka');
    expect((await muboBodies(cloud)).map(body => body.message)).toEqual(['Prvá otázka']);
    expect(await page.evaluate(() => muboState.busy)).toBe(false);
  });

  test('the history keeps the last 10 entries and sends the last 8; the messages stay', async ({ page, cloud }) => {
    await openAssistant(page);
    for (let turn = 1; turn <= 6; turn += 1) await ask(page, 'Otázka ' + turn);
    const history = await page.evaluate(() => muboState.history);
    expect(history).toHaveLength(10);
    expect(history[0]).toEqual({ role: 'user', content: 'Otázka 2' });
    expect(history.at(-1)).toEqual({ role: 'assistant', content: 'MUBO odpovedá na otázku: Otázka 6' });
    const sent = (await muboBodies(cloud)).at(-1).history;
    expect(sent.map(entry => entry.content)).toEqual(['Otázka 2', 'MUBO odpovedá na otázku: Otázka 2', 'Otázka 3', 'MUBO odpovedá na otázku: Otázka 3',
      'Otázka 4', 'MUBO odpovedá na otázku: Otázka 4', 'Otázka 5', 'MUBO odpovedá na otázku: Otázka 5']);
    await expect(messages(page)).toHaveCount(13);
  });
});

test.describe('invoice commands', () => {
  test('with the cloud away the quick command fills the editor from the local draft', async ({ page, cloud }) => {
    await openAssistant(page, { settings: VAT_PAYER });
    // Nothing may leave for the public registry while the cloud is down.
    const registryBase = await page.evaluate(() => REGISTRY_API_BASE);
    await page.route(registryBase + '/**', request => request.abort());
    await cloud.outage('down', 4000);
    await page.locator('#muboQuick').getByRole('button', { name: 'Vystaviť faktúru' }).click();
    await expect(messages(page, 'assistant')).toHaveCount(2);
    await expect(page.locator('#muboSend')).toBeEnabled();

    const reply = messages(page, 'assistant').last();
    await expect(reply).toContainText(OFFLINE_DRAFT_REPLY);
    await expect(reply.locator('.mubo-draft-card')).toHaveText(/Návrh bol vložený do faktúry\s*MUBO doklad sama neodošle. Pred uložením ho vždy skontrolujte.\s*Otvoriť návrh/);
    // The list shows its end, the card included.
    expect(await page.evaluate(() => { const list = $('muboMessages'); return list.scrollHeight - list.scrollTop - list.clientHeight; })).toBeLessThan(2);
    await expect(statusOf(page)).toHaveText('Offline návrh');
    await expect(statusOf(page)).toHaveClass(/offline/);
    await expect(page.locator('.toast.success')).toHaveText(DRAFT_TOAST);
    await expect(page.locator('#edit')).toHaveClass(/mubo-pulse/);
    expect(await editorState(page)).toEqual({
      docType: 'invoice', due: IN_14_DAYS, note: '', customerSearch: 'ABC s.r.o.', cname: 'ABC s.r.o.', cico: '',
      rows: [{ desc: 'montáž zábradlia', qty: '1', unit: 'ks', price: '650', vat: '19' }],
    });
    expect(await page.evaluate(() => [editingId, muboState.history])).toEqual([null, [
      { role: 'user', content: 'Vystav faktúru firme ABC s.r.o. za montáž zábradlia 650 eur' },
      { role: 'assistant', content: OFFLINE_DRAFT_REPLY },
    ]]);
    // The text area is not focused again; "Otvoriť návrh" closes the panel onto the editor.
    await expect(page.locator('#muboInput')).not.toBeFocused();
    await reply.getByRole('button', { name: 'Otvoriť návrh' }).click();
    await expect(panel(page)).toBeHidden();
    await expect(page.locator('#edit')).toBeVisible();
    // The draft is what the editor keeps, and nothing was saved as a document.
    await expect.poll(() => stored(page, 'fz8_draft').then(draft => draft && draft.items[0].desc)).toBe('montáž zábradlia');
    expect(await stored(page, 'fz8_invoices')).toBeNull();
    await cloud.whenUp();
  });

  test('the cloud\'s draft request carries the task and the history', async ({ page, cloud }) => {
    await openAssistant(page);
    await ask(page, 'Dobrý deň');
    await ask(page, 'Vystav faktúru firme Tatra za licenciu 99 eur splatnosť 30 dní');
    const bodies = await muboBodies(cloud);
    expect(bodies[1]).toEqual({
      task: 'invoice_draft', message: 'Vystav faktúru firme Tatra za licenciu 99 eur splatnosť 30 dní', context: 'TARVEN FAKTÚRY',
      history: [{ role: 'user', content: 'Dobrý deň' }, { role: 'assistant', content: 'MUBO odpovedá na otázku: Dobrý deň' }],
    });
    await expect(messages(page, 'assistant').last()).toContainText('Návrh dokladu je pripravený (odberateľ: Tatra).');
    await expect(statusOf(page)).toHaveText('AI online');
    expect((await editorState(page)).due).toBe('2025-07-15');
  });

  const serverDrafts = [
    {
      name: 'dueDays 400 stops a year ahead; quantity 0 becomes 1, rate 0 stays, a named item and text numbers count',
      draft: {
        documentType: 'proforma', customerQuery: '', dueDays: 400, note: 'Platba vopred.',
        items: [
          { description: 'Montáž', quantity: 0, unit: 'h', unitPrice: 100, vatRate: 0 },
          { name: 'Materiál', quantity: '2.5', unitPrice: '12.5', vatRate: '5' },
          { quantity: 'veľa', unitPrice: 'zadarmo' },
        ],
      },
      expected: {
        docType: 'proforma', due: '2026-06-15', note: 'Platba vopred.',
        rows: [
          { desc: 'Montáž', qty: '1', unit: 'h', price: '100', vat: '0' },
          { desc: 'Materiál', qty: '2.5', unit: 'ks', price: '12.5', vat: '5' },
          { desc: 'Položka', qty: '1', unit: 'ks', price: '0', vat: '19' },
        ],
      },
      reply: 'Pripravila som návrh faktúry a doplnila ho do formulára.',
    },
    {
      name: 'dueDays 0 keeps 14 days, an unknown type is an invoice, no items give one empty row',
      draft: { documentType: 'receipt', dueDays: 0, items: [] },
      answer: { reply: 'Hotovo.', mode: 'ai' },
      expected: { docType: 'invoice', due: IN_14_DAYS, note: '', rows: [{ desc: '', qty: '1', unit: 'ks', price: '0', vat: '19' }] },
      reply: 'Hotovo.',
    },
    {
      name: 'a rate the editor does not offer takes the default rate and says so',
      draft: { documentType: 'credit', dueDays: 'o mesiac', items: [{ description: 'Vrátenie', unitPrice: 10, vatRate: 20 }, { description: 'Poplatok', unitPrice: 1, vatRate: 0.23 }] },
      expected: {
        docType: 'credit', due: IN_14_DAYS, note: '',
        rows: [{ desc: 'Vrátenie', qty: '1', unit: 'ks', price: '10', vat: '19' }, { desc: 'Poplatok', qty: '1', unit: 'ks', price: '1', vat: '19' }],
      },
      reply: 'Pripravila som návrh faktúry a doplnila ho do formulára.',
      toast: 'Sadzbu DPH 20 %, 0.23 % nepoznám, použila som predvolenú sadzbu 19 %. Skontrolujte DPH.',
    },
  ];
  for (const { name, draft, answer, expected, reply, toast } of serverDrafts) {
    test(`a cloud draft: ${name}`, async ({ page, cloud }) => {
      await openAssistant(page, { settings: VAT_PAYER });
      await cloud.queue({ path: MUBO_PATH, body: { draft, ...answer } });
      await ask(page, 'Vystav faktúru podľa dohody');
      await expect(messages(page, 'assistant').last()).toContainText(reply);
      expect(await editorState(page)).toEqual({ customerSearch: '', cname: '', cico: '', ...expected });
      await expect(statusOf(page)).toHaveText('AI online');
      await expect(page.locator('.toast.error')).toHaveText(toast ? [toast] : []);
      expect(await cloud.requests(REGISTRY_PATH)).toEqual([]);
    });
  }

  test('a rate out of the offered ones is not mentioned to a supplier who is no VAT payer', async ({ page, cloud }) => {
    await openAssistant(page, { settings: { ...SUPPLIER, defaultVat: 5 } });
    await cloud.queue({ path: MUBO_PATH, body: { draft: { items: [{ description: 'Práca', unitPrice: 10, vatRate: 20 }] } } });
    await ask(page, 'Vystav faktúru za prácu');
    expect((await editorState(page)).rows[0].vat).toBe('5');
    await expect(page.locator('.toast.success')).toHaveText(DRAFT_TOAST);
    await expect(page.locator('.toast.error')).toHaveCount(0);
  });

  test('one company found in the registry fills the customer block', async ({ page, cloud }) => {
    await openAssistant(page);
    await cloud.queue({ path: MUBO_PATH, body: { draft: { customerQuery: 'Zábradlia Novák', items: [{ description: 'Montáž', unitPrice: 650 }] } } });
    await ask(page, 'Vystav faktúru firme Zábradlia Novák za montáž 650 eur');
    expect(await page.evaluate(() => [$('customerSearch').value, $('cname').value, $('cico').value, $('cdic').value, $('customerDrop').hidden]))
      .toEqual(['Zábradlia Novák s.r.o.', 'Zábradlia Novák s.r.o.', '47654321', '2024765432', true]);
  });

  test('two companies found open the customer list with the typed name kept', async ({ page, cloud }) => {
    await openAssistant(page);
    const two = { results: [{ name: 'Novák a syn s.r.o.', ico: '11111111', address: 'Dlhá 1, Bratislava' }, { name: 'Novák Stavby s.r.o.', ico: '22222222', address: 'Krátka 2, Košice' }] };
    await cloud.queue([
      { path: MUBO_PATH, body: { draft: { customerQuery: 'Novák', items: [{ description: 'Web', unitPrice: 250 }] } } },
      { path: REGISTRY_PATH, body: two, times: 2 },
    ]);
    await ask(page, 'Priprav faktúru pre Novák za web 250 €');
    await expect(page.locator('#customerDrop')).toBeVisible();
    await expect(page.locator('#customerDrop .option[data-pick="customer"] b')).toHaveText(['Novák a syn s.r.o.', 'Novák Stavby s.r.o.']);
    expect(await page.evaluate(() => [$('customerSearch').value, $('cname').value, $('cico').value])).toEqual(['Novák', 'Novák', '']);
  });

  test('a failed registry search leaves the typed name', async ({ page, cloud }) => {
    await openAssistant(page);
    const registryBase = await page.evaluate(() => REGISTRY_API_BASE);
    await page.route(registryBase + '/**', request => request.abort());
    await cloud.queue([
      { path: MUBO_PATH, body: { draft: { customerQuery: 'Kováč', items: [{ description: 'Oprava', unitPrice: 80 }] } } },
      { path: REGISTRY_PATH, status: 502, body: { error: 'Register je nedostupný.' } },
    ]);
    await ask(page, 'Vystav faktúru pre Kováč za opravu 80 eur');
    expect(await page.evaluate(() => [$('customerSearch').value, $('cname').value, $('customerDrop').hidden])).toEqual(['Kováč', 'Kováč', true]);
    await expect(page.locator('.toast.success')).toHaveText(DRAFT_TOAST);
  });
});

test.describe('work in the editor', () => {
  const COMMAND = 'Vystav faktúru firme XY za opravu 120 eur';
  const offline = cloud => cloud.queue({ path: MUBO_PATH, status: 503, body: { error: 'Cloud je nedostupný.' } });

  // Types a customer and an item, waits for their draft, then sends the command with the cloud away.
  async function commandOverTypedWork(page, cloud, accept) {
    await openAssistant(page);
    await page.fill('#cname', 'Rozpracovaný s.r.o.');
    await page.locator('#items .item .desc').first().fill('Moja práca');
    await expect.poll(() => stored(page, 'fz8_draft').then(draft => draft && draft.items[0].desc)).toBe('Moja práca');
    const dialogs = collectDialogs(page, { accept });
    await offline(cloud);
    await ask(page, COMMAND);
    return dialogs;
  }

  test('declining keeps typed work in the editor and in the stored draft', async ({ page, cloud }) => {
    const dialogs = await commandOverTypedWork(page, cloud, false);
    expect(dialogs).toEqual(['V editore máte rozpracovaný doklad. Nahradiť ho návrhom od MUBO? Neuložené údaje sa stratia.']);
    await expect(messages(page, 'assistant').last()).toHaveText(DECLINED_REPLY);
    await expect(page.locator('.mubo-draft-card')).toHaveCount(0);
    await expect(page.locator('.toast')).toHaveCount(0);
    // Longer than the draft delay: nothing overwrites the stored draft.
    await page.waitForTimeout(700);
    const state = await editorState(page);
    expect([state.cname, state.rows.map(row => row.desc)]).toEqual(['Rozpracovaný s.r.o.', ['Moja práca']]);
    const draft = await stored(page, 'fz8_draft');
    expect([draft.customer.name, draft.items.map(item => item.desc)]).toEqual(['Rozpracovaný s.r.o.', ['Moja práca']]);
    expect(await page.evaluate(() => muboState.history.at(-1).content)).toBe(DECLINED_REPLY);
  });

  test('accepting replaces typed work with the draft', async ({ page, cloud }) => {
    const dialogs = await commandOverTypedWork(page, cloud, true);
    expect(dialogs).toHaveLength(1);
    await expect(page.locator('.mubo-draft-card')).toHaveCount(1);
    const state = await editorState(page);
    expect([state.cname, state.rows.map(row => row.desc)]).toEqual(['XY', ['opravu']]);
    await expect.poll(() => stored(page, 'fz8_draft').then(draft => draft.customer.name)).toBe('XY');
  });

  test('an open saved document is kept open when the user declines', async ({ page, cloud }) => {
    const saved = invoiceRecord({ id: 'saved-1', num: 'FA-2025-0007' });
    await openAssistant(page, { settings: SUPPLIER, invoices: [saved] });
    await page.evaluate(() => editInvoice('saved-1'));
    const dialogs = collectDialogs(page, { accept: false });
    await offline(cloud);
    await ask(page, COMMAND);
    expect(dialogs).toEqual(['V editore je otvorený uložený doklad FA-2025-0007. Nahradiť ho návrhom od MUBO? Uložený doklad zostane bez zmeny, neuložené úpravy sa stratia.']);
    expect(await page.evaluate(() => [editingId, $('num').value, $('cname').value])).toEqual(['saved-1', 'FA-2025-0007', 'Odberateľ s.r.o.']);
    expect((await stored(page, 'fz8_invoices')).map(record => record.id)).toEqual(['saved-1']);
  });

  test('a blank editor takes the draft without asking', async ({ page, cloud }) => {
    await openAssistant(page);
    const dialogs = collectDialogs(page);
    await offline(cloud);
    await ask(page, COMMAND);
    expect(dialogs).toEqual([]);
    expect((await editorState(page)).cname).toBe('XY');
  });
});
