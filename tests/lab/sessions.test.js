// The lab page in Chromium against real parts: three tqv318-sims, headless remotepanel sessions
// on a real Mosquitto configured as the README says. The tiles follow the instruments, a killed
// session shows as offline, and one instrument is operated from its full panel.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('../web/harness');
const { openLab } = require('./page');
const { addUser, startBroker } = require('./broker');
const { readmeBlocks } = require('./readme');
const { host, startSim, sessionLogin, startSession, stop } = require('./sessions');

const dir = fs.mkdtempSync(path.join(process.env.TMPDIR, 'lab-'));
const password = () => crypto.randomBytes(12).toString('hex');
const users = { operator: password(), viewer: password(), [host]: password() };
let rig, browser;
const sims = [], sessions = [];

before(async () => {
  const blocks = readmeBlocks(process.env.README);
  fs.writeFileSync(path.join(dir, 'acl'), blocks.acl);
  Object.entries(users).forEach(([u, p], i) => addUser(path.join(dir, 'passwd'), u, p, i === 0));
  rig = await startBroker(dir, blocks['mosquitto.conf'], process.env.LAB_PAGE);
  sessionLogin(dir, users[host]);
  for (const port of [1, 2, 3]) sims.push(await startSim(dir, port));
  // One service for two ports, and a session of its own for the third, killed below.
  sessions.push(startSession(rig.mqttUrl, [1, 2]), startSession(rig.mqttUrl, [3]));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const s of sessions) await stop(s);
  for (const s of sims) await stop(s);
  if (rig) await rig.stop();
});

const key = port => `${host}/COM${port}`;
const tile = port => `.tile[data-instrument="${key(port)}"]`;

const login = (user, name = user) =>
  openLab(browser, rig.pageUrl, user, users[user], { name, viewport: { width: 1100, height: 560 } });

// The page from its top to just below the element: a picture for the README.
async function below(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: 0, y: 0, width: page.viewportSize().width, height: Math.ceil(box.y + box.height + 16) };
}

async function waitForTile(page, port, field, re) {
  await page.waitForFunction(([sel, f, src]) => {
    const t = document.querySelector(sel);
    return t && new RegExp(src).test(t.dataset[f] || '');
  }, [tile(port), field, re.source], { timeout: 15000 });
}

test('live: three instruments, a display change on a sim reaches its tile, an unplug shows as gone and a plug as open, a killed session as offline', async () => {
  const page = await login('viewer');
  for (const port of [1, 2, 3]) {
    await waitForTile(page, port, 'status', /^online$/);
    await waitForTile(page, port, 'upper', /TQV318/);
    await waitForTile(page, port, 'state', /^open$/);
  }
  await sims[1].control('ambient 30.5');
  await waitForTile(page, 2, 'lower', /^30\.5/);
  assert.match(await page.getAttribute(tile(1), 'data-lower'), /^23\.5/);

  // Unplugged: the session says so with the desktop's sentence.
  await sims[1].control('unplug');
  await waitForTile(page, 2, 'state', /^gone$/);
  assert.match(await page.textContent(`${tile(2)} .state`), /^Gone: COM2/);
  await sims[1].control('plug');
  await waitForTile(page, 2, 'state', /^open$/);
  await waitForTile(page, 2, 'lower', /^30\.5/);

  sessions[1].child.kill('SIGKILL');
  await waitForTile(page, 3, 'status', /^offline$/);
  assert.equal(await page.textContent(`${tile(3)} .badge`), 'offline');
  await waitForTile(page, 1, 'status', /^online$/);
  await page.screenshot({ path: path.join(dir, 'lab.png'), clip: await below(page, '#tiles') });
  await page.close();
});

test('live: an instrument operated from its full panel: take control, a key reaches it, its LCD follows; closing the page ends the lease', async () => {
  const op = await login('operator', 'Ann at bench 3');
  const viewer = await login('viewer');
  await waitForTile(op, 1, 'status', /^online$/);
  await op.click(tile(1));
  await op.waitForSelector('#detail:not([hidden])');
  await op.waitForFunction(() => /TQV318/.test(document.getElementById('panel').dataset.upper));
  await op.click('#take');
  await op.waitForFunction(() => /You operate/.test(document.getElementById('who').textContent), null, { timeout: 15000 });
  await viewer.waitForFunction(sel => /Operated by Ann at bench 3/.test(document.querySelector(`${sel} .operator`)?.textContent),
                               tile(1), { timeout: 15000 });
  // Enter on the home screen opens the menu: its block reaches the instrument, the LCD shows it.
  await op.click('button[data-key="enter"]');
  await sims[0].err.waitFor(/command 01M101 cc [0-9a-f]{2} ok/, 'the Enter block on the line');
  await op.waitForFunction(() => /Setup/.test(document.getElementById('panel').dataset.upper), null, { timeout: 15000 });
  await waitForTile(viewer, 1, 'upper', /Setup/);
  await op.screenshot({ path: path.join(dir, 'panel.png'), clip: await below(op, '#notice') });
  // The keyboard as on the desktop: Escape goes back to the home screen.
  await op.keyboard.press('Escape');
  await op.waitForFunction(() => /Ready/.test(document.getElementById('panel').dataset.upper), null, { timeout: 15000 });
  // A key held is sent as its press and release: the session repeats it meanwhile.
  const mark = sims[0].err.total;
  const box = await op.locator('button[data-key="down"]').boundingBox();
  await op.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await op.mouse.down();
  await sims[0].err.waitForCount(/command 01M103 /, 3, mark, 'three Down blocks from one press');
  await op.mouse.up();
  const nobody = () => viewer.waitForFunction(
    sel => /Nobody operates/.test(document.querySelector(`${sel} .operator`).textContent), tile(1), { timeout: 15000 });
  await op.click('#release');
  await nobody();
  // A page that closes while it operates: its Last Will ends the lease.
  await op.click('#take');
  await viewer.waitForFunction(sel => /Operated by/.test(document.querySelector(`${sel} .operator`).textContent),
                               tile(1), { timeout: 15000 });
  await op.close();
  await nobody();
  await viewer.close();
});

test('restart: the broker restarted, the page says so, then shows the instruments again as the sessions republish', async () => {
  const page = await login('viewer');
  await waitForTile(page, 1, 'status', /^online$/);
  await rig.stop();
  await page.waitForFunction(() => document.body.classList.contains('stale') && !window.labState.connected,
                             null, { timeout: 15000 });
  await rig.start();
  // Its retained topics were lost with it: what the page shows now, the sessions published anew.
  await page.waitForFunction(() => window.labState.connected, null, { timeout: 15000 });
  await sims[1].control('ambient 27.5');
  await waitForTile(page, 2, 'lower', /^27\.5/);
  await waitForTile(page, 1, 'status', /^online$/);
  assert.equal(await page.evaluate(() => document.body.classList.contains('stale')), false);
  await page.close();
});
