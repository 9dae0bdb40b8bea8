// The plumbing of the page benchmarks: the real shell, one Chromium, a fresh guest page per size.
import { chromium } from '@playwright/test';
import { LOCAL_ORIGIN, PORT, portAnswers, startShell, waitFor } from '../tests/support/shell.mjs';

// Runs work(browser) against a shell started for it, and ends both afterwards.
export async function withShellAndBrowser(work) {
  if (await portAnswers()) throw new Error(`Port ${PORT} is already taken; stop the program holding it first.`);
  const shell = startShell();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  try {
    await waitFor(portAnswers, 'the shell to listen', 20_000);
    return await work(browser);
  } finally {
    await browser.close();
    shell.closeWindow();
    await Promise.race([shell.exited, new Promise(resolve => setTimeout(resolve, 5000))]);
  }
}

// A new context with the application booted as a guest, its local store ready; storage entries
// (local-storage keys and texts) are put in place before the boot.
export async function openGuestPage(browser, { storage = {}, viewport } = {}) {
  const context = await browser.newContext(viewport ? { viewport } : {});
  const page = await context.newPage();
  page.on('dialog', dialog => dialog.dismiss());
  await page.goto(LOCAL_ORIGIN + '/legal.css');
  await page.evaluate(entries => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, { fp_guest_mode: '1', ...storage });
  await page.goto(LOCAL_ORIGIN + '/');
  await page.waitForFunction(() => window.TarvenOffline && TarvenOffline.isReady());
  return { context, page };
}

// A repeatable random source for generated records: the same seed gives the same data every run.
export function seededRandom(seed) {
  let state = seed;
  const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
  return { random, pick: list => list[Math.floor(random() * list.length)] };
}
