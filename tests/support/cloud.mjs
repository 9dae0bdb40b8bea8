// Stand-in for the TARVEN cloud: an HTTPS server on loopback with a certificate made per
// run. It answers the product calls under /vevorad (cloud-endpoints.mjs) and offers a
// control path, /__control/..., to reset it, queue answers and read what it received.
//
// Run alone for manual work: `node tests/support/cloud.mjs` prints the origin and the
// certificate to trust (SSL_CERT_FILE) and serves until interrupted.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import {
  accountRecord,
  answerProductCall,
  createAccount,
  createState,
  findAccount,
  snapshot,
  storeDataSet,
} from './cloud-endpoints.mjs';
import { waitFor } from './shell.mjs';

export const CLOUD_BASE_PATH = '/vevorad';
const CONTROL_PATH = '/__control';
const HOST = '127.0.0.1';
// Bodies of product calls are read whole up to this size; the request log keeps this much text.
const PRODUCT_BODY_LIMIT = 64 * 1024 * 1024;
const LOGGED_BODY_LIMIT = 1024 * 1024;
const CHUNK = 64 * 1024;
// Production answers compress JSON above this size when the client allows it.
const GZIP_THRESHOLD = 1024;

// A self-signed certificate for 127.0.0.1 and localhost in a fresh temporary folder.
// It is its own CA, so its file is what a client gets as the trusted bundle.
export function makeCertificate() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tarven-cloud-cert-'));
  const certFile = path.join(dir, 'cert.pem');
  const keyFile = path.join(dir, 'key.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '7', '-subj', '/CN=127.0.0.1/O=TARVEN stand-in cloud', '-keyout', keyFile, '-out', certFile,
    // Wine's WinHTTP matches the host only against DNS names, so the address is one as well.
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost',
    '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,digitalSignature,keyCertSign',
    '-addext', 'extendedKeyUsage=serverAuth',
  ], { stdio: 'ignore' });
  return { dir, certFile, keyFile, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Makes the Windows build under Wine trust the certificate: Wine checks TLS peers against the
// root store in the prefix's registry. Each entry there is a serialized certificate property
// (id 32, the DER bytes) under the certificate's SHA-1 thumbprint. Returns the undo.
export function trustInWine(certFile) {
  const der = Buffer.from(
    readFileSync(certFile, 'utf8').replace(/-----[^-]+-----/g, '').replace(/\s+/g, ''),
    'base64',
  );
  const thumbprint = crypto.createHash('sha1').update(der).digest('hex').toUpperCase();
  const key = `HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\${thumbprint}`;
  const property = Buffer.alloc(12);
  property.writeUInt32LE(32, 0);
  property.writeUInt32LE(1, 4);
  property.writeUInt32LE(der.length, 8);
  const hex = [...Buffer.concat([property, der])].map((b) => b.toString(16).padStart(2, '0')).join(',');
  const regFile = path.join(path.dirname(certFile), 'trust.reg');
  writeFileSync(regFile, `REGEDIT4\n\n[${key}]\n"Blob"=hex:${hex}\n`);
  execFileSync('wine', ['reg', 'import', regFile], { stdio: 'ignore' });
  return () => execFileSync('wine', ['reg', 'delete', key, '/f'], { stdio: 'ignore' });
}

// Deterministic bytes for large bodies: 64 KiB blocks, each stamped with its index so that
// a lost, doubled or reordered block changes the digest.
const patternBlock = Buffer.from(Array.from({ length: CHUNK }, (_, i) => (i * 31 + 7) & 255));
export function* patternChunks(total) {
  for (let offset = 0, index = 0; offset < total; offset += CHUNK, index += 1) {
    const block = Buffer.from(patternBlock.subarray(0, Math.min(CHUNK, total - offset)));
    if (block.length >= 8) block.writeBigUInt64BE(BigInt(index));
    yield block;
  }
}

export function patternDigest(total) {
  const hash = crypto.createHash('sha256');
  for (const chunk of patternChunks(total)) hash.update(chunk);
  return hash.digest('hex');
}

export function headerPairs(rawHeaders) {
  const pairs = [];
  for (let i = 0; i < rawHeaders.length; i += 2) pairs.push([rawHeaders[i], rawHeaders[i + 1]]);
  return pairs;
}

// One entry per request, visible while the request is still running.
function logRequest(requests, req) {
  const entry = {
    method: req.method,
    url: req.url,
    headers: req.headers,
    rawHeaders: headerPairs(req.rawHeaders),
    body: '',
    bodySize: 0,
    bodySha256: '',
    complete: false,
    aborted: false,
  };
  requests.push(entry);
  return entry;
}

// Reads the request body, hashing all of it and keeping up to `keep` bytes.
function readBody(req, entry, keep) {
  return new Promise((resolve) => {
    const hash = crypto.createHash('sha256');
    const kept = [];
    let keptSize = 0;
    req.on('data', (chunk) => {
      hash.update(chunk);
      entry.bodySize += chunk.length;
      if (keptSize < keep) {
        kept.push(chunk.subarray(0, keep - keptSize));
        keptSize += kept.at(-1).length;
      }
    });
    req.on('end', () => {
      const body = Buffer.concat(kept);
      entry.body = body.subarray(0, LOGGED_BODY_LIMIT).toString('utf8');
      entry.bodySha256 = hash.digest('hex');
      entry.complete = true;
      resolve({ body, whole: entry.bodySize <= keep });
    });
    req.on('error', () => resolve({ body: Buffer.alloc(0), whole: false }));
  });
}

function acceptsGzip(req) {
  return /\bgzip\b/i.test(req.headers['accept-encoding'] || '');
}

function drained(stream) {
  return new Promise((resolve) => {
    const done = () => {
      stream.off('drain', done).off('close', done);
      resolve();
    };
    stream.on('drain', done).on('close', done);
  });
}

// Writes chunks with back-pressure; optionally cuts the connection after `cutAfter` bytes.
async function pump(res, chunks, cutAfter) {
  let written = 0;
  for await (const chunk of chunks) {
    if (res.destroyed) return;
    const piece = cutAfter === undefined ? chunk : chunk.subarray(0, cutAfter - written);
    written += piece.length;
    if (!res.write(piece)) await drained(res);
    if (cutAfter !== undefined && written >= cutAfter) {
      res.socket?.destroy();
      return;
    }
  }
  res.end();
}

// Never keeps the process alive: a stopped stand-in must not wait for a delayed answer.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

// A queued answer: { path, method?, status, headers, body (text or JSON value), bodyBase64,
// bodyBytes (pattern of that length), gzip, delay (ms before the head), bodyDelay (ms between the
// head and the body), cutAfter (bytes of body after which the connection is cut), times (how many
// requests it answers) }. With `pass` true it only holds the request for `delay` ms, and the
// product call answers it then.
async function sendQueued(res, answer) {
  if (answer.delay) await sleep(answer.delay);
  if (res.destroyed) return;
  const headers = { ...answer.headers };
  let chunks = [];
  if (answer.bodyBytes !== undefined) {
    chunks = patternChunks(answer.bodyBytes);
  } else if (answer.bodyBase64 !== undefined) {
    chunks = [Buffer.from(answer.bodyBase64, 'base64')];
  } else if (typeof answer.body === 'string') {
    chunks = [Buffer.from(answer.body)];
  } else if (answer.body !== undefined) {
    chunks = [Buffer.from(JSON.stringify(answer.body))];
    headers['Content-Type'] ??= 'application/json; charset=utf-8';
  }
  if (answer.gzip) {
    headers['Content-Encoding'] = 'gzip';
    chunks = Readable.from(chunks).pipe(zlib.createGzip());
  }
  res.writeHead(answer.status ?? 200, headers);
  if (answer.bodyDelay) {
    res.flushHeaders();
    await sleep(answer.bodyDelay);
  }
  await pump(res, chunks, answer.cutAfter);
}

function sendJson(req, res, status, value, headers = {}) {
  let body = Buffer.from(JSON.stringify(value));
  const outgoing = {
    'Content-Type': 'application/json; charset=utf-8',
    'Cache-Control': 'private, max-age=60',
    ...headers,
  };
  if (body.length >= GZIP_THRESHOLD && acceptsGzip(req)) {
    body = zlib.gzipSync(body);
    outgoing['Content-Encoding'] = 'gzip';
    outgoing.Vary = 'Accept-Encoding';
  }
  outgoing['Content-Length'] = body.length;
  res.writeHead(status, outgoing);
  res.end(body);
}

function sendPage(res, pathname) {
  const safe = pathname.replace(/[<>&"']/g, '');
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><meta charset="utf-8"><title>TARVEN</title><h1>TARVEN ${safe}</h1>\n`);
}

function takeQueued(queue, method, url) {
  const index = queue.findIndex(
    (answer) =>
      (!answer.method || answer.method === method) &&
      (answer.path === url.pathname || answer.path === url.pathname + url.search),
  );
  if (index < 0) return null;
  const answer = queue[index];
  answer.times = (answer.times ?? 1) - 1;
  if (answer.times <= 0) queue.splice(index, 1);
  return answer;
}

function controlCall(cloud, method, route, body, res) {
  const { state, queue, requests } = cloud;
  switch (`${method} ${route}`) {
    case 'POST /outage':
      // Starts once this answer is out: the outage cuts every connection, this one included.
      res.once('finish', () => cloud.outage(body.kind, body.ms));
      return { ok: true };
    case 'POST /reset':
      cloud.state = createState();
      queue.length = 0;
      requests.length = 0;
      return { ok: true };
    case 'POST /queue':
      queue.push(...[body].flat());
      return { queued: queue.length };
    case 'GET /requests':
      return requests;
    case 'GET /state':
      return snapshot(state);
    case 'GET /mails':
      return state.mails;
    case 'POST /accounts': {
      const account = createAccount(state, body);
      for (const [companyId, data] of Object.entries(body.data || {})) {
        storeDataSet(account, companyId, data);
      }
      return accountRecord(account);
    }
    case 'POST /data': {
      const account = findAccount(state, body.email);
      if (!account) return null;
      return { updatedAt: storeDataSet(account, body.companyId, body.data) };
    }
    default:
      return null;
  }
}

async function handle(cloud, req, res) {
  const url = new URL(req.url, cloud.origin);
  if (url.pathname.startsWith(`${CONTROL_PATH}/`)) {
    const { body } = await readBody(req, { bodySize: 0 }, PRODUCT_BODY_LIMIT);
    let result = null;
    try {
      const route = url.pathname.slice(CONTROL_PATH.length);
      result = controlCall(cloud, req.method, route, body.length ? JSON.parse(body.toString('utf8')) : {}, res);
    } catch (failure) {
      return sendJson(req, res, 400, { error: String(failure.message) });
    }
    return sendJson(req, res, result === null ? 404 : 200, result ?? { error: 'unknown control call' });
  }

  const entry = logRequest(cloud.requests, req);
  res.on('close', () => {
    entry.aborted = !res.writableFinished;
  });
  const queued = takeQueued(cloud.queue, req.method, url);
  if (queued?.pass) await sleep(queued.delay ?? 0);
  else if (queued) {
    await readBody(req, entry, LOGGED_BODY_LIMIT);
    return sendQueued(res, queued);
  }

  const { body, whole } = await readBody(req, entry, PRODUCT_BODY_LIMIT);
  if (!whole) return sendJson(req, res, 413, { error: 'Požiadavka je príliš veľká.' });
  const productPath = url.pathname.startsWith(`${CLOUD_BASE_PATH}/`)
    ? url.pathname.slice(CLOUD_BASE_PATH.length)
    : null;
  const answer =
    productPath &&
    answerProductCall(cloud.state, {
      method: req.method,
      path: productPath,
      query: url.searchParams,
      headers: req.headers,
      bodyText: body.toString('utf8'),
      host: HOST,
      origin: cloud.origin,
    });
  if (answer) {
    if (typeof answer.body === 'string') {
      res.writeHead(answer.status, answer.headers);
      return res.end(answer.body);
    }
    return sendJson(req, res, answer.status, answer.body, answer.headers);
  }
  if (req.method === 'GET' && !url.pathname.toLowerCase().endsWith('.php')) {
    return sendPage(res, url.pathname);
  }
  return sendJson(req, res, 404, { error: 'Neznáma požiadavka.' });
}

// Makes the cloud unreachable ('down') or show a certificate that nobody trusts ('untrusted')
// for `ms` milliseconds. Open connections are cut, so pooled ones cannot hide the outage.
function outages(server, port, trusted) {
  let untrusted = null;
  const cutAll = () => server.closeAllConnections();
  return {
    start(kind, ms) {
      if (kind === 'down') {
        server.close();
        cutAll();
        setTimeout(() => server.listen(port, HOST), ms);
      } else if (kind === 'untrusted') {
        untrusted ??= makeCertificate();
        server.setSecureContext({ cert: readFileSync(untrusted.certFile), key: readFileSync(untrusted.keyFile) });
        cutAll();
        setTimeout(() => {
          server.setSecureContext(trusted);
          cutAll();
        }, ms);
      }
    },
    remove: () => untrusted?.remove(),
  };
}

// Starts the stand-in on a port chosen by the system.
export async function startCloud({ certFile, keyFile }) {
  const cloud = { state: createState(), queue: [], requests: [], origin: '' };
  const trusted = { cert: readFileSync(certFile), key: readFileSync(keyFile) };
  const server = https.createServer({ ...trusted, keepAliveTimeout: 75_000 }, (req, res) => {
    handle(cloud, req, res).catch((failure) => {
      if (!res.headersSent) sendJson(req, res, 500, { error: String(failure.message) });
      else res.destroy();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, HOST, resolve);
  });
  const { port } = server.address();
  const outage = outages(server, port, trusted);
  cloud.origin = `https://${HOST}:${port}`;
  cloud.outage = outage.start;
  return {
    origin: cloud.origin,
    port,
    stop: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
        outage.remove();
      }),
  };
}

// A test's handle on a running stand-in, over HTTPS with its certificate trusted.
export function cloudControl({ origin, caFile }) {
  const ca = readFileSync(caFile);
  const call = (method, route, body) =>
    new Promise((resolve, reject) => {
      const payload = body === undefined ? null : Buffer.from(JSON.stringify(body));
      const req = https.request(
        new URL(`${CONTROL_PATH}${route}`, origin),
        { method, ca, headers: payload ? { 'Content-Type': 'application/json' } : {} },
        (res) => {
          const chunks = [];
          res.on('data', (chunk) => chunks.push(chunk));
          res.on('end', () => {
            const value = JSON.parse(Buffer.concat(chunks).toString('utf8'));
            if (res.statusCode === 200) resolve(value);
            else reject(new Error(`stand-in cloud ${route}: ${res.statusCode} ${value.error}`));
          });
        },
      );
      req.on('error', reject);
      req.end(payload);
    });
  return {
    origin,
    reset: () => call('POST', '/reset', {}),
    // One answer or a list of them; see sendQueued for the fields.
    queue: (answer) => call('POST', '/queue', answer),
    requests: async (pathname) => {
      const all = await call('GET', '/requests');
      return pathname ? all.filter((r) => new URL(r.url, origin).pathname === pathname) : all;
    },
    state: () => call('GET', '/state'),
    mails: () => call('GET', '/mails'),
    // { email, password, profile?, companies?, activeCompanyId?, data?: { companyId: payload } }
    createAccount: (account) => call('POST', '/accounts', account),
    // Stores a data set as another device's push would; returns { updatedAt }.
    pushData: (email, companyId, data) => call('POST', '/data', { email, companyId, data }),
    // kind 'down' or 'untrusted', for ms milliseconds; see outages().
    outage: (kind, ms) => call('POST', '/outage', { kind, ms }),
    // Resolves once the stand-in answers again after an outage.
    whenUp: () => waitFor(() => call('GET', '/mails').catch(() => null), 'the stand-in cloud to answer', 15_000),
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const certificate = makeCertificate();
  const cloud = await startCloud(certificate);
  process.stdout.write(`${cloud.origin}\nSSL_CERT_FILE=${certificate.certFile}\n`);
  const stop = async () => {
    await cloud.stop();
    certificate.remove();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
