// The test API of every browser and HTTP test: Playwright's, plus the stand-in cloud.
import { test as base, expect } from '@playwright/test';
import { cloudControl } from './cloud.mjs';
import { LOCAL_ORIGIN } from './shell.mjs';

export const CONSENT_COOKIE = 'tarven_cookie_consent';
export const CONSENT_VERSION = '2026-07-31-v1';

// A consent cookie as the banner writes it, for a choice saved at `savedAt`.
export function consentCookie(choices, savedAt = new Date().toISOString(), version = CONSENT_VERSION) {
  return {
    name: CONSENT_COOKIE, value: encodeURIComponent(JSON.stringify({ version, savedAt, choices })),
    url: LOCAL_ORIGIN, sameSite: 'Lax',
  };
}

const REFUSED_OPTIONAL = { necessary: true, preferences: false, analytics: false, marketing: false };

// A further browser context, with the same stored cookie choice the test's own context gets.
export async function newContext(browser, options = {}) {
  const context = await browser.newContext(options);
  await context.addCookies([consentCookie(REFUSED_OPTIONAL)]);
  return context;
}

export const test = base.extend({
  // The cookie choice every page starts with, so the banner stays out of the way of other
  // tests; null starts without one, as a first visit does.
  cookieChoice: [REFUSED_OPTIONAL, { option: true }],
  context: async ({ context, cookieChoice }, use) => {
    if (cookieChoice) await context.addCookies([consentCookie(cookieChoice)]);
    await use(context);
  },
  // The stand-in cloud behind the shell, reset before each test that asks for it.
  cloud: async ({}, use) => {
    const cloud = cloudControl({
      origin: process.env.TARVEN_TEST_CLOUD_ORIGIN,
      caFile: process.env.TARVEN_TEST_CLOUD_CA,
    });
    await cloud.reset();
    await use(cloud);
  },
});

export { expect };
