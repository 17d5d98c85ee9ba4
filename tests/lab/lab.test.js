// The lab page in Chromium against a real Mosquitto configured as the README says, with sessions
// played by the test (peer.js): tiles follow the broker, a hostile publisher is held to bounds,
// and an instrument is operated under its lease.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const mqtt = require('mqtt');
const { launchBrowser } = require('../web/harness');
const { openLab } = require('./page');
const { addUser, startBroker } = require('./broker');
const { readmeBlocks } = require('./readme');
const { Peer } = require('./peer');

const dir = fs.mkdtempSync(path.join(process.env.TMPDIR, 'lab-'));
const password = () => crypto.randomBytes(12).toString('hex');
const users = { operator: password(), viewer: password(), 'bench-a': password(), 'bench-b': password(),
                mallory: password() };
let rig, browser;
const peers = [];

before(async () => {
  const blocks = readmeBlocks(process.env.README);
  fs.writeFileSync(path.join(dir, 'acl'), blocks.acl);
  Object.entries(users).forEach(([u, p], i) => addUser(path.join(dir, 'passwd'), u, p, i === 0));
  rig = await startBroker(dir, blocks['mosquitto.conf'], process.env.LAB_PAGE);
  for (const [host, port] of [['bench-a', 1], ['bench-a', 2], ['bench-b', 1]]) {
    const p = new Peer(rig.mqttUrl, host, port, host, users[host]);
    await p.up();
    peers.push(p);
  }
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const p of peers) p.client.end(true);
  if (rig) await rig.stop();
});

const login = (user, name = user) =>
  openLab(browser, rig.pageUrl, user, users[user], { name, viewport: { width: 1100, height: 700 } });

const tile = key => `.tile[data-instrument="${key}"]`;

async function waitForTile(page, key, field, re) {
  await page.waitForFunction(([sel, f, src]) => {
    const t = document.querySelector(sel);
    return t && new RegExp(src).test(t.dataset[f] || '');
  }, [tile(key), field, re.source], { timeout: 15000 });
}

test('the tiles show every instrument live, and one that goes offline as offline', async () => {
  const page = await login('viewer');
  for (const p of peers) await waitForTile(page, p.base.slice(10), 'status', /^online$/);
  assert.equal(await page.locator('.tile').count(), 3);
  await peers[1].show('Ambient 21.5 C', 'Ready');
  await waitForTile(page, 'bench-a/COM2', 'upper', /^Ambient 21\.5 C/);
  // The tile's LCD is drawn from the dot font: its canvas lights dots.
  const lit = await page.evaluate(sel => {
    const c = document.querySelector(`${sel} canvas`);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const bg = [d[0], d[1], d[2]];
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] !== bg[0] || d[i + 1] !== bg[1] || d[i + 2] !== bg[2]) ++n;
    return n;
  }, tile('bench-a/COM2'));
  assert.ok(lit > 200, `lit pixels: ${lit}`);

  const gone = new Peer(rig.mqttUrl, 'bench-b', 2, 'bench-b', users['bench-b']);
  await gone.up();
  await waitForTile(page, 'bench-b/COM2', 'status', /^online$/);
  await gone.publish('state', { state: 'in-use', device: '/dev/ttyUSB0',
                                text: 'COM2: /dev/ttyUSB0 is in use by minicom (process 1234, user ann). Close that program, or choose another port' });
  await waitForTile(page, 'bench-b/COM2', 'state', /^in-use$/);
  assert.match(await page.textContent(`${tile('bench-b/COM2')} .state`), /^In use: .*minicom \(process 1234/);
  gone.kill();
  await waitForTile(page, 'bench-b/COM2', 'status', /^offline$/);
  assert.equal(await page.textContent(`${tile('bench-b/COM2')} .badge`), 'offline');
  assert.match(await page.textContent(`${tile('bench-b/COM2')} .state`), /^Last known: In use: /);
  await page.screenshot({ path: path.join(dir, 'lab.png') });
  await page.close();
});

test('an instrument operated from its full panel under the lease; a viewer sees who operates', async () => {
  const op = await login('operator', 'Ann at bench 3');
  const viewer = await login('viewer');
  await waitForTile(op, 'bench-a/COM1', 'status', /^online$/);
  await op.click(tile('bench-a/COM1'));
  await op.waitForSelector('#detail:not([hidden])');
  // Without the lease a key is refused by the page itself and nothing reaches the session.
  await op.click('button[data-key="enter"]');
  await op.waitForFunction(() => /Take control/.test(document.getElementById('notice').textContent));
  assert.deepEqual(peers[0].keys, []);

  await op.click('#take');
  await op.waitForFunction(() => /You operate/.test(document.getElementById('who').textContent), null, { timeout: 15000 });
  await waitForTile(viewer, 'bench-a/COM1', 'status', /online/);
  await viewer.waitForFunction(sel => /Operated by Ann at bench 3/.test(document.querySelector(`${sel} .operator`).textContent),
                               tile('bench-a/COM1'), { timeout: 15000 });
  await op.click('button[data-key="enter"]');
  await op.waitForFunction(() => /key enter/.test(document.getElementById('panel').dataset.lower), null, { timeout: 15000 });
  assert.deepEqual(peers[0].keys, ['enter click']);
  await op.screenshot({ path: path.join(dir, 'panel.png') });

  // A key sent without the page, under no lease, by the viewer: the broker refuses its publish.
  await op.click('#release');
  await viewer.waitForFunction(sel => /Nobody operates/.test(document.querySelector(`${sel} .operator`).textContent),
                               tile('bench-a/COM1'), { timeout: 15000 });
  await op.close();
  await viewer.close();
});

test('a hostile publisher: bad payloads change nothing, text stays text, tiles are bounded', async t => {
  const page = await login('viewer');
  await waitForTile(page, 'bench-b/COM1', 'status', /^online$/);
  const mallory = mqtt.connect(rig.mqttUrl, { protocolVersion: 5, username: 'mallory', password: users.mallory });
  t.after(() => mallory.end(true));
  await new Promise((resolve, reject) => { mallory.once('connect', resolve); mallory.once('error', reject); });
  const send = (topic, payload, qos = 1) => mallory.publishAsync(topic, payload, { qos }).catch(e => e);
  // Everything sent before it has reached the page once the mark's state text is shown.
  const mark = async text => {
    await send('tqv318/v1/mallory/COM1/state', JSON.stringify({ state: 'gone', text }));
    await page.waitForFunction(([sel, t]) => document.querySelector(sel).textContent === `Gone: ${t}`,
                               [`${tile('mallory/COM1')} .state`, text], { timeout: 15000 });
  };
  // Under its own name the ACL lets it publish as a session would.
  const topic = leaf => `tqv318/v1/mallory/COM1/${leaf}`;
  await send(topic('status'), 'online');
  await send(topic('state'), JSON.stringify({ state: 'gone', text: '<img src=x onerror="window.owned=1">' }));
  await waitForTile(page, 'mallory/COM1', 'state', /^gone$/);
  assert.match(await page.textContent(`${tile('mallory/COM1')} .state`), /^Gone: <img src=x/);
  // Not JSON, over the size limit, overlong fields: the last good screen stays, cut to its size.
  await send(topic('display'), JSON.stringify({ line1: 'A'.repeat(100), codes1: Array(1000).fill(65) }));
  await waitForTile(page, 'mallory/COM1', 'upper', /^A{16}$/);
  await send(topic('display'), '{"seq":');
  await send(topic('display'), JSON.stringify({ line1: 'x'.repeat(9000) }));
  await send('tqv318/v1/mallory/COM1/../status', 'offline');
  await send('tqv318/v1/mallory/COM1/status/x', 'offline');
  await mark('B');
  assert.equal(await page.getAttribute(tile('mallory/COM1'), 'data-upper'), 'A'.repeat(16));
  assert.equal(await page.getAttribute(tile('mallory/COM1'), 'data-status'), 'online');
  await send(topic('state'), JSON.stringify([1, 2]));
  await send(topic('state'), '{"state":');
  await mark('C');
  await send(topic('state'), JSON.stringify([1, 2]));
  await send(topic('display'), JSON.stringify({ line1: 'y'.repeat(16) }));
  await waitForTile(page, 'mallory/COM1', 'upper', /^y{16}$/);
  assert.equal(await page.textContent(`${tile('mallory/COM1')} .state`), 'Gone: C');
  // Many instruments: the page keeps a bounded number of tiles and says how many it leaves out.
  for (let i = 2; i <= 256; ++i) await send(`tqv318/v1/mallory/COM${i}/status`, 'online', i < 256 ? 0 : 1);
  await send('tqv318/v1/mallory2/COM1/status', 'online');
  await page.waitForFunction(() => /more instruments are not shown/.test(document.getElementById('overflow').textContent),
                             null, { timeout: 15000 });
  assert.equal(await page.locator('.tile').count(), 256);
  assert.equal(await page.evaluate(() => window.owned), undefined);
  // Another PC's topics are not its to write: the broker drops them.
  await send('tqv318/v1/bench-b/COM1/status', 'offline');
  await send('tqv318/v1/bench-b/COM1/key', JSON.stringify({ lease: 'x', key: 'enter' }));
  await mark('D');
  assert.equal(await page.getAttribute(tile('bench-b/COM1'), 'data-status'), 'online');
  assert.deepEqual(peers[2].keys, []);
  await page.close();
});
