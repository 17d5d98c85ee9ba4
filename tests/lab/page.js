// The lab page opened in the test's browser and logged in as a user of the lab's password file.
'use strict';

async function openLab(browser, url, user, password, { name = user, viewport } = {}) {
  const page = await browser.newPage(viewport ? { viewport } : {});
  page.on('pageerror', e => console.error(`page error: ${e.stack}`));
  await page.goto(`${url}?user=${user}`);
  await page.fill('#password', password);
  await page.fill('#name', name);
  await page.click('#login button[type="submit"]');
  await page.waitForFunction(() => window.labState.connected, null, { timeout: 15000 });
  return page;
}

module.exports = { openLab };
