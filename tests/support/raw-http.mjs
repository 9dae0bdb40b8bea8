// Raw HTTP over a socket, for requests no well-behaved client would send.
import net from 'node:net';
import { PORT } from './shell.mjs';

// How long a quiet connection counts as answered in full.
const IDLE_MS = 2000;
// The start of a request whose end never comes.
const PARTIAL_REQUEST = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n';

// Sends `bytes` and collects everything until the server closes or IDLE_MS pass quietly.
export function rawExchange(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port: PORT });
    const chunks = [];
    let closed = false;
    const finish = () => resolve({ text: Buffer.concat(chunks).toString('latin1'), closed });
    socket.setTimeout(IDLE_MS, () => { socket.destroy(); finish(); });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => { closed = true; });
    socket.on('close', () => { closed = true; finish(); });
    socket.on('error', reject);
    socket.write(bytes);
  });
}

// Opens a connection and sends part of a request, then stays silent.
export function stalledClient() {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port: PORT }, () => {
      socket.write(PARTIAL_REQUEST);
      const closedAt = new Promise((r) => socket.on('close', () => r(Date.now())));
      resolve({ socket, closedAt });
    });
    socket.on('error', () => {});
    socket.once('error', reject);
  });
}
