// Starting and stopping the real shell binary for tests.
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const PORT = 44127;
export const LOCAL_ORIGIN = `http://127.0.0.1:${PORT}`;
const HOLD_WINDOW = path.join(root, 'tests/support/hold-window.sh');
// The served tree as the build assembles it and the shell embeds it.
export const SITE_WEB = path.join(root, 'build/shell/site/web');

// TARVEN_SHELL_BIN picks the binary; a Windows build (.exe) runs under Wine.
const binary = path.resolve(root, process.env.TARVEN_SHELL_BIN || 'build/shell/tarven');
export const underWine = binary.endsWith('.exe');

export function portAnswers() {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: PORT });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Repeats `check` until it gives a truthy value, and returns that value.
export async function waitFor(check, what, timeoutMs = 30_000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts one shell whose window is a hold-window process. Returns handles to end the window
// (which ends the shell) and to await the shell's exit status.
export function startShell({ env = {}, dialogFile } = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tarven-shell-'));
  const argsFile = path.join(dir, 'window-args');
  const [command, args] = underWine ? ['wine', [binary]] : [binary, []];
  const child = spawn(command, args, {
    env: {
      ...process.env,
      TARVEN_BROWSER: HOLD_WINDOW,
      TARVEN_HOLD_ARGS: argsFile,
      ...(dialogFile ? { TARVEN_DIALOG: path.join(root, 'tests/support/record-dialog.sh'), TARVEN_DIALOG_FILE: dialogFile } : {}),
      XDG_DATA_HOME: dir,
      WINEDEBUG: '-all',
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    dir,
    exited,
    stderr: () => stderr,
    windowArgs: () => readFileSync(argsFile, 'utf8').trim().split('\n'),
    // What the window's process had open when it started: descriptor number and /proc's target.
    windowDescriptors: () => readFileSync(`${argsFile}.fds`, 'utf8').trim().split('\n')
      .map((line) => line.split(' ')).map(([fd, target]) => ({ fd: Number(fd), target })),
    windowPid: () => Number(readFileSync(`${argsFile}.pid`, 'utf8')),
    windowOpen: () => { try { readFileSync(argsFile); return true; } catch { return false; } },
    // Ends the window's process: the hold-window is the shell's only child.
    closeWindow() {
      try { execFileSync('pkill', ['-P', String(child.pid)]); } catch { /* already gone */ }
    },
    kill() { child.kill('SIGKILL'); },
  };
}
