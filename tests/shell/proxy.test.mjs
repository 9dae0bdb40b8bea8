// The cloud proxy through the real shell against the stand-in cloud: what the cloud receives,
// what the page gets back, redirects, the offline answer, streaming and cancellation.
import crypto from 'node:crypto';
import { once } from 'node:events';
import { readFileSync, readlinkSync } from 'node:fs';
import http from 'node:http';
import { test, expect } from '../support/fixtures.mjs';
import { headerPairs, patternChunks, patternDigest } from '../support/cloud.mjs';
import { rawExchange } from '../support/raw-http.mjs';
import { LOCAL_ORIGIN, PORT, underWine, waitFor } from '../support/shell.mjs';

// Cookie headers are compared whole here, so no consent cookie rides along.
test.use({ cookieChoice: null });

const OFFLINE_BODY =
  '{"error":"TARVEN Cloud nie je dostupný. Offline údaje zostali uložené v zariadení."}';
const SUFFIX = ' TARVEN-Windows/1.0';
const EDGE_UA =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0';
const MB = 1024 * 1024;

// The Windows build runs under Wine with the stand-in's certificate in Wine's root store. Wine's
// WinHTTP differs from Windows' in two ways these tests cannot cover: it adds "Content-Length: 0"
// to every POST and PUT, which spoils a streamed (chunked) body, and it negotiates no compression.
const needsStreamedBodies = () => test.skip(underWine, 'Wine’s WinHTTP adds Content-Length to chunked POST and PUT');
const needsGzip = () => test.skip(underWine, 'Wine’s WinHTTP negotiates no compression');
// Nor does Wine's WinHTTP report a chunked body cut short, or end a waiting call whose request
// handle another thread closes, as the shell does when the page goes away.
const needsCutReported = () => test.skip(underWine, 'Wine’s WinHTTP reads a cut chunked body as complete');

const valuesOf = (rawPairs, name) =>
  rawPairs.filter(([key]) => key.toLowerCase() === name).map(([, value]) => value);

// One call to the shell with headers exactly as given. Resolves when the answer is over, whole or
// cut (`complete` tells which). With `onData` the body goes there instead of into the result.
function shellCall(path, { method = 'GET', headers = {}, body, agent = false, onData } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: PORT, path, method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', onData || ((chunk) => chunks.push(chunk)));
      res.on('error', () => {});
      res.on('close', () =>
        resolve({
          status: res.statusCode,
          message: res.statusMessage,
          headers: res.headers,
          rawHeaders: headerPairs(res.rawHeaders),
          body: Buffer.concat(chunks),
          complete: res.complete,
        }),
      );
    });
    req.on('error', reject);
    if (typeof body === 'function') body(req);
    else req.end(body);
  });
}

async function writeChunks(req, chunks) {
  for (const chunk of chunks) {
    if (!req.write(chunk)) await once(req, 'drain');
  }
  req.end();
}

function residentMB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+) kB/)[1]) / 1024;
}

// Samples the shell's resident memory until stopped; returns the start and the peak.
function watchMemory(pid) {
  const base = residentMB(pid);
  let peak = base;
  const timer = setInterval(() => { peak = Math.max(peak, residentMB(pid)); }, 10);
  return () => {
    clearInterval(timer);
    peak = Math.max(peak, residentMB(pid));
    return { base, growth: peak - base };
  };
}

function expectOffline(answer) {
  expect(answer.status).toBe(503);
  expect(answer.body.toString('utf8')).toBe(OFFLINE_BODY);
  expect(answer.body.length).toBe(89);
  expect(answer.headers['content-type']).toBe('application/json; charset=utf-8');
  const names = answer.rawHeaders.map(([name]) => name.toLowerCase());
  expect(names.filter((name) => !['content-type', 'content-length', 'connection'].includes(name))).toEqual([]);
}

test('a call reaches the cloud as the cloud’s own page', async ({ cloud }) => {
  const cloudHost = new URL(cloud.origin).host;
  for (const userAgent of [EDGE_UA, undefined]) {
    await cloud.reset();
    await cloud.queue({ path: '/vevorad/echo.php', body: { ok: true } });
    const answer = await shellCall('/x/../echo.php?action=me&q=%C3%A1+b', {
      headers: {
        ...(userAgent ? { 'User-Agent': userAgent } : {}),
        Origin: 'http://127.0.0.1:44127',
        Referer: 'http://127.0.0.1:44127/?native=windows',
        'Sec-Fetch-Mode': 'cors',
        'Sec-Fetch-Site': 'same-origin',
        'Sec-Fetch-Dest': 'empty',
        'Accept-Encoding': 'br',
        'Accept-Language': 'sk-SK,sk;q=0.9',
        Cookie: 'tarven_session=abc; tarven_cookie_consent=all',
        Authorization: 'Bearer t0k3n',
        'x-tarven-trace': ['first', 'second'],
      },
    });
    expect(answer.status).toBe(200);

    const [seen] = await cloud.requests();
    // The request URI as received, under the cloud base URL: not normalised.
    expect(seen.url).toBe('/vevorad/x/../echo.php?action=me&q=%C3%A1+b');
    expect(seen.headers.host).toBe(cloudHost);
    expect(seen.headers.origin).toBe(cloud.origin);
    expect(seen.headers.referer).toBe(`${cloud.origin}/vevorad/`);
    expect(seen.headers['user-agent']).toBe(userAgent ? userAgent + SUFFIX : SUFFIX.trim());
    expect(seen.rawHeaders.filter(([name]) => /^sec-fetch-/i.test(name))).toEqual([]);
    expect(seen.headers['accept-encoding'] ?? '').not.toMatch(/\bbr\b/);
    expect(seen.headers['accept-language']).toBe('sk-SK,sk;q=0.9');
    expect(seen.headers.cookie).toBe('tarven_session=abc; tarven_cookie_consent=all');
    expect(seen.headers.authorization).toBe('Bearer t0k3n');
    expect(valuesOf(seen.rawHeaders, 'x-tarven-trace').join(', ')).toBe('first, second');
    expect(valuesOf(seen.rawHeaders, 'origin')).toHaveLength(1);
    expect(valuesOf(seen.rawHeaders, 'referer')).toHaveLength(1);
  }
});

test('the cloud’s answer reaches the page under the relay rules', async ({ cloud }) => {
  const body = JSON.stringify({ email: 'jana@firma.sk' });
  await cloud.queue({
    path: '/vevorad/api.php',
    headers: {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': String(body.length),
      'Set-Cookie': [
        'tarven_session=s3cr3t; Path=/; Domain=127.0.0.1; Secure; HttpOnly; SameSite=None',
        'tarven_lang=sk; Path=/app; Max-Age=3600; domain=.tarven.example; secure',
      ],
      'Cache-Control': 'public, max-age=3600',
      'Access-Control-Allow-Origin': '*',
      'X-Tarven-Trace': ['a', 'b'],
    },
    body,
  });
  const answer = await shellCall('/api.php?action=me');
  expect(answer.status).toBe(200);
  expect(answer.body.toString()).toBe(body);
  expect(answer.headers['set-cookie']).toEqual([
    'tarven_session=s3cr3t; Path=/; HttpOnly; SameSite=Lax',
    'tarven_lang=sk; Path=/app; Max-Age=3600; SameSite=Lax',
  ]);
  expect(answer.headers['cache-control']).toBe('no-store');
  expect(valuesOf(answer.rawHeaders, 'cache-control')).toHaveLength(1);
  expect(answer.headers['access-control-allow-origin']).toBeUndefined();
  expect(answer.headers['content-type']).toBe('application/json; charset=utf-8');
  expect(valuesOf(answer.rawHeaders, 'x-tarven-trace')).toEqual(['a', 'b']);
  expect(answer.headers['content-length']).toBeUndefined();
});

test('any status of the cloud is relayed with its body', async ({ cloud }) => {
  const cases = [
    { status: 401, body: '{"error":"Nie ste prihlásený."}' },
    { status: 409, body: '{"error":"Konflikt","serverUpdatedAt":"2026-01-01T00:00:00.000Z"}' },
    { status: 500, body: 'internal' },
    // The cloud's own 503 is its answer, not the shell's offline one.
    { status: 503, body: '{"error":"Údržba"}' },
    { status: 201, body: '{"id":"n"}' },
    { status: 204, body: '' },
    { status: 299, body: 'odd but fine' },
  ];
  for (const c of cases) {
    await cloud.queue({ path: '/vevorad/status.php', status: c.status, body: c.body });
    const answer = await shellCall('/status.php');
    expect(answer.status, String(c.status)).toBe(c.status);
    expect(answer.body.toString(), String(c.status)).toBe(c.body);
    expect(answer.headers['cache-control']).toBe('no-store');
  }
});

test('a gzip answer reaches the page decoded', async ({ cloud }) => {
  needsGzip();
  const text = 'Faktúra č. 2026001 – položka '.repeat(4000);
  await cloud.queue({ path: '/vevorad/zipped.php', gzip: true, body: text, headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
  const answer = await shellCall('/zipped.php', { headers: { 'Accept-Encoding': 'identity' } });
  expect(answer.status).toBe(200);
  expect(answer.body.toString('utf8')).toBe(text);
  expect(answer.headers['content-encoding']).toBeUndefined();
  expect(answer.headers['content-length']).toBeUndefined();
  const [seen] = await cloud.requests('/vevorad/zipped.php');
  expect(seen.headers['accept-encoding']).toMatch(/\bgzip\b/);
});

test('request bodies pass to the cloud byte for byte, streamed without a length', async ({ cloud }) => {
  needsStreamedBodies();
  const binary = crypto.randomBytes(300 * 1024);
  const json = Buffer.from(JSON.stringify({ email: 'jana@firma.sk', heslo: 'čšťžýáíé' }));
  const cases = [
    { name: 'binary with a length', method: 'POST', body: binary, headers: { 'Content-Length': binary.length } },
    { name: 'JSON with a length', method: 'POST', body: json, headers: { 'Content-Type': 'application/json' } },
    { name: 'chunked from the page', method: 'PUT', body: binary, chunked: true },
    { name: 'empty POST', method: 'POST', body: Buffer.alloc(0), headers: { 'Content-Length': 0 } },
    { name: 'DELETE with a body', method: 'DELETE', body: json, headers: { 'Content-Type': 'application/json', 'Content-Length': json.length } },
  ];
  for (const c of cases) {
    await cloud.reset();
    await cloud.queue({ path: '/vevorad/sink.php', body: { stored: true } });
    const answer = await shellCall('/sink.php', {
      method: c.method,
      headers: c.headers,
      body: c.chunked ? (req) => writeChunks(req, [c.body.subarray(0, 1000), c.body.subarray(1000)]) : c.body,
    });
    expect(answer.status, c.name).toBe(200);
    const [seen] = await cloud.requests('/vevorad/sink.php');
    expect(seen.method, c.name).toBe(c.method);
    expect(seen.bodySize, c.name).toBe(c.body.length);
    expect(seen.bodySha256, c.name).toBe(crypto.createHash('sha256').update(c.body).digest('hex'));
    expect(seen.headers['content-type'], c.name).toBe(c.headers?.['Content-Type']);
    if (c.body.length) {
      expect(seen.headers['transfer-encoding'], c.name).toBe('chunked');
      expect(seen.headers['content-length'], c.name).toBeUndefined();
    }
  }
  await cloud.reset();
  await cloud.queue({ path: '/vevorad/sink.php', body: {} });
  await shellCall('/sink.php');
  const [get] = await cloud.requests('/vevorad/sink.php');
  expect(get.bodySize).toBe(0);
  expect(get.headers['transfer-encoding']).toBeUndefined();
  expect(get.headers['content-type']).toBeUndefined();
});

test('redirects are followed by the shell, at most ten in a row', async ({ cloud }) => {
  const loop = { path: '/vevorad/loop.php', status: 302, headers: { Location: '/vevorad/loop.php?again' } };
  await cloud.queue([{ ...loop, times: 10 }, { path: '/vevorad/loop.php', body: { done: true } }]);
  const followed = await shellCall('/loop.php');
  expect(followed.status).toBe(200);
  expect(JSON.parse(followed.body)).toEqual({ done: true });
  expect(await cloud.requests('/vevorad/loop.php')).toHaveLength(11);

  await cloud.reset();
  await cloud.queue([{ ...loop, times: 11 }, { path: '/vevorad/loop.php', body: { done: true } }]);
  expectOffline(await shellCall('/loop.php'));
  expect(await cloud.requests('/vevorad/loop.php')).toHaveLength(11);
});

test('after a redirect the method and body follow the browser rules', async ({ cloud }) => {
  needsStreamedBodies();
  const body = '{"data":{"invoices":[]}}';
  const cases = [
    { method: 'POST', status: 301, next: 'GET' },
    { method: 'POST', status: 302, next: 'GET' },
    { method: 'POST', status: 303, next: 'GET' },
    { method: 'DELETE', status: 303, next: 'GET' },
    // A body already streamed to the cloud cannot be sent again: the page gets the redirect.
    { method: 'POST', status: 307, next: null },
    { method: 'POST', status: 308, next: null },
    { method: 'GET', status: 307, next: 'GET', noBody: true },
    { method: 'DELETE', status: 308, next: 'DELETE', noBody: true },
  ];
  for (const c of cases) {
    const name = `${c.method} ${c.status}`;
    await cloud.reset();
    await cloud.queue([
      { path: '/vevorad/from.php', status: c.status, headers: { Location: 'to.php?x=1' }, body: 'moved' },
      { path: '/vevorad/to.php', body: { at: 'to' } },
    ]);
    const answer = await shellCall('/from.php', {
      method: c.method,
      headers: c.noBody ? {} : { 'Content-Type': 'application/json' },
      body: c.noBody ? undefined : body,
    });
    const [target] = await cloud.requests('/vevorad/to.php');
    if (!c.next) {
      expect(answer.status, name).toBe(c.status);
      expect(answer.headers.location, name).toBe('to.php?x=1');
      expect(answer.body.toString(), name).toBe('moved');
      expect(target, name).toBeUndefined();
      continue;
    }
    expect(answer.status, name).toBe(200);
    expect(JSON.parse(answer.body), name).toEqual({ at: 'to' });
    expect(target.method, name).toBe(c.next);
    expect(target.url, name).toBe('/vevorad/to.php?x=1');
    expect(target.bodySize, name).toBe(0);
    expect(target.headers['content-type'], name).toBeUndefined();
    expect(target.headers.origin, name).toBe(cloud.origin);
  }
});

test('credentials follow a redirect only within the cloud’s host', async ({ cloud }) => {
  const port = new URL(cloud.origin).port;
  const cases = [
    { location: `${cloud.origin}/vevorad/to.php`, keeps: true },
    // The same stand-in under another host name is another site to the proxy.
    { location: `https://localhost:${port}/vevorad/to.php`, keeps: false },
  ];
  for (const c of cases) {
    await cloud.reset();
    await cloud.queue([
      { path: '/vevorad/from.php', status: 302, headers: { Location: c.location } },
      { path: '/vevorad/to.php', body: {} },
    ]);
    const answer = await shellCall('/from.php', {
      headers: { Cookie: 'tarven_session=abc', Authorization: 'Bearer t', 'X-Tarven-Trace': 'kept' },
    });
    expect(answer.status).toBe(200);
    const [target] = await cloud.requests('/vevorad/to.php');
    expect(target.headers.cookie, c.location).toBe(c.keeps ? 'tarven_session=abc' : undefined);
    expect(target.headers.authorization, c.location).toBe(c.keeps ? 'Bearer t' : undefined);
    expect(target.headers['x-tarven-trace'], c.location).toBe('kept');
  }
});

test('a cloud that cannot be reached gives the offline answer', async ({ cloud }) => {
  const keepAlive = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const check = { path: '/api.php?action=me' };
  // A push whose body the cloud never reads: answered all the same, the connection kept.
  const push = { path: '/api.php?action=sync', method: 'POST', body: Buffer.alloc(2 * MB, 'x'), agent: keepAlive };
  const outages = [
    { name: 'down', calls: [check, push], start: () => cloud.outage('down', 3000) },
    { name: 'untrusted', calls: [check, push], start: () => cloud.outage('untrusted', 3000) },
    {
      name: 'refused after a redirect',
      calls: [check],
      start: () => cloud.queue({ path: '/vevorad/api.php', status: 302, headers: { Location: 'https://127.0.0.1:1/vevorad/api.php' } }),
    },
  ];
  for (const outage of outages) {
    await outage.start();
    for (const call of outage.calls) {
      const answer = await shellCall(call.path, call);
      expectOffline(answer);
      expect(answer.headers['cache-control'], outage.name).toBeUndefined();
      if (call.agent) expect(answer.headers.connection, outage.name).not.toBe('close');
    }
    await cloud.whenUp();
  }
  keepAlive.destroy();
});

test('a target that makes no URL is refused with the Slovak text', async () => {
  const answer = await rawExchange('GET http://127.0.0.1:44127/api.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n');
  const [head, body] = answer.text.split('\r\n\r\n');
  expect(head).toMatch(/^HTTP\/1\.1 400 /);
  expect(head).toMatch(/\r\nContent-Type: text\/plain; charset=utf-8\r\n/i);
  expect(head).toMatch(/\r\nX-Content-Type-Options: nosniff\r\n/i);
  expect(Buffer.from(body, 'latin1').toString('utf8')).toBe('Neplatná požiadavka.\n');
});

test('a sign-in keeps the cloud’s session cookie on the local origin', async ({ cloud, page, context }) => {
  needsStreamedBodies();
  await page.goto('/privacy.html');
  const call = (url, init) =>
    page.evaluate(async ([u, i]) => {
      const res = await fetch(u, { credentials: 'include', ...i });
      return { status: res.status, body: await res.json() };
    }, [url, init]);
  const json = { 'Content-Type': 'application/json' };

  const registered = await call('/api.php?action=register', {
    method: 'POST',
    headers: json,
    body: JSON.stringify({ email: 'Jana@Firma.sk', password: 'heslo1234', termsAccepted: true, legalVersion: '2026-07-31-v1' }),
  });
  expect(registered.status).toBe(200);
  expect(registered.body.email).toBe('Jana@Firma.sk');

  const [session] = (await context.cookies(LOCAL_ORIGIN)).filter((c) => c.name === 'tarven_session');
  expect(session).toMatchObject({ domain: '127.0.0.1', path: '/', secure: false, httpOnly: true, sameSite: 'Lax' });

  const me = await call('/api.php?action=me');
  expect(me.status).toBe(200);
  expect(me.body.email).toBe('Jana@Firma.sk');
  const [check] = (await cloud.requests('/vevorad/api.php')).filter((r) => r.url.endsWith('action=me'));
  expect(check.headers.cookie).toBe(`tarven_session=${session.value}`);

  expect((await call('/api.php?action=logout', { method: 'POST' })).status).toBe(200);
  expect((await context.cookies(LOCAL_ORIGIN)).map((c) => c.name)).not.toContain('tarven_session');
  expect((await call('/api.php?action=me')).status).toBe(401);
});

test('200 MB pass through the shell each way while its memory stays flat', async ({ cloud }) => {
  needsStreamedBodies();
  test.setTimeout(180_000);
  const pid = Number(process.env.TARVEN_TEST_SHELL_PID);
  expect(readlinkSync(`/proc/${pid}/exe`)).toMatch(/tarven$/);
  const size = 200 * MB;
  const digest = patternDigest(size);

  await cloud.queue({ path: '/vevorad/download.php', bodyBytes: size, headers: { 'Content-Type': 'application/octet-stream' } });
  let stop = watchMemory(pid);
  const hash = crypto.createHash('sha256');
  let received = 0;
  const down = await shellCall('/download.php', {
    onData: (chunk) => {
      hash.update(chunk);
      received += chunk.length;
    },
  });
  const downMemory = stop();
  expect(down.status).toBe(200);
  expect(down.complete).toBe(true);
  expect(received).toBe(size);
  expect(hash.digest('hex')).toBe(digest);

  await cloud.queue({ path: '/vevorad/upload.php', body: { stored: true } });
  stop = watchMemory(pid);
  const up = await shellCall('/upload.php', {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream' },
    body: (req) => writeChunks(req, patternChunks(size)),
  });
  const upMemory = stop();
  expect(up.status).toBe(200);
  const [stored] = await cloud.requests('/vevorad/upload.php');
  expect(stored.bodySize).toBe(size);
  expect(stored.bodySha256).toBe(digest);

  console.log(`shell resident memory while 200 MB pass: down +${downMemory.growth.toFixed(1)} MB, up +${upMemory.growth.toFixed(1)} MB (from ${downMemory.base.toFixed(1)} MB)`);
  expect(downMemory.growth).toBeLessThan(32);
  expect(upMemory.growth).toBeLessThan(32);
});

test('when the page goes away the cloud exchange is cancelled', async ({ cloud }) => {
  const cases = [
    { name: 'waiting for the answer', answer: { delay: 20_000, body: 'late' }, notUnderWine: true },
    { name: 'during the body', answer: { bodyBytes: 20 * 1024 * MB }, readFirst: true },
  ];
  for (const c of cases.filter((one) => !(underWine && one.notUnderWine))) {
    await cloud.reset();
    await cloud.queue({ path: '/vevorad/slow.php', ...c.answer });
    const req = http.request({ host: '127.0.0.1', port: PORT, path: '/slow.php', agent: false });
    req.on('error', () => {});
    req.on('response', (res) => {
      res.on('error', () => {});
      res.once('data', () => req.destroy());
    });
    req.end();
    await waitFor(async () => (await cloud.requests('/vevorad/slow.php')).length, 'the call to arrive', 10_000);
    if (!c.readFirst) req.destroy();
    const [seen] = await waitFor(async () => {
      const requests = await cloud.requests('/vevorad/slow.php');
      return requests[0]?.aborted && requests;
    }, `the exchange to be cancelled ${c.name}`, 10_000);
    expect(seen.aborted, c.name).toBe(true);
  }
  // The shell serves on.
  await cloud.queue({ path: '/vevorad/after.php', body: { ok: true } });
  expect((await shellCall('/after.php')).status).toBe(200);
});

test('a body the cloud cuts short is not passed off as complete', async ({ cloud }) => {
  needsCutReported();
  for (const headers of [{}, { 'Content-Length': String(4 * MB) }]) {
    await cloud.queue({ path: '/vevorad/cut.php', headers, bodyBytes: 4 * MB, cutAfter: 256 * 1024 });
    const answer = await shellCall('/cut.php');
    expect(answer.status).toBe(200);
    expect(answer.complete, JSON.stringify(headers)).toBe(false);
    expect(answer.body.length).toBeLessThan(4 * MB);
  }
});

test('the head reaches the page while the cloud still holds the body', async ({ cloud }) => {
  await cloud.queue({ path: '/vevorad/held.php', headers: { 'Content-Length': '4' }, bodyDelay: 20_000, body: 'late' });
  const req = http.request({ host: '127.0.0.1', port: PORT, path: '/held.php', agent: false });
  req.on('error', () => {});
  const head = new Promise((resolve) => req.on('response', resolve));
  req.end();
  try {
    const res = await Promise.race([head, new Promise((resolve) => setTimeout(resolve, 10_000, null))]);
    expect(res?.statusCode).toBe(200);
  } finally {
    req.destroy();
  }
});
