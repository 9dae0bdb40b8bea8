// The shell's answers for files, fallbacks, redirects and malformed requests, over real sockets.
// Runs against the Linux build and, in the same form, against the Windows build under Wine.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test, expect } from '../support/fixtures.mjs';
import { rawExchange, stalledClient } from '../support/raw-http.mjs';
import { SITE_WEB } from '../support/shell.mjs';

const web = (name) => readFileSync(path.join(SITE_WEB, name));

test('files come with their content type, caching and bytes', async ({ request }) => {
  const cases = [
    { url: '/', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
    { url: '/index.html', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
    { url: '/../index.html', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
    { url: '/duzevad/', file: 'duzevad/index.html', type: 'text/html; charset=utf-8', cache: 'public, max-age=86400' },
    { url: '/privacy.html', file: 'privacy.html', type: 'text/html; charset=utf-8', cache: 'public, max-age=86400' },
    { url: '/sw.js', file: 'sw.js', type: 'text/javascript; charset=utf-8', cache: 'no-cache' },
    { url: '/legal.css', file: 'legal.css', type: 'text/css; charset=utf-8', cache: 'no-cache' },
    { url: '/manifest.webmanifest', file: 'manifest.webmanifest', type: 'application/manifest+json; charset=utf-8', cache: 'no-cache' },
    { url: '/icon-192.png', file: 'icon-192.png', type: 'image/png', cache: 'public, max-age=86400' },
    { url: '/robots.txt', file: 'robots.txt', type: 'application/octet-stream', cache: 'public, max-age=86400' },
    { url: '/sitemap.xml', file: 'sitemap.xml', type: 'text/xml; charset=utf-8', cache: 'public, max-age=86400' },
    // No dot in the last element: the application page.
    { url: '/settings', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
    { url: '/duzevad', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
    { url: '/Sync', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
    { url: '/api/list', file: 'index.html', type: 'text/html; charset=utf-8', cache: 'no-cache' },
  ];
  for (const c of cases) {
    const answer = await request.get(c.url);
    expect(answer.status(), c.url).toBe(200);
    const headers = answer.headers();
    expect(headers['content-type'], c.url).toBe(c.type);
    expect(headers['cache-control'], c.url).toBe(c.cache);
    expect(headers['x-content-type-options'], c.url).toBe('nosniff');
    expect(headers['referrer-policy'], c.url).toBe('strict-origin-when-cross-origin');
    expect(headers.etag, c.url).toBeUndefined();
    expect(headers['last-modified'], c.url).toBeUndefined();
    expect(Buffer.compare(await answer.body(), web(c.file)), c.url).toBe(0);
  }
});

test('missing files answer 404 and downloads go to the cloud', async ({ request }) => {
  for (const url of ['/nothing.js', '/nothing/', '/missing.png', '/duzevad/none.html']) {
    const answer = await request.get(url);
    expect(answer.status(), url).toBe(404);
    expect(await answer.text()).toBe('404 page not found\n');
    expect(answer.headers()['content-type']).toBe('text/plain; charset=utf-8');
    expect(answer.headers()['cache-control']).toBeUndefined();
  }
  const download = await request.get('/downloads/a.zip?x=1', { maxRedirects: 0 });
  expect(download.status()).toBe(307);
  expect(download.headers().location).toBe(`${process.env.TARVEN_TEST_CLOUD_ORIGIN}/downloads/a.zip`);
  expect(download.headers()['referrer-policy']).toBeUndefined();
});

test('methods other than GET get the file; HEAD gets no body', async ({ request }) => {
  const posted = await request.post('/manifest.webmanifest', { data: 'ignored body' });
  expect(posted.status()).toBe(200);
  expect(Buffer.compare(await posted.body(), web('manifest.webmanifest'))).toBe(0);
  const head = await request.head('/icon-192.png');
  expect(head.status()).toBe(200);
  expect(Number(head.headers()['content-length'])).toBe(web('icon-192.png').length);
  expect((await head.body()).length).toBe(0);
});

test('traversal never leaves the served tree', async () => {
  const targets = [
    '/../../../../etc/passwd',
    '/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
    '/..%2f..%2f..%2fetc%2fpasswd',
    '/..%5c..%5c..%5cetc%5cpasswd',
    '/..\\..\\..\\etc\\passwd',
    '/duzevad/../../../../etc/hostname',
    '/%2e%2e%2f%2e%2e%2fshell%2fsrc%2fmain.cpp',
  ];
  for (const target of targets) {
    const { text } = await rawExchange(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    const status = Number(text.split(' ')[1]);
    expect([200, 400, 404], target).toContain(status);
    // The passwd line of root; the page itself may well say "root:" in its script.
    expect(text, target).not.toMatch(/root:[^\n]*:0:0:/);
    expect(text, target).not.toContain('#include');
    if (status === 200) expect(text, target).toContain('<!doctype html>');
  }
});

test('malformed and oversized requests are refused, and the server keeps serving', async ({ request }) => {
  const garbage = await rawExchange('GARBAGE\r\n\r\n');
  expect(garbage.text).toMatch(/^HTTP\/1\.1 400 /);
  expect(garbage.closed).toBe(true);

  const badVersion = await rawExchange('GET / HTTP/9.x\r\nHost: a\r\n\r\n');
  expect(badVersion.text).toMatch(/^HTTP\/1\.1 400 /);

  const big = await rawExchange(`GET / HTTP/1.1\r\nHost: a\r\nX-Big: ${'a'.repeat(200_000)}\r\n\r\n`);
  expect(big.text).toMatch(/^HTTP\/1\.1 431 /);
  expect(big.closed).toBe(true);

  expect((await request.get('/')).status()).toBe(200);
});

test('kept-alive connections serve several requests in order', async () => {
  const one = 'GET /robots.txt HTTP/1.1\r\nHost: a\r\n\r\n';
  const { text } = await rawExchange(one + one + 'GET /nothing.png HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n');
  const statuses = [...text.matchAll(/HTTP\/1\.1 (\d{3})/g)].map((m) => m[1]);
  expect(statuses).toEqual(['200', '200', '404']);
});

test('a stalled client delays nobody and loses its connection after the header limit', async ({ request }) => {
  test.slow();
  const stalled = await Promise.all(Array.from({ length: 5 }, () => stalledClient()));
  const started = Date.now();
  const answers = await Promise.all(Array.from({ length: 30 }, (_, i) => request.get(i % 2 ? '/' : '/icon-512.png')));
  for (const answer of answers) expect(answer.status()).toBe(200);
  // Well inside the 20 s header limit the stalled connections held: nobody waited for them.
  expect(Date.now() - started).toBeLessThan(10_000);
  const closedAt = await Promise.all(stalled.map((s) => s.closedAt));
  for (const at of closedAt) expect(at - started).toBeGreaterThan(15_000);
  for (const at of closedAt) expect(at - started).toBeLessThan(30_000);
});
