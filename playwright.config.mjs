import { defineConfig } from '@playwright/test';
import { LOCAL_ORIGIN } from './tests/support/shell.mjs';

// TARVEN_STANDALONE=1 runs the tests that start shells of their own (second start, busy port,
// lifetime); every other run gets one shell and one stand-in cloud for the whole run.
const standalone = process.env.TARVEN_STANDALONE === '1';

export default defineConfig({
  testMatch: '*.test.mjs',
  workers: 1,
  forbidOnly: !!process.env.CI,
  reporter: [['list']],
  timeout: 30_000,
  globalSetup: standalone ? undefined : './tests/support/harness.mjs',
  use: {
    baseURL: LOCAL_ORIGIN,
    browserName: 'chromium',
    // The page registers its service worker wherever it runs; only the tests of the worker let it
    // in, so that every other test sees the shell's own answers.
    serviceWorkers: 'block',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ],
    },
  },
  projects: standalone
    ? [{ name: 'lifecycle', testDir: 'tests/shell', testMatch: 'lifecycle.test.mjs' }]
    : [
        { name: 'shell', testDir: 'tests/shell', testIgnore: 'lifecycle.test.mjs' },
        { name: 'app', testDir: 'tests/app' },
      ],
});
