// bench_web: the panel in a browser beside its desktop window, in one run against tqv318-sim at
// 115200 baud with characters at the line's real speed. Prints its figures; asserts none.
//   - a Reset key clicked in Chromium, and on the desktop window (xdotool on Xvfb), to its block
//     on the line (the simulator's CLOCK_MONOTONIC log);
//   - a display change on the instrument to the new text drawn in the browser;
//   - the panel's CPU time and memory with no viewer and with 20.
// Usage: node bench_web.js  (REMOTEPANEL, TQV318_SIM, CHROMIUM, NODE_PATH set by the bench_web target)
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const SAMPLES = Number(process.env.BENCH_SAMPLES || 100);
const now = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, ms
const sleep = ms => new Promise(r => setTimeout(r, ms));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-web-'));
const env = { ...process.env, HOME: `${work}/home`, XDG_CONFIG_HOME: `${work}/config`,
              BUSLINK_PORTS_DIR: `${work}/ports`, QT_MESSAGE_PATTERN: '%{time boot} %{category}: %{message}' };
for (const d of ['home', 'config', 'ports']) fs.mkdirSync(`${work}/${d}`);
// The panel at 115200,N,8,1 on COM1.
fs.writeFileSync(`${work}/config/TQV318 User Interface - KPS902.ini`, '[Settings]\nID=1\nPort=1\nBaudRate=7\nParity=0\n');

function run(cmd, args, extra = {}) {
  const child = spawn(cmd, args, { env: { ...env, ...extra }, stdio: ['ignore', 'pipe', 'pipe'] });
  const p = { child, out: '', err: '' };
  child.stdout.setEncoding('latin1').on('data', d => { p.out += d; });
  child.stderr.setEncoding('latin1').on('data', d => { p.err = (p.err + d).slice(-32 * 1024 * 1024); });
  return p;
}
async function until(f, what, ms = 20000) {
  const end = now() + ms;
  for (;;) { const v = f(); if (v) return v; if (now() > end) throw new Error(`no ${what}`); await sleep(2); }
}
// Log lines "<seconds> <category>: <message>" after time t (ms).
function logAfter(text, re, t) {
  for (const line of text.split('\n')) {
    const m = /^\s*(\d+\.\d+) (\S+): (.*)$/.exec(line);
    if (m && Number(m[1]) * 1000 >= t && re.test(m[3])) return Number(m[1]) * 1000;
  }
  return 0;
}
function cpuMs(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) * 1000 / 100; // utime + stime, 100 ticks a second
}
function rssKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'))[1]);
}
function percentile(a, p) {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.min(s.length - 1, Math.ceil(p / 100 * s.length) - 1)];
}
const fmt = a => `n=${a.length} median ${percentile(a, 50).toFixed(1)} ms, p99 ${percentile(a, 99).toFixed(1)} ms, max ${Math.max(...a).toFixed(1)} ms`;

function control(socketPath, line) {
  return new Promise((resolve, reject) => {
    const c = net.createConnection(socketPath, () => c.end(`${line}\n`));
    let got = '';
    c.on('data', d => { got += d; });
    c.on('end', () => resolve(got));
    c.on('error', reject);
  });
}

(async () => {
  const display = ':' + (90 + Math.floor(Math.random() * 100));
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1280x720x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  const xenv = { DISPLAY: display };
  const ctl = `${work}/sim.ctl`;
  const sim = run(env.TQV318_SIM, ['--port', '1', '--settings', '115200,N,8,1', '--wire-time', '--control-socket', ctl]);
  global.lastLog = () => sim.err.split('\n').slice(-6).join('\n');
  let panel, browser;
  try {
    await until(() => /COM1 -> /.test(sim.out), 'simulator');
    await sleep(300);
    panel = run(env.REMOTEPANEL, ['--web', '0'], { ...xenv, QT_QPA_PLATFORM: 'xcb' });
    const m = await until(() => /web panel at (\S+)#token=(\S+)/.exec(panel.out), 'web address');
    const url = `${m[1]}#token=${m[2]}`;
    const win = (await until(() => { try { return execFileSync('xdotool', ['search', '--name', 'TQV318'], { env: { ...env, ...xenv } }).toString().trim().split('\n')[0]; } catch { return ''; } }, 'panel window'));
    execFileSync('xdotool', ['windowmove', '--sync', win, '0', '0'], { env: { ...env, ...xenv } });
    await until(() => /Ready/.test(sim.err), 'home screen');

    const root = process.getuid() === 0;
    browser = await chromium.launch({ executablePath: env.CHROMIUM, chromiumSandbox: !root,
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('panel').dataset.upper);
    await page.click('#take');
    await page.waitForFunction(() => window.panelState.operating);

    // Keys: Reset, harmless on the home screen, at random moments of the poll cycle. Reset acts
    // on its release, so each is timed from the moment the button comes up: the pointer is over
    // it and pressed beforehand, on both sides alike.
    const web = [], desk = [];
    const reset = await page.locator('button[data-key="reset"]').boundingBox();
    const xdo = (...args) => execFileSync('xdotool', args, { env: { ...env, ...xenv } });
    for (let i = 0; i < SAMPLES; ++i) {
      for (const side of ['web', 'desktop']) {
        if (side === 'web') {
          await page.mouse.move(reset.x + reset.width / 2, reset.y + reset.height / 2);
          await page.mouse.down();
        } else {
          xdo('mousemove', '513', '248', 'mousedown', '1');
        }
        await sleep(40 + Math.random() * 25);
        const t0 = now();
        if (side === 'web') await page.mouse.up();
        else xdo('mouseup', '1');
        const t1 = await until(() => logAfter(sim.err, /^command 01M107 /, t0), 'Reset on the line');
        (side === 'web' ? web : desk).push(t1 - t0);
      }
    }
    console.log(`key to its block on the line, browser: ${fmt(web)}`);
    console.log(`key to its block on the line, desktop: ${fmt(desk)}`);
    console.log(`browser p99 minus desktop p99: ${(percentile(web, 99) - percentile(desk, 99)).toFixed(1)} ms`);

    // Display changes: the home screen's temperature, to the new text drawn in the page.
    const drawn = [];
    await page.exposeFunction('benchDrawn', text => drawn.push({ text, t: now() }));
    await page.evaluate(() => new MutationObserver(() => window.benchDrawn(document.getElementById('panel').dataset.lower))
      .observe(document.getElementById('panel'), { attributes: true, attributeFilter: ['data-lower'] }));
    const changes = [];
    for (let i = 0; i < SAMPLES; ++i) {
      const celsius = (10 + i / 10).toFixed(1);
      await sleep(30 + Math.random() * 25);
      const t0 = now();
      await control(ctl, `ambient ${celsius}`);
      const seen = await until(() => drawn.find(d => d.t >= t0 && d.text.startsWith(`${celsius}`)), `display ${celsius}`);
      const changed = logAfter(sim.err, new RegExp(`display.*${celsius.replace('.', '\\.')}`, 'i'), t0 - 1) || t0;
      changes.push(seen.t - changed);
    }
    console.log(`display change to its text drawn in the browser: ${fmt(changes)}`);

    // CPU and memory: none and 20 viewers, the display changing twice a second meanwhile.
    const pid = panel.child.pid;
    const measure = async seconds => {
      const c0 = cpuMs(pid), t0 = now();
      for (let i = 0; i < seconds * 2; ++i) { await control(ctl, `ambient ${(30 + (i % 2)).toFixed(1)}`); await sleep(500); }
      return (cpuMs(pid) - c0) / (now() - t0) * 100;
    };
    await page.close();
    await sleep(500);
    const rss0 = rssKiB(pid);
    const none = await measure(10);
    const viewers = [];
    for (let i = 0; i < 20; ++i) {
      const v = await browser.newPage();
      await v.goto(url);
      await v.waitForFunction(() => document.getElementById('panel').dataset.upper);
      viewers.push(v);
    }
    await sleep(1000);
    const rss20 = rssKiB(pid);
    const twenty = await measure(10);
    console.log(`panel CPU, no viewer: ${none.toFixed(2)} % of a core; 20 viewers: ${twenty.toFixed(2)} % (difference ${(twenty - none).toFixed(2)} %)`);
    console.log(`panel memory: ${rss0} KiB with no viewer, ${rss20} KiB with 20: ${((rss20 - rss0) / 20).toFixed(0)} KiB a viewer`);
  } finally {
    if (browser) await browser.close();
    if (panel) panel.child.kill('SIGTERM');
    sim.child.kill('SIGTERM');
    xvfb.kill('SIGTERM');
    await sleep(300);
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch(e => { console.error(`bench_web: ${e.message}`); process.exitCode = 1; });
process.on('exit', () => { if (process.exitCode && global.lastLog) console.error(global.lastLog()); });
