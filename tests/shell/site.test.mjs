// The served index.html is put together from page/: every part once, in the skeleton's order,
// and the assembly refuses a skeleton that names a missing part.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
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

test('the assembly fails on a missing part and writes nothing', () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'tarven-site-'));
  try {
    cpSync(PAGE, path.join(scratch, 'page'), { recursive: true });
    cpSync(path.join(ROOT, 'web'), path.join(scratch, 'web'), { recursive: true });
    rmSync(path.join(scratch, 'page', includedParts()[0]));
    const out = path.join(scratch, 'out');
    let message = '';
    try {
      execFileSync('cmake', [`-DROOT=${scratch}`, `-DOUT=${out}`, '-P', ASSEMBLY], { stdio: 'pipe' });
    } catch (error) {
      message = String(error.stderr);
    }
    expect(message).toContain(`includes page/${includedParts()[0]}, which does not exist`);
    expect(() => readdirSync(out)).toThrow();
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
