// The e-invoice document: address parts, identifiers, escaping, readiness messages, tax groups,
// amounts in whole cents, the document kinds, the exact text, the XML download, and every
// fixture checked by the UBL 2.1 schema and the EN 16931 business rules.
import { readFileSync } from 'node:fs';
import { test, expect } from '../support/fixtures.mjs';
import { SUPPLIER, invoiceRecord, openGuestApp } from '../support/invoicing.mjs';
import { businessRuleFailures, compileBusinessRules, schemaErrors } from '../support/ubl.mjs';

const VAT_SUPPLIER = { ...SUPPLIER, sicdph: 'SK1020304050', vatMode: 'vat' };
const BUYER = { name: 'Odberateľ s.r.o.', address: 'Dlhá 2, 040 01 Košice', ico: '87654321', dic: '2020202020', vat: 'SK2020202020', email: 'ucty@odberatel.sk', phone: '' };
const UUID = '0f8c2a64-2b1e-4c4e-9d55-6a1f0b7c3e21';

// The XML of a record under the given supplier settings.
function xmlOf(page, record, supplier = VAT_SUPPLIER) {
  return page.evaluate(({ record, supplier }) => {
    saveStore('fz8_settings', supplier);
    return efXml(record);
  }, { record, supplier });
}

// Every text of the elements with this name, in document order.
const valuesOf = (xml, name) => [...xml.matchAll(new RegExp(`<${name}(?: [^>]*)?>([^<]*)</${name}>`, 'g'))].map(match => match[1]);

test.describe('parts of the document', () => {
  test.beforeEach(async ({ page }) => { await openGuestApp(page, { settings: VAT_SUPPLIER }); });

  test('address parts, participant identifiers, digits and XML escaping', async ({ page }) => {
    const results = await page.evaluate(() => ({
      addresses: ['Hlavná 12, 811 01 Bratislava', 'Hlavná 12\n81101 Bratislava\nSlovensko', 'Hlavná 12, Bratislava', 'Hlavná 12', '', ' , \n'].map(efAddressParts),
      endpoints: ['SK1020304050', '1020304050', 'SK 102 030 4050', '102030405', '10203040501', '', null].map(efEndpoint),
      digits: [null, undefined, 'SK-12 a3', 0].map(efDigits),
      escaped: [`Ján & syn's <"firma">`, null, undefined, 0, ''].map(efEscXml),
    }));
    expect(results.addresses).toEqual([
      { street: 'Hlavná 12', postal: '81101', city: 'Bratislava' },
      { street: 'Hlavná 12', postal: '81101', city: 'Bratislava Slovensko' },
      { street: 'Hlavná 12', postal: '', city: 'Bratislava' },
      { street: 'Hlavná 12', postal: '', city: '' },
      { street: '', postal: '', city: '' },
      { street: '', postal: '', city: '' },
    ]);
    expect(results.endpoints).toEqual(['1020304050', '1020304050', '1020304050', '', '', '', '']);
    expect(results.digits).toEqual(['', '', '123', '0']);
    expect(results.escaped).toEqual(['Ján &amp; syn&apos;s &lt;&quot;firma&quot;&gt;', '', '', '0', '']);
  });

  test('readiness messages, all at once and in order', async ({ page }) => {
    const results = await page.evaluate(({ ready, buyer }) => {
      const check = (supplier, record) => { saveStore('fz8_settings', supplier); return efValidateInvoice(record); };
      return {
        nothing: check({}, null),
        empty: check({}, { customer: {} }),
        cashWithoutIban: check({ ...ready, siban: '' }, { num: 'A', issued: '2025-06-01', due: '2025-06-15', method: 'Hotovosť', items: [{}], customer: buyer }),
        transferWithoutIban: check({ ...ready, siban: '' }, { num: 'A', issued: '2025-06-01', due: '2025-06-15', method: 'Bankový prevod', items: [{}], customer: buyer }),
        shortDic: check({ ...ready, sdic: '123456789' }, { num: 'A', issued: '2025-06-01', due: '2025-06-15', items: [{}], customer: { ...buyer, dic: '12345678901' } }),
        proforma: check(ready, { docType: 'proforma', num: 'A', issued: '2025-06-01', items: [{}], customer: buyer }),
      };
    }, { ready: VAT_SUPPLIER, buyer: BUYER });
    const all = [
      'Chýba obchodné meno dodávateľa.', 'Chýba IČO dodávateľa.', 'Dodávateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.',
      'Chýba adresa dodávateľa.', 'Chýba názov odberateľa.', 'Chýba adresa odberateľa.',
      'Odberateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.', 'Chýba číslo faktúry.', 'Chýba dátum vystavenia.',
      'Chýba dátum splatnosti.', 'Faktúra nemá položky.',
    ];
    expect(results.nothing).toEqual(['Nie je vybraná faktúra.', ...all]);
    expect(results.empty).toEqual(all);
    expect(results.cashWithoutIban).toEqual([]);
    expect(results.transferWithoutIban).toEqual(['Pri bankovom prevode chýba IBAN.']);
    expect(results.shortDic).toEqual(['Dodávateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.', 'Odberateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.']);
    expect(results.proforma).toEqual(['Tento typ dokladu sa neposiela ako e-faktúra.', 'Chýba dátum splatnosti.']);
  });

  test('tax groups: whole rates ascending, then fractions as they first appear; one group without VAT', async ({ page }) => {
    const groups = await page.evaluate(() => {
      const items = rates => rates.map(vat => ({ qty: 1, price: 10, vat }));
      const vat = { vatMode: 'vat', defaultVat: 19 };
      return {
        mixed: efTaxGroups({ vatMode: 'vat', items: items([23, 5, 23]) }, vat),
        zero: efTaxGroups({ vatMode: 'vat', items: items([23, 5, 0]) }, vat),
        fractions: efTaxGroups({ vatMode: 'vat', items: items([7.5, 23, 2.5, 5, 7.5]) }, vat),
        defaultRate: efTaxGroups({ items: [{ qty: 1, price: 10 }, { qty: 1, price: 10, vat: '' }] }, vat),
        nonVat: efTaxGroups({ vatMode: 'nonVat', items: items([23, 5]) }, vat),
      };
    });
    const shape = list => list.map(group => [group.rate, group.category, group.baseCents, group.taxCents]);
    expect(shape(groups.mixed)).toEqual([[5, 'S', 1000, 50], [23, 'S', 2000, 460]]);
    expect(shape(groups.zero)).toEqual([[0, 'Z', 1000, 0], [5, 'S', 1000, 50], [23, 'S', 1000, 230]]);
    expect(shape(groups.fractions)).toEqual([[5, 'S', 1000, 50], [23, 'S', 1000, 230], [7.5, 'S', 2000, 150], [2.5, 'S', 1000, 25]]);
    expect(shape(groups.defaultRate)).toEqual([[19, 'S', 2000, 380]]);
    expect(shape(groups.nonVat)).toEqual([[0, 'O', 2000, 0]]);
  });

  test('amounts add up in whole cents; prices and quantities keep their typed digits', async ({ page }) => {
    const cases = [
      {
        name: 'a tax that the double puts just below the half',
        items: [{ desc: 'A', qty: 1, price: 2.5, vat: 23 }],
        tax: ['0.58', '0.58'], totals: ['2.50', '2.50', '3.08', '3.08'], lines: ['2.50'], prices: ['2.50'], quantities: ['1.00'],
      },
      {
        name: 'two rates whose taxes are summed after rounding',
        items: [{ desc: 'A', qty: 1, price: 10.1, vat: 23 }, { desc: 'B', qty: 1, price: 10.06, vat: 5 }],
        tax: ['2.82', '0.50', '2.32'], totals: ['20.16', '20.16', '22.98', '22.98'], lines: ['10.10', '10.06'], prices: ['10.10', '10.06'], quantities: ['1.00', '1.00'],
      },
      {
        name: 'three lines of a third',
        items: [1, 2, 3].map(n => ({ desc: 'Diel ' + n, qty: 1, price: 0.333, vat: 23 })),
        tax: ['0.23', '0.23'], totals: ['0.99', '0.99', '1.22', '1.22'], lines: ['0.33', '0.33', '0.33'], prices: ['0.333', '0.333', '0.333'], quantities: ['1.00', '1.00', '1.00'],
      },
      {
        name: 'a hundred pieces of a third and a price stored just below its half',
        items: [{ desc: 'A', qty: 100, price: 0.333, vat: 23 }, { desc: 'B', qty: 1, price: 2.675, vat: 23 }, { desc: 'C', qty: 2.5, price: 1.1, vat: 23 }],
        tax: ['8.91', '8.91'], totals: ['38.73', '38.73', '47.64', '47.64'], lines: ['33.30', '2.68', '2.75'], prices: ['0.333', '2.675', '1.10'], quantities: ['100.00', '1.00', '2.50'],
      },
    ];
    for (const fixture of cases) {
      const xml = await xmlOf(page, invoiceRecord({ vatMode: 'vat', customer: BUYER, items: fixture.items }));
      const totals = xml.match(/<cac:LegalMonetaryTotal>.*<\/cac:LegalMonetaryTotal>/)[0];
      const lines = xml.match(/<cac:InvoiceLine>[\s\S]*<\/cac:InvoiceLine>/)[0];
      expect({ [fixture.name]: {
        tax: valuesOf(xml.match(/<cac:TaxTotal>[\s\S]*<\/cac:TaxTotal>/)[0], 'cbc:TaxAmount'),
        totals: ['LineExtension', 'TaxExclusive', 'TaxInclusive', 'Payable'].map(name => valuesOf(totals, `cbc:${name}Amount`)[0]),
        lines: valuesOf(lines, 'cbc:LineExtensionAmount'),
        prices: valuesOf(xml, 'cbc:PriceAmount'),
        quantities: valuesOf(xml, 'cbc:InvoicedQuantity'),
      } }).toEqual({ [fixture.name]: { tax: fixture.tax, totals: fixture.totals, lines: fixture.lines, prices: fixture.prices, quantities: fixture.quantities } });
    }
  });

  test('one UUID per record, kept on this device across exports and reloads', async ({ page }) => {
    const first = invoiceRecord({ customer: BUYER });
    const second = invoiceRecord({ customer: BUYER });
    const before = await Promise.all([first, first, second].map(record => xmlOf(page, record)));
    const ids = before.map(xml => valuesOf(xml, 'cbc:UUID')[0]);
    expect(ids[0]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(ids[1]).toBe(ids[0]);
    expect(ids[2]).not.toBe(ids[0]);
    await page.reload();
    await page.waitForFunction(() => window.TarvenOffline && window.TarvenOffline.isReady());
    expect(await page.evaluate(() => parseStore('fz8_ef_uuid_map', {}))).toEqual({ [first.id]: ids[0], [second.id]: ids[2] });
    expect(valuesOf(await xmlOf(page, { ...first, items: [{ desc: 'Iné', qty: 3, price: 1 }] }), 'cbc:UUID')).toEqual([ids[0]]);
  });
});

test.describe('document kinds', () => {
  test.beforeEach(async ({ page }) => { await openGuestApp(page, { settings: VAT_SUPPLIER }); });

  test('invoice, advance invoice, credit note and the documents kept only for one\'s own records', async ({ page }) => {
    const kinds = {};
    for (const docType of ['invoice', 'advance', 'credit', 'proforma', 'offer', 'delivery']) {
      const xml = await xmlOf(page, invoiceRecord({ docType, vatMode: 'vat', customer: BUYER, items: [{ desc: 'A', qty: 2, price: 10, vat: 23 }] }));
      kinds[docType] = [xml.split('\n')[1].match(/^<(\w+)/)[1], ...valuesOf(xml, 'cbc:(?:Invoice|CreditNote)TypeCode'), xml.includes('<cbc:CreditedQuantity unitCode="C62">2.00</cbc:CreditedQuantity>')];
    }
    expect(kinds).toEqual({
      invoice: ['Invoice', '380', false], advance: ['Invoice', '386', false], credit: ['CreditNote', '381', true],
      proforma: ['Invoice', '325', false], offer: ['Invoice', '325', false], delivery: ['Invoice', '325', false],
    });
  });

  test('a credit note names the invoice it corrects and always credits the buyer', async ({ page }) => {
    const credit = fields => invoiceRecord({ docType: 'credit', num: 'DB-2025-0001', vatMode: 'vat', customer: BUYER, ...fields });
    const referenced = await xmlOf(page, credit({ originalInvoiceNum: 'FA-2025-0007', items: [{ desc: 'Vrátenie', qty: 2, price: 10, vat: 23 }] }));
    expect(referenced).toContain('<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>FA-2025-0007</cbc:ID></cac:InvoiceDocumentReference></cac:BillingReference>');
    expect(referenced).not.toContain('cbc:DueDate');
    expect(referenced).toContain('<cbc:PaymentDueDate>2025-06-15</cbc:PaymentDueDate>');
    const unreferenced = await xmlOf(page, credit({ items: [{ desc: 'Vrátenie', qty: 2, price: 10, vat: 23 }] }));
    expect(unreferenced).not.toContain('BillingReference');
    // A refund typed with negative amounts: every sign turned, the same document as the positive one.
    const negative = await xmlOf(page, credit({ items: [{ desc: 'Vrátenie', qty: 2, price: -10, vat: 23 }, { desc: 'Poplatok', qty: 1, price: 1, vat: 23 }] }));
    expect(valuesOf(negative, 'cbc:CreditedQuantity')).toEqual(['2.00', '-1.00']);
    expect(valuesOf(negative, 'cbc:PriceAmount')).toEqual(['10.00', '1.00']);
    expect(valuesOf(negative, 'cbc:LineExtensionAmount')).toEqual(['19.00', '20.00', '-1.00']);
    expect(valuesOf(negative, 'cbc:PayableAmount')).toEqual(['23.37']);
  });

  test('payment means follow the method; the payee account only with an IBAN; no empty element anywhere', async ({ page }) => {
    const cases = [
      ['Bankový prevod', SUPPLIER.siban, '<cbc:PaymentMeansCode name="Credit transfer">30</cbc:PaymentMeansCode>', true],
      ['Hotovosť', '', '<cbc:PaymentMeansCode name="In cash">10</cbc:PaymentMeansCode>', false],
      ['Hotovosť', SUPPLIER.siban, '<cbc:PaymentMeansCode name="In cash">10</cbc:PaymentMeansCode>', true],
      ['Karta', '', '<cbc:PaymentMeansCode name="Bank card">48</cbc:PaymentMeansCode>', false],
      ['', '', '<cbc:PaymentMeansCode name="Instrument not defined">1</cbc:PaymentMeansCode>', false],
    ];
    for (const [method, siban, code, account] of cases) {
      const xml = await xmlOf(page, invoiceRecord({ method, customer: { ...BUYER, ico: '', phone: '', email: '' } }),
        { ...VAT_SUPPLIER, siban, sphone: '', semail: '', sswift: '' });
      expect([method, xml.includes(code), xml.includes('<cac:PayeeFinancialAccount><cbc:ID>SK3112000000198742637541</cbc:ID></cac:PayeeFinancialAccount>')]).toEqual([method, true, account]);
      expect(xml).not.toMatch(/<([\w:]+)[^>]*><\/\1>|<[\w:]+[^>]*\/>/);
      expect(xml).not.toContain('<cac:Contact>');
    }
  });

  test('IČ DPH of the buyer only on a VAT document; VAT identifiers carry their country code', async ({ page }) => {
    const record = invoiceRecord({ customer: { ...BUYER, vat: '2020202020' } });
    const schemes = xml => valuesOf(xml, 'cbc:CompanyID').filter(id => /^SK/.test(id));
    expect(schemes(await xmlOf(page, { ...record, vatMode: 'vat' }, { ...VAT_SUPPLIER, sicdph: 'sk 1020304050' }))).toEqual(['SK1020304050', 'SK2020202020']);
    expect(schemes(await xmlOf(page, { ...record, vatMode: 'vat' }, { ...VAT_SUPPLIER, sicdph: '' }))).toEqual(['SK1020304050', 'SK2020202020']);
    expect(schemes(await xmlOf(page, { ...record, vatMode: 'nonVat' }))).toEqual([]);
  });
});

test.describe('the exact text', () => {
  const supplier = { ...VAT_SUPPLIER, sname: 'Ján Novák & syn\'s' };
  const record = invoiceRecord({
    id: 'doc-1', num: 'FA/2025 1', vs: '', vatMode: 'vat', customer: { ...BUYER, address: 'Dlhá 2\nKošice' },
    items: [{ desc: 'Práca <A>', qty: 2, unit: 'h', price: 12.5, vat: 23 }, { desc: '', qty: 1, price: 4, vat: 5 }],
  });
  const party = (endpoint, name, address, vat, ico, contact) => `<cac:Party><cbc:EndpointID schemeID="0245">${endpoint}</cbc:EndpointID><cac:PartyIdentification><cbc:ID schemeID="0245">${endpoint}</cbc:ID></cac:PartyIdentification><cac:PartyName><cbc:Name>${name}</cbc:Name></cac:PartyName><cac:PostalAddress>${address}<cac:Country><cbc:IdentificationCode>SK</cbc:IdentificationCode></cac:Country></cac:PostalAddress>${vat ? `<cac:PartyTaxScheme><cbc:CompanyID>${vat}</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>` : ''}<cac:PartyLegalEntity><cbc:RegistrationName>${name}</cbc:RegistrationName><cbc:CompanyID>${ico}</cbc:CompanyID></cac:PartyLegalEntity>${contact}</cac:Party>`;
  const expected = (vat) => {
    const category = (rate) => vat
      ? `<cbc:ID>S</cbc:ID><cbc:Percent>${rate}</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>`
      : '<cbc:ID>O</cbc:ID><cbc:TaxExemptionReason>Dodávateľ nie je platiteľ DPH</cbc:TaxExemptionReason><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>';
    const subtotals = vat
      ? [`    <cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">4.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">0.20</cbc:TaxAmount><cac:TaxCategory>${category('5.00')}</cac:TaxCategory></cac:TaxSubtotal>`,
        `    <cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">25.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">5.75</cbc:TaxAmount><cac:TaxCategory>${category('23.00')}</cac:TaxCategory></cac:TaxSubtotal>`]
      : [`    <cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">29.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">0.00</cbc:TaxAmount><cac:TaxCategory>${category()}</cac:TaxCategory></cac:TaxSubtotal>`];
    const line = (id, quantity, amount, name, rate, price) => [
      '    <cac:InvoiceLine>',
      `      <cbc:ID>${id}</cbc:ID>`,
      `      <cbc:InvoicedQuantity unitCode="C62">${quantity}</cbc:InvoicedQuantity>`,
      `      <cbc:LineExtensionAmount currencyID="EUR">${amount}</cbc:LineExtensionAmount>`,
      `      <cac:Item><cbc:Name>${name}</cbc:Name><cac:ClassifiedTaxCategory>${category(rate)}</cac:ClassifiedTaxCategory></cac:Item>`,
      `      <cac:Price><cbc:PriceAmount currencyID="EUR">${price}</cbc:PriceAmount></cac:Price>`,
      '    </cac:InvoiceLine>',
    ];
    const tax = vat ? '5.95' : '0.00';
    const inclusive = vat ? '34.95' : '29.00';
    return [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">',
      '  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0</cbc:CustomizationID>',
      '  <cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>',
      '  <cbc:ID>FA/2025 1</cbc:ID>',
      `  <cbc:UUID>${UUID}</cbc:UUID>`,
      '  <cbc:IssueDate>2025-06-01</cbc:IssueDate>',
      '  <cbc:DueDate>2025-06-15</cbc:DueDate>',
      '  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>',
      '  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>',
      '  <cbc:BuyerReference>FA/2025 1</cbc:BuyerReference>',
      '  <cac:AccountingSupplierParty>' + party('1020304050', 'Ján Novák &amp; syn&apos;s',
        '<cbc:StreetName>Hlavná 1</cbc:StreetName><cbc:CityName>Bratislava</cbc:CityName><cbc:PostalZone>81101</cbc:PostalZone>',
        vat && 'SK1020304050', '12345678', '<cac:Contact><cbc:Telephone>+421 900 123 456</cbc:Telephone><cbc:ElectronicMail>jan@novak.sk</cbc:ElectronicMail></cac:Contact>') + '</cac:AccountingSupplierParty>',
      '  <cac:AccountingCustomerParty>' + party('2020202020', 'Odberateľ s.r.o.', '<cbc:StreetName>Dlhá 2</cbc:StreetName><cbc:CityName>Košice</cbc:CityName>',
        vat && 'SK2020202020', '87654321', '<cac:Contact><cbc:ElectronicMail>ucty@odberatel.sk</cbc:ElectronicMail></cac:Contact>') + '</cac:AccountingCustomerParty>',
      '  <cac:PaymentMeans><cbc:PaymentMeansCode name="Credit transfer">30</cbc:PaymentMeansCode><cbc:PaymentID>FA/2025 1</cbc:PaymentID><cac:PayeeFinancialAccount><cbc:ID>SK3112000000198742637541</cbc:ID><cac:FinancialInstitutionBranch><cbc:ID>SUBASKBX</cbc:ID></cac:FinancialInstitutionBranch></cac:PayeeFinancialAccount></cac:PaymentMeans>',
      `  <cac:TaxTotal><cbc:TaxAmount currencyID="EUR">${tax}</cbc:TaxAmount>`,
      ...subtotals,
      '  </cac:TaxTotal>',
      `  <cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">29.00</cbc:LineExtensionAmount><cbc:TaxExclusiveAmount currencyID="EUR">29.00</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">${inclusive}</cbc:TaxInclusiveAmount><cbc:PayableAmount currencyID="EUR">${inclusive}</cbc:PayableAmount></cac:LegalMonetaryTotal>`,
      ...line(1, '2.00', '25.00', 'Práca &lt;A&gt;', '23.00', '12.50'),
      ...line(2, '1.00', '4.00', 'Položka', '5.00', '4.00'),
      '</Invoice>',
    ].join('\n');
  };

  for (const vatMode of ['vat', 'nonVat']) {
    test(`a ${vatMode === 'vat' ? 'VAT' : 'non-VAT'} document, byte for byte`, async ({ page }) => {
      await openGuestApp(page, { settings: supplier });
      await page.evaluate(([id, uuid]) => saveStore('fz8_ef_uuid_map', { [id]: uuid }), [record.id, UUID]);
      expect(await xmlOf(page, { ...record, vatMode }, supplier)).toBe(expected(vatMode === 'vat'));
    });
  }
});

test.describe('the XML download', () => {
  test('downloads a ready document under its safe number; the first problem stops it', async ({ page }) => {
    const ready = invoiceRecord({ num: 'FA/2025 7', customer: BUYER });
    const proforma = invoiceRecord({ docType: 'proforma', num: 'PF-2025-0001', customer: BUYER });
    await openGuestApp(page, { settings: SUPPLIER, invoices: [ready, proforma] });
    for (const [record, name, typeCode] of [[ready, 'FA-2025-7.xml', '380'], [proforma, 'PF-2025-0001.xml', '325']]) {
      const download = page.waitForEvent('download');
      await page.evaluate(doc => downloadInvoiceXml(doc), record);
      const file = await download;
      expect(file.suggestedFilename()).toBe(name);
      const xml = readFileSync(await file.path(), 'utf8');
      expect(valuesOf(xml, 'cbc:InvoiceTypeCode')).toEqual([typeCode]);
      expect(xml).toBe(await page.evaluate(doc => efXml(doc), record));
    }
    let downloads = 0;
    page.on('download', () => { downloads += 1; });
    await page.evaluate(doc => downloadInvoiceXml(doc), { ...ready, customer: { ...BUYER, dic: '' } });
    await expect(page.locator('.toast.error')).toHaveText('Odberateľ musí mať 10-miestne DIČ pre Peppol endpoint 0245.');
    expect(await page.evaluate(() => efDocs().length + efAuditRows().length)).toBe(0);
    expect(downloads).toBe(0);
  });
});

// Every kind of document a user saves, as the network's own validators see it.
const FIXTURES = {
  'VAT with mixed rates': [VAT_SUPPLIER, { vatMode: 'vat', items: [{ desc: 'A', qty: 3, price: 19.99, vat: 23 }, { desc: 'B', qty: 1, price: 7.5, vat: 5 }, { desc: 'C', qty: 2, price: 4.2, vat: 19 }] }],
  'VAT with a 0 % line': [VAT_SUPPLIER, { vatMode: 'vat', items: [{ desc: 'A', qty: 1, price: 100, vat: 23 }, { desc: 'Kniha', qty: 2, price: 15, vat: 0 }] }],
  'VAT with a discount line': [VAT_SUPPLIER, { vatMode: 'vat', items: [{ desc: 'A', qty: 1, price: 100, vat: 23 }, { desc: 'Zľava', qty: 1, price: -10, vat: 23 }] }],
  'non-VAT': [SUPPLIER, { vatMode: 'nonVat', items: [{ desc: 'A', qty: 2, price: 50, vat: 0 }, { desc: 'B', qty: 1, price: 9.99, vat: 0 }] }],
  'cash without IBAN': [{ ...SUPPLIER, siban: '', sswift: '' }, { method: 'Hotovosť', paid: true, paidAmount: 100 }],
  'card': [SUPPLIER, { method: 'Karta' }],
  'credit note': [VAT_SUPPLIER, { docType: 'credit', num: 'DB-2025-0001', originalInvoiceNum: 'FA-2025-0001', vatMode: 'vat', items: [{ desc: 'Vrátenie', qty: 1, price: 40, vat: 23 }] }],
  'credit note typed as a refund': [VAT_SUPPLIER, { docType: 'credit', num: 'DB-2025-0002', vatMode: 'vat', items: [{ desc: 'Vrátenie', qty: -2, price: 40, vat: 23 }, { desc: 'Poplatok', qty: 1, price: 5, vat: 23 }] }],
  'non-VAT credit note': [SUPPLIER, { docType: 'credit', num: 'DB-2025-0003', vatMode: 'nonVat', paid: true }],
  'advance invoice': [VAT_SUPPLIER, { docType: 'advance', num: 'ZF-2025-0001', vatMode: 'vat', items: [{ desc: 'Záloha', qty: 1, price: 500, vat: 23 }] }],
  'proforma': [VAT_SUPPLIER, { docType: 'proforma', num: 'PF-2025-0001', vatMode: 'vat', items: [{ desc: 'A', qty: 1, price: 80, vat: 23 }] }],
  'paid invoice': [SUPPLIER, { paid: true, paidAmount: 0 }],
  'partly paid invoice': [VAT_SUPPLIER, { vatMode: 'vat', paidAmount: 50.005, items: [{ desc: 'A', qty: 1, price: 100, vat: 23 }] }],
  'special characters': [{ ...VAT_SUPPLIER, sname: 'Ján & syn\'s "Drevo" <s.r.o.>', saddress: 'Nám. SNP 1/A, 974 01 Banská Bystrica' }, {
    vatMode: 'vat', num: 'FA/2025 "1"', customer: { ...BUYER, name: 'Ä&Ö <kft>', address: 'Hlavná 5\n945 01 Komárno\nSlovensko' },
    items: [{ desc: '<b>Práca</b> & "materiál" \'x\'', qty: 1, price: 10, vat: 23 }, { desc: '', qty: 1, price: 1, vat: 23 }],
  }],
  'many lines rounded one by one': [VAT_SUPPLIER, {
    vatMode: 'vat',
    items: [
      ...Array.from({ length: 40 }, (_, n) => ({ desc: 'Diel ' + n, qty: 1, price: 0.333, vat: 23 })),
      { desc: 'Lišty', qty: 100, price: 0.333, vat: 5 }, { desc: 'Skrutky', qty: 7, price: 0.125, vat: 5 },
      { desc: 'Práca', qty: 1.5, price: 2.675, vat: 23 }, { desc: 'Doprava', qty: 1, price: 10.1, vat: 23 }, { desc: 'Kniha', qty: 1, price: 10.06, vat: 5 },
    ],
  }],
};

// Warnings that these documents are known to raise; a new one must be looked at, not hidden here.
const EXPECTED_WARNINGS = [
  // The record's own UUID goes with the document so that a resend can be recognised.
  'UBL-CR-005',
  // The exemption reason is repeated on every line of a non-VAT document.
  'UBL-CR-601',
];

test.describe('validation by the standards\' own artefacts', () => {
  test.beforeAll(() => {
    test.setTimeout(600_000);
    compileBusinessRules();
  });

  test('every fixture passes the UBL 2.1 schema and every fatal EN 16931 rule', async ({ page }) => {
    test.setTimeout(600_000);
    await openGuestApp(page);
    const documents = {};
    for (const [name, [supplier, fields]] of Object.entries(FIXTURES)) {
      documents[name] = await xmlOf(page, invoiceRecord({ customer: BUYER, ...fields }), supplier);
    }
    const warnings = new Set();
    for (const [name, xml] of Object.entries(documents)) {
      const failures = businessRuleFailures(xml);
      expect({ name, schema: schemaErrors(xml), fatal: failures.filter(failure => failure.flag !== 'warning') }).toEqual({ name, schema: [], fatal: [] });
      for (const failure of failures) warnings.add(failure.id);
    }
    expect([...warnings].sort()).toEqual(EXPECTED_WARNINGS);
    expect(documents['credit note typed as a refund']).toMatch(/<cbc:PayableAmount currencyID="EUR">92.25<\/cbc:PayableAmount>/);
    expect(documents['cash without IBAN']).toContain('<cbc:PayableAmount currencyID="EUR">0.00</cbc:PayableAmount>');
  });

  test('the validators catch what they are here to catch', () => {
    const broken = [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">',
      '  <cbc:ID>1</cbc:ID><cbc:Unknown>x</cbc:Unknown>',
      '</Invoice>',
    ].join('\n');
    expect(schemaErrors(broken).join('\n')).toContain('Unknown');
    expect(businessRuleFailures(broken).map(failure => failure.id)).toEqual(expect.arrayContaining(['BR-01', 'BR-03']));
  });
});
