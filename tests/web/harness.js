// The parts a browser test runs against: tqv318-sim on a pseudo-terminal, the real remotepanel
// serving its web front end, and Debian's chromium driven by playwright-core.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

// Chromium puts its singleton socket under TMPDIR, and a socket's path holds at most 107
// characters: a sandbox deep in a build folder is reached through a short link instead.
if ((process.env.TMPDIR || '').length > 40) {
  const link = path.join('/tmp', `tqv318-web-${process.pid}`);
  fs.rmSync(link, { force: true });
  fs.symlinkSync(process.env.TMPDIR, link);
  process.env.TMPDIR = link;
  process.on('exit', () => fs.rmSync(link, { force: true }));
}

const env = name => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};

// Lines of a child's output, and a way to wait for one that matches.
class Output {
  constructor(stream) {
    this.text = '';
    this.total = 0; // characters ever received; a mark for since()
    this.waiters = [];
    stream.setEncoding('latin1');
    stream.on('data', chunk => {
      // The simulator logs every poll; only a bounded tail is kept.
      this.total += chunk.length;
      this.text = (this.text + chunk).slice(-4 * 1024 * 1024);
      this.waiters = this.waiters.filter(w => !w());
    });
  }
  // What came after the mark (this.total at some moment).
  since(mark) { return this.text.slice(Math.max(0, this.text.length - (this.total - mark))); }
  // Waits until re matches count times in what came after mark.
  waitForCount(re, count, mark, what, limitMs = 15000) {
    const g = new RegExp(re.source, 'g');
    return this.waitFor({ exec: () => ((this.since(mark).match(g) || []).length >= count ? [] : null) },
                        what, limitMs);
  }
  waitFor(re, what, limitMs = 15000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const m = re.exec(this.text);
        if (m) { clearTimeout(timer); resolve(m); return true; }
        return false;
      };
      const timer = setTimeout(() => reject(new Error(`no ${what} in time`)), limitMs);
      if (!check()) this.waiters.push(check);
    });
  }
}

function start(program, args, extraEnv = {}, cwd = undefined) {
  const child = spawn(program, args, { env: { ...process.env, ...extraEnv }, cwd,
                                       stdio: ['ignore', 'pipe', 'pipe'] });
  return { child, out: new Output(child.stdout), err: new Output(child.stderr) };
}

function stop(p) {
  return new Promise(resolve => {
    if (!p || p.child.exitCode !== null || p.child.signalCode) return resolve();
    p.child.once('exit', resolve);
    p.child.kill('SIGTERM');
  });
}

// tqv318-sim as COM1 and remotepanel on it with its window (off screen) and --web.
async function startPanel(panelArgs = []) {
  const sim = start(env('TQV318_SIM'), ['--port', '1', '--no-stdin']);
  await sim.out.waitFor(/tqv318-sim: COM1 -> /, 'simulator ready line');
  const panel = start(env('REMOTEPANEL'), ['--web', '0', ...panelArgs]);
  const m = await panel.out.waitFor(/web panel at (http:\/\/[^#\s]+)#token=([A-Za-z0-9_-]+)/,
                                    'web address');
  return { sim, panel, url: m[1], token: m[2],
           async stop() { await stop(panel); await stop(sim); } };
}

async function launchBrowser() {
  // playwright gives every launch a fresh profile folder of its own under TMPDIR, which the
  // test points into its sandbox; the sandbox stays on unless the test runs as root.
  const root = process.getuid && process.getuid() === 0;
  return chromium.launch({
    executablePath: env('CHROMIUM'),
    chromiumSandbox: !root,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

// A page of the panel, its display drawn.
async function openPanel(browser, url, options = {}) {
  const page = await browser.newPage(options);
  await page.goto(url);
  return page;
}

async function waitForUpper(page, re) {
  await page.waitForFunction(src => new RegExp(src).test(document.getElementById('panel').dataset.upper || ''),
                             re.source, { timeout: 15000 });
}

module.exports = { startPanel, launchBrowser, openPanel, waitForUpper, start, stop };
