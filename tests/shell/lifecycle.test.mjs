// Start-up, second start, busy port and lifetime: each test starts shells of its own, the last one
// with the compiled-in cloud origin, as the desktop edition runs.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test, expect } from '@playwright/test';
import { LOCAL_ORIGIN, PORT, SITE_WEB, portAnswers, startShell, waitFor } from '../support/shell.mjs';
import { stalledClient } from '../support/raw-http.mjs';

const CAPTION = 'TARVEN sa nepodarilo spustiť';
const PORT_TAKEN = 'Lokálny port aplikácie je obsadený: ';
const WINDOW_FAILED = 'Okno aplikácie sa nepodarilo otvoriť.';
// Chromium starts as root only with its sandbox off; other users get the six arguments alone.
const ROOT_ARGUMENTS = process.getuid() === 0 ? ['--no-sandbox'] : [];
const HEADER_LIMIT_MS = 20_000;

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

test.beforeEach(async () => {
  expect(await portAnswers(), 'port 44127 must be free for these tests').toBe(false);
});

async function serving(shell) {
  await waitFor(async () => shell.windowOpen() && (await portAnswers()), 'the shell to serve and open its window');
}

test('the window gets the six arguments (and --no-sandbox as root), and closing it ends the shell with status 0', async () => {
  const shell = startShell();
  await serving(shell);
  expect(shell.windowArgs()).toEqual([
    'http://127.0.0.1:44127/?native=windows',
    `${shell.dir}/TARVEN/AppProfile`,
    '--no-first-run',
    '--disable-background-mode',
    '--disable-features=msEdgeSidebarV2',
    '--window-size=1440,920',
  ].map((value, i) => (i === 0 ? `--app=${value}` : i === 1 ? `--user-data-dir=${value}` : value)).concat(ROOT_ARGUMENTS));
  const stalled = await stalledClient();
  shell.closeWindow();
  expect(await shell.exited).toEqual({ code: 0, signal: null });
  // A request in progress is cut off, and nothing answers any more.
  await stalled.closedAt;
  expect(await portAnswers()).toBe(false);
});

test('a second start only opens a window on the running instance', async () => {
  const first = startShell();
  await serving(first);
  const second = startShell();
  await waitFor(async () => second.windowOpen(), 'the second window');
  expect(second.windowArgs()[0]).toBe('--app=http://127.0.0.1:44127/?native=windows');
  second.closeWindow();
  expect(await second.exited).toEqual({ code: 0, signal: null });
  // The first instance still serves.
  const answer = await fetch(`${LOCAL_ORIGIN}/manifest.webmanifest`);
  expect(answer.status).toBe(200);
  first.closeWindow();
  expect((await first.exited).code).toBe(0);
});

// A folder holding an xdg-open stand-in that records what it was asked to open and ends with `status`.
function fakeOpener(status) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tarven-opener-'));
  writeFileSync(path.join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" > "${dir}/opened"\nexit ${status}\n`, { mode: 0o755 });
  return { dir, opened: () => { try { return readFileSync(path.join(dir, 'opened'), 'utf8').trim(); } catch { return null; } } };
}

test.describe('a browser that ends at once with a failure status', () => {
  const BROWSER_FAILED = '/bin/false skončil so stavom 1';

  test('standard error says why and the page opens through xdg-open, which the shell then serves', async () => {
    const opener = fakeOpener(0);
    const shell = startShell({ env: { TARVEN_BROWSER: '/bin/false', PATH: `${opener.dir}:${process.env.PATH}` } });
    try {
      await waitFor(async () => opener.opened() && (await portAnswers()), 'xdg-open and the server');
      expect(opener.opened()).toBe('http://127.0.0.1:44127/?native=windows');
      expect(shell.stderr()).toContain(`TARVEN: ${BROWSER_FAILED}\n`);
    } finally {
      shell.kill();
      await shell.exited;
    }
  });

  test('when xdg-open fails too, the message box names both and the shell ends', async () => {
    const opener = fakeOpener(4);
    const dialogFile = path.join(opener.dir, 'shown');
    const shell = startShell({ dialogFile, env: { TARVEN_BROWSER: '/bin/false', PATH: `${opener.dir}:${process.env.PATH}` } });
    expect(await shell.exited).toEqual({ code: 0, signal: null });
    expect(opener.opened()).toBe('http://127.0.0.1:44127/?native=windows');
    expect(readFileSync(dialogFile, 'utf8').trim().split('\n')).toEqual([CAPTION, WINDOW_FAILED, BROWSER_FAILED, 'xdg-open skončil so stavom 4']);
    expect(shell.stderr()).toContain(`TARVEN: ${BROWSER_FAILED}\nTARVEN: xdg-open skončil so stavom 4\n`);
    expect(await portAnswers()).toBe(false);
  });
});

test.describe('descriptors stay in the shell', () => {
  test('the window holds no socket; a connection made before it opened is closed at the header limit', async () => {
    test.setTimeout(60_000);
    const shell = startShell();
    // Connects as soon as the shell listens, before its window opens, and sends half a request.
    const stalled = await waitFor(() => stalledClient().catch(() => null), 'the first connection', 10_000);
    const connectedAt = Date.now();
    expect(shell.windowOpen()).toBe(false);
    await serving(shell);
    try {
      // Standard input, output and error are the test's own; the shell's sockets would come after.
      const inherited = shell.windowDescriptors().filter(({ fd, target }) => fd > 2 && target.startsWith('socket:'));
      expect(inherited).toEqual([]);
      const closedAt = await Promise.race([stalled.closedAt, delay(HEADER_LIMIT_MS + 10_000).then(() => null)]);
      expect(closedAt, 'the half-sent connection is closed').not.toBeNull();
      expect(closedAt - connectedAt).toBeGreaterThanOrEqual(HEADER_LIMIT_MS - 1000);
    } finally {
      shell.closeWindow();
      await shell.exited;
    }
  });

  test('with the shell killed and its window still open, a new start serves', async () => {
    const first = startShell();
    await serving(first);
    const orphanWindow = first.windowPid();
    first.kill();
    await first.exited;
    const dialogFile = path.join(first.dir, 'shown');
    const second = startShell({ dialogFile });
    try {
      const outcome = await Promise.race([second.exited.then(() => 'ended'), serving(second).then(() => 'serving', () => 'not serving')]);
      expect(outcome).toBe('serving');
      expect((await fetch(`${LOCAL_ORIGIN}/manifest.webmanifest`)).status).toBe(200);
    } finally {
      process.kill(orphanWindow);
      second.closeWindow();
      await second.exited;
    }
  });
});

// Three kinds of foreign programs on the port; none may be taken for a running instance.
const foreigners = {
  'accepts connections and says nothing': async () => {
    const sockets = new Set();
    const server = net.createServer((socket) => { sockets.add(socket); socket.resume(); });
    await new Promise((r) => server.listen(PORT, '127.0.0.1', r));
    return () => new Promise((r) => { sockets.forEach((s) => s.destroy()); server.close(r); });
  },
  'speaks HTTP': async () => {
    const server = http.createServer((req, res) => res.end('{"name":"someone else"}'));
    await new Promise((r) => server.listen(PORT, '127.0.0.1', r));
    return () => new Promise((r) => { server.closeAllConnections(); server.close(r); });
  },
  'refuses connections': async () => {
    // Bound but not listening: connects are refused, yet the address is taken. Address reuse
    // only while binding, to get past earlier tests' connections in TIME_WAIT without letting
    // the shell share the address.
    const holder = spawn('python3', ['-c', `import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\ns.bind(("127.0.0.1",${PORT}))\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,0)\nprint("bound",flush=True)\ntime.sleep(120)`], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((r) => holder.stdout.once('data', r));
    return () => { holder.kill(); return new Promise((r) => holder.once('exit', r)); };
  },
};

for (const [kind, occupy] of Object.entries(foreigners)) {
  test(`a port held by a program that ${kind} ends in the message box`, async () => {
    const release = await occupy();
    try {
      const dialogFile = path.join(mkdtempSync(path.join(os.tmpdir(), 'tarven-dialog-')), 'shown');
      const shell = startShell({ dialogFile });
      expect(await shell.exited).toEqual({ code: 0, signal: null });
      const [caption, message] = readFileSync(dialogFile, 'utf8').split('\n');
      expect(caption).toBe(CAPTION);
      expect(message.startsWith(PORT_TAKEN)).toBe(true);
      // The listen error, not the probe's.
      expect(message.slice(PORT_TAKEN.length)).toMatch(/^listen tcp 127\.0\.0\.1:44127: .*in use/i);
      expect(shell.windowOpen()).toBe(false);
    } finally {
      await release();
    }
  });
}

test('text files carry the local origin in place of the compiled-in cloud base URL', async () => {
  // The production origin the page's files are written for.
  const base = 'https://cloud.tarven.sk/vevorad';
  const webFiles = readdirSync(SITE_WEB, { recursive: true })
    .filter((name) => /\.(html|js|css|xml|txt|json|webmanifest)$/.test(name))
    .filter((name) => readFileSync(path.join(SITE_WEB, name), 'utf8').includes(base));
  expect(webFiles.length).toBeGreaterThan(0);
  const shell = startShell({ env: { TARVEN_CLOUD_ORIGIN: '' } });
  await serving(shell);
  try {
    for (const name of webFiles) {
      const source = readFileSync(path.join(SITE_WEB, name), 'utf8');
      const served = await (await fetch(`${LOCAL_ORIGIN}/${name}`)).text();
      expect(served, name).not.toContain(base);
      expect(served, name).toBe(source.replaceAll(`${base}/`, 'http://127.0.0.1:44127/').replaceAll(base, 'http://127.0.0.1:44127'));
    }
  } finally {
    shell.closeWindow();
    await shell.exited;
  }
});

test('with the compiled-in cloud origin, the public pages name the local origin as their address', async ({ page }) => {
  const shell = startShell({ env: { TARVEN_CLOUD_ORIGIN: '' } });
  await serving(shell);
  try {
    for (const [name, canonical] of [
      ['cookies.html', 'cookies.html'], ['privacy.html', 'privacy.html'],
      ['duzevad/index.html', 'duzevad/'], ['duzevad/status.html', 'duzevad/status.html'],
    ]) {
      await page.goto(`${LOCAL_ORIGIN}/${name}`);
      await expect(page.locator('link[rel=canonical]')).toHaveAttribute('href', `${LOCAL_ORIGIN}/${canonical}`);
    }
    const robots = await (await fetch(`${LOCAL_ORIGIN}/robots.txt`)).text();
    expect(robots).toContain(`\nSitemap: ${LOCAL_ORIGIN}/sitemap.xml\n`);
  } finally {
    shell.closeWindow();
    await shell.exited;
  }
});
