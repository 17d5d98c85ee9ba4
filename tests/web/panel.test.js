// The panel in a real browser against tqv318-sim: what the page draws, what its keys put on the
// line, who may operate, and what the server refuses.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startPanel, launchBrowser, openPanel, waitForUpper } = require('./harness');

let rig, browser;

before(async () => {
  rig = await startPanel();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (rig) await rig.stop();
});

const withToken = () => `${rig.url}#token=${rig.token}`;

async function takeControl(page) {
  await page.click('#take');
  await page.waitForFunction(() => window.panelState.operating, null, { timeout: 15000 });
}

// Differing pixels between the page's LCD canvas and the same place of /snapshot.png.
async function lcdDifference(page, token) {
  return page.evaluate(async token => {
    const lcd = window.panelState.lcd;
    const blob = await (await fetch('snapshot.png', { headers: { Authorization: `Bearer ${token}` } })).blob();
    const shot = await createImageBitmap(blob);
    const c = new OffscreenCanvas(shot.width, shot.height);
    const g = c.getContext('2d');
    g.drawImage(shot, 0, 0);
    const [x, y, w, h] = lcd.place;
    const want = g.getImageData(x, y, w, h).data;
    const got = document.getElementById('lcd').getContext('2d').getImageData(0, 0, w, h).data;
    let differing = 0;
    for (let i = 0; i < want.length; i += 4)
      if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) ++differing;
    return { differing, lit: Array.from(got).filter((v, i) => i % 4 === 1 && v === 255).length,
             upper: document.getElementById('panel').dataset.upper };
  }, token);
}

test('the page lights the same LCD pixels as the window, and a click puts its block on the line', async () => {
  const page = await openPanel(browser, withToken());
  await waitForUpper(page, /Ready/);
  await takeControl(page);

  const home = await lcdDifference(page, rig.token);
  assert.ok(home.lit > 100, 'the home screen lights dots');
  assert.equal(home.differing, 0, `home screen "${home.upper}"`);

  // Enter on the home screen opens the menu: its block reaches the instrument.
  await page.click('button[data-key="enter"]');
  await rig.sim.err.waitFor(/command 01M101 cc [0-9a-f]{2} ok/, 'the Enter block on the line');
  await waitForUpper(page, /Setup/);
  const menu = await lcdDifference(page, rig.token);
  assert.equal(menu.differing, 0, `menu "${menu.upper}"`);

  // The keyboard takes the window's key table: Down is M103.
  await page.keyboard.press('ArrowDown');
  await rig.sim.err.waitFor(/command 01M103 cc [0-9a-f]{2} ok/, 'the Down block on the line');
  // Escape held past a poll step: its press goes out, then its release.
  await page.keyboard.down('Escape');
  await rig.sim.err.waitFor(/command 01M108 cc [0-9a-f]{2} ok/, 'the Escape press on the line');
  await page.keyboard.up('Escape');
  await rig.sim.err.waitFor(/command 01M109 cc [0-9a-f]{2} ok/, 'the Escape release on the line');
  await waitForUpper(page, /Ready/);
  await page.close();
});

test('a pad key held in the page shows it pressed and repeats: the page sends its press, the panel repeats it', async () => {
  const page = await openPanel(browser, withToken());
  await waitForUpper(page, /./);
  await takeControl(page);
  const mark = rig.sim.err.total;
  const box = await page.locator('button[data-key="down"]').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // Held, the key shows its pressed picture where its normal one was.
  const pictures = await page.$$eval('button[data-key="down"] img', imgs => imgs.map(i => {
    const r = i.getBoundingClientRect();
    return { shown: getComputedStyle(i).visibility !== 'hidden', box: [r.x, r.y, r.width, r.height] };
  }));
  assert.deepEqual(pictures.map(p => p.shown), [false, true]);
  assert.deepEqual(pictures[1].box, [box.x, box.y, box.width, box.height]);
  // Three blocks from one press: the first, then the panel's own repeats.
  await rig.sim.err.waitForCount(/command 01M103 /, 3, mark, 'three Down blocks from one press');
  await page.mouse.up();
  await page.close();
});

test('two browsers: a viewer is refused, takes control, and control is free when the operator leaves', async () => {
  const a = await openPanel(browser, withToken());
  const b = await openPanel(browser, withToken());
  await waitForUpper(a, /./);
  await waitForUpper(b, /./);
  await takeControl(a);
  await b.waitForFunction(() => /operates the panel/.test(document.getElementById('who').textContent));

  // b's key goes to the server anyway, as a hostile page would send it: refused with a reason.
  await b.evaluate(() => window.panelState.socket.send(JSON.stringify({ t: 'pad', key: 'reset', down: true, mods: 0 })));
  await b.waitForFunction(() => /take control/.test(document.getElementById('notice').textContent));

  await takeControl(b);
  await a.waitForFunction(() => /took control/.test(document.getElementById('notice').textContent));
  assert.equal(await a.evaluate(() => window.panelState.operating), false);
  assert.equal(await a.isVisible('#take'), true);

  await b.close();
  await a.waitForFunction(() => /Nobody operates/.test(document.getElementById('who').textContent));
  await a.close();
});

test('without the token the page cannot watch; a wrong token and a malformed message close it', async () => {
  const none = await openPanel(browser, rig.url);
  await none.waitForFunction(() => /viewing needs the token/.test(document.getElementById('link').textContent));
  assert.equal(await none.isVisible('#tokenform'), true);
  // The token typed into the page lets it in.
  await none.fill('#token', rig.token);
  await none.click('#tokenform button[type="submit"]');
  await none.waitForFunction(() => /Connected as/.test(document.getElementById('link').textContent));
  await waitForUpper(none, /./);
  await none.close();

  const wrong = await openPanel(browser, `${rig.url}#token=${'x'.repeat(32)}`);
  await wrong.waitForFunction(() => /wrong token/.test(document.getElementById('link').textContent));
  await wrong.close();

  const watcher = await openPanel(browser, withToken());
  const bad = await openPanel(browser, withToken());
  await waitForUpper(bad, /./);
  await bad.evaluate(() => window.panelState.socket.send('{"t":"pad","key":'));
  await bad.waitForFunction(() => /malformed message/.test(document.getElementById('link').textContent));
  // Nothing else changed: the other page still operates.
  await takeControl(watcher);
  await watcher.click('button[data-key="start"]');
  await rig.sim.err.waitFor(/command 01M106 cc [0-9a-f]{2} ok/, 'the Start block on the line');
  await watcher.close();
  await bad.close();
});

test('a page of another site cannot open the panel\'s WebSocket', async () => {
  const panelHost = new URL(rig.url).host;
  const site = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end('<!DOCTYPE html><title>elsewhere</title>');
  });
  await new Promise(r => site.listen(0, '127.0.0.1', r));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${site.address().port}/`);
    const result = await page.evaluate(host => new Promise(resolve => {
      const ws = new WebSocket(`ws://${host}/ws`);
      ws.onopen = () => ws.send(JSON.stringify({ t: 'hello' }));
      ws.onmessage = e => resolve({ message: e.data });
      ws.onclose = e => resolve({ code: e.code, reason: e.reason });
    }), panelHost);
    assert.deepEqual(result, { code: 1008, reason: 'origin not allowed' });
    await page.close();
  } finally {
    site.close();
  }
});
