// The test API of every browser and HTTP test: Playwright's, plus the stand-in cloud.
import { test as base, expect } from '@playwright/test';
import { cloudControl } from './cloud.mjs';

export const test = base.extend({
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
