// The served index.html is put together from page/: every part once, in the skeleton's order,
// and the assembly refuses a skeleton that names a missing part; the public pages get the
// operator's details.
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, expect } from '@playwright/test';
import { SITE_WEB } from '../support/shell.mjs';

const ROOT = path.resolve('.');
const PAGE = path.join(ROOT, 'page');
const ASSEMBLY = path.join(ROOT, 'shell/cmake/assemble_site.cmake');
const INCLUDE = /^<!-- include: (\S+) -->$/;

const skeletonLines = () => readFileSync(path.join(PAGE, 'index.html'), 'utf8').split('\n');
const includedParts = () => skeletonLines().map((line) => INCLUDE.exec(line)?.[1]).filter(Boolean);

test('every file under page/ is included exactly once', () => {
  const parts = readdirSync(PAGE, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(PAGE, path.join(entry.parentPath, entry.name)))
    .filter((name) => name !== 'index.html')
    .sort();
  const included = includedParts();
  expect([...included].sort()).toEqual(parts);
  expect(new Set(included).size).toBe(included.length);
});

test('the served index.html is the skeleton with each include line replaced by its part', () => {
  const expected = skeletonLines()
    .map((line) => {
      const part = INCLUDE.exec(line)?.[1];
      return part ? readFileSync(path.join(PAGE, part), 'utf8').replace(/\n$/, '') : line;
    })
    .join('\n');
  expect(readFileSync(path.join(SITE_WEB, 'index.html'), 'utf8')).toBe(expected);
});

// Runs the assembly on a copy of page/ and web/ that `change` alters first; gives its error text
// and whether it wrote anything.
function assembleChangedCopy(change) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'tarven-site-'));
  try {
    cpSync(PAGE, path.join(scratch, 'page'), { recursive: true });
    cpSync(path.join(ROOT, 'web'), path.join(scratch, 'web'), { recursive: true });
    change(scratch);
    const out = path.join(scratch, 'out');
    let message = '';
    try {
      execFileSync('cmake', [`-DROOT=${scratch}`, `-DOUT=${out}`, '-P', ASSEMBLY], { stdio: 'pipe' });
    } catch (error) {
      // CMake wraps its messages; one line reads better in an assertion.
      message = String(error.stderr).replace(/\s+/g, ' ');
    }
    return { message, wrote: existsSync(out) };
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

test('the assembly fails on a missing part and writes nothing', () => {
  const { message, wrote } = assembleChangedCopy((scratch) => rmSync(path.join(scratch, 'page', includedParts()[0])));
  expect(message).toContain(`includes page/${includedParts()[0]}, which does not exist`);
  expect(wrote).toBe(false);
});

test("the public pages carry the operator's details of operator.cmake in place of their placeholders", () => {
  const operator = Object.fromEntries(
    [...readFileSync(path.join(ROOT, 'shell/cmake/operator.cmake'), 'utf8').matchAll(/^set\(OPERATOR_(\w+) "([^"]+)"\)$/gm)]
      .map(([, name, value]) => [name, value]),
  );
  expect(Object.keys(operator)).toEqual(['NAME', 'COMPANY_NUMBER', 'ADDRESS', 'EMAIL', 'PHONE']);
  const values = { ...operator, PHONE_LINK: operator.PHONE.replaceAll(' ', '') };
  const pages = readdirSync(path.join(ROOT, 'web'), { recursive: true }).filter((name) => name.endsWith('.html'));
  const filled = pages.filter((name) => {
    const source = readFileSync(path.join(ROOT, 'web', name), 'utf8');
    const served = readFileSync(path.join(SITE_WEB, name), 'utf8');
    expect(served, name).toBe(source.replace(/\{\{OPERATOR_(\w+)\}\}/g, (_, field) => values[field]));
    expect(served, name).not.toContain('{{');
    return served !== source;
  });
  expect(filled).toEqual(expect.arrayContaining(['privacy.html', 'terms.html', path.join('duzevad', 'index.html')]));
});

test('the assembly refuses a placeholder that operator.cmake does not set, and writes nothing', () => {
  const { message, wrote } = assembleChangedCopy((scratch) => {
    appendFileSync(path.join(scratch, 'web', 'duzevad', 'status.html'), '<p>Fax: {{OPERATOR_FAX}}</p>\n');
  });
  expect(message).toContain('web/duzevad/status.html names {{OPERATOR_FAX}}, which operator.cmake does not set');
  expect(wrote).toBe(false);
});
