// Validation of e-invoice XML by the standards' own artefacts, read from ../shared/ubl:
// the UBL 2.1 schemas (xmllint) and the EN 16931 business rules for UBL (its XSLT, run by
// SaxonJS; the stylesheet is compiled once into build/ and reused while it is newer).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import SaxonJS from 'saxon-js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const UBL = path.resolve(ROOT, '..', 'shared', 'ubl');
const SCHEMAS = {
  Invoice: path.join(UBL, 'xsd', 'maindoc', 'UBL-Invoice-2.1.xsd'),
  CreditNote: path.join(UBL, 'xsd', 'maindoc', 'UBL-CreditNote-2.1.xsd'),
};
const RULES_XSLT = path.join(UBL, 'en16931', 'EN16931-UBL-validation.xslt');
const RULES_SEF = path.join(ROOT, 'build', 'en16931.sef.json');

const modified = file => { try { return statSync(file).mtimeMs; } catch { return 0; } };

// Compiling the stylesheet takes about half a minute; the result serves every later run.
export function compileBusinessRules() {
  if (modified(RULES_SEF) > modified(RULES_XSLT)) return;
  mkdirSync(path.dirname(RULES_SEF), { recursive: true });
  execFileSync(path.join(ROOT, 'node_modules', '.bin', 'xslt3'),
    [`-xsl:${RULES_XSLT}`, `-export:${RULES_SEF}`, '-nogo'], { stdio: 'pipe' });
}

const rootName = xml => xml.match(/<(Invoice|CreditNote)\s/)?.[1];

// The schema's complaints about one document: empty when it is valid.
export function schemaErrors(xml) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tarven-ubl-'));
  const file = path.join(dir, 'document.xml');
  writeFileSync(file, xml);
  try {
    execFileSync('xmllint', ['--noout', '--nonet', '--schema', SCHEMAS[rootName(xml)], file], { stdio: 'pipe' });
    return [];
  } catch (failure) {
    return String(failure.stderr).split('\n').filter(line => line && !line.endsWith(' fails to validate'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Every broken business rule of one document as { id, flag, text }.
export function businessRuleFailures(xml) {
  const report = SaxonJS.transform({ stylesheetFileName: RULES_SEF, sourceText: xml, destination: 'serialized' }, 'sync').principalResult;
  return [...report.matchAll(/<svrl:failed-assert\b([^>]*)>([\s\S]*?)<\/svrl:failed-assert>/g)].map(([, attributes, body]) => ({
    id: attributes.match(/\bid="([^"]*)"/)?.[1] || '',
    flag: attributes.match(/\bflag="([^"]*)"/)?.[1] || '',
    text: body.replace(/<[^>]+>/g, '').trim(),
  }));
}
