// The README's lab walk-through as a user follows it: its mosquitto.conf and acl, the commands
// of its two shells run as they are written (the test's free loopback ports in place of 1883 and
// 9001, the built page in place of the installed one), then the page in Chromium sees and
// operates both instruments.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser } = require('../web/harness');
const { openLab } = require('./page');
const { freePort } = require('./broker');
const { readmeBlocks } = require('./readme');
const { host } = require('./sessions');

const dir = fs.mkdtempSync(path.join(process.env.TMPDIR, 'lab-'));
const password = () => crypto.randomBytes(12).toString('hex');
const users = { operator: password(), viewer: password(), session: password() };
let browser, ports;
const shells = [];

// What a user types at a command's prompt, given to that command alone (a program that reads
// its input buffered would take the next command's too): each line that asks gets its input
// from a file of its own.
let typed = 0;
function typing(block, answers) {
  return block.split('\n').map(line => {
    const a = answers.find(([re]) => re.test(line));
    if (!a) return line;
    answers.splice(answers.indexOf(a), 1);
    const file = path.join(dir, `typed-${++typed}`);
    fs.writeFileSync(file, a[1], { mode: 0o600 });
    return `${line} <'${file}'`;
  }).join('\n');
}

// A shell of the walk-through: bash running the block's commands in the lab's folder, in a
// process group of its own so that what it started in the background ends with it.
function shell(name, commands, input) {
  const env = { ...process.env };
  delete env.XDG_CONFIG_HOME; // the README names ~/.config; HOME is the test's own
  delete env.BUSLINK_PORTS_DIR;
  const child = spawn('bash', ['-e', '-c', commands], { cwd: dir, env, detached: true,
                                                         stdio: ['pipe', 'pipe', 'pipe'] });
  const s = { name, child, text: '' };
  for (const stream of [child.stdout, child.stderr])
    stream.on('data', d => { s.text = (s.text + d).slice(-1024 * 1024); });
  child.stdin.end(input);
  shells.push(s);
  return s;
}

function waitForText(s, re, what) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const look = () => {
      if (re.test(s.text)) return resolve();
      if (s.child.exitCode !== null) return reject(new Error(`${s.name} ended before ${what}:\n${s.text}`));
      if (Date.now() - started > 20000) return reject(new Error(`no ${what} in time:\n${s.text}`));
      setTimeout(look, 50);
    };
    look();
  });
}

before(async () => {
  const blocks = readmeBlocks(process.env.README);
  ports = { mqtt: await freePort(), ws: await freePort() };
  const conf = blocks['mosquitto.conf']
    .replace(/^listener 1883$/m, `listener ${ports.mqtt} 127.0.0.1`)
    .replace(/^listener 9001$/m, `listener ${ports.ws} 127.0.0.1`)
    .replace(/^http_dir \/usr\/share\/remotepanel\/lab$/m, `http_dir ${process.env.LAB_PAGE}`);
  assert.notEqual(conf, blocks['mosquitto.conf']);
  // As root Mosquitto would become the user mosquitto, who may not read the test's folder.
  fs.writeFileSync(path.join(dir, 'mosquitto.conf'), `${conf}user ${os.userInfo().username}\n`);
  fs.writeFileSync(path.join(dir, 'acl'), blocks.acl);

  // mosquitto_passwd asks each password twice.
  const twice = p => `${p}\n${p}\n`;
  const broker = shell('the broker shell', typing(blocks.broker, [
    [/^mosquitto_passwd -c passwd operator$/, twice(users.operator)],
    [/^mosquitto_passwd passwd viewer$/, twice(users.viewer)],
    [/^mosquitto_passwd passwd "\$\(hostname\)"$/, twice(users.session)]]), '');
  await waitForText(broker, /mosquitto version [0-9.]+ running/, 'broker running');
  const service = shell('the service shell', typing(blocks.service.replace(/:1883\b/g, `:${ports.mqtt}`), [
    [/read -rsp/, `${users.session}\n`]]), '');
  assert.equal(typed, 4, 'every prompt of the walk-through answered');
  for (const n of [1, 2])
    await waitForText(service, new RegExp(`tqv318/v1/${host}/COM${n} on mqtt://`), `the session of COM${n}`);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const s of shells.reverse()) {
    if (s.child.exitCode !== null) continue;
    await new Promise(resolve => { s.child.once('exit', resolve); process.kill(-s.child.pid, 'SIGTERM'); });
  }
});

const login = user => openLab(browser, `http://127.0.0.1:${ports.ws}/`, user, users[user]);

test('the page shows both instruments of the walk-through and operates one', async () => {
  const op = await login('operator');
  const viewer = await login('viewer');
  for (const page of [op, viewer])
    for (const n of [1, 2])
      await page.waitForFunction(k => {
        const t = document.querySelector(`.tile[data-instrument="${k}"]`);
        return t && t.dataset.status === 'online' && /TQV318/.test(t.dataset.upper);
      }, `${host}/COM${n}`, { timeout: 15000 });
  assert.equal(await op.locator('.tile').count(), 2);
  await op.click(`.tile[data-instrument="${host}/COM2"]`);
  await op.click('#take');
  await op.waitForFunction(() => /You operate/.test(document.getElementById('who').textContent), null, { timeout: 15000 });
  await op.click('button[data-key="enter"]');
  await op.waitForFunction(() => /Setup/.test(document.getElementById('panel').dataset.upper), null, { timeout: 15000 });
  await viewer.waitForFunction(k => /Operated by operator/.test(document.querySelector(`.tile[data-instrument="${k}"] .operator`).textContent),
                               `${host}/COM2`, { timeout: 15000 });
  // The viewer may watch, not operate: the broker drops its request, so no lease comes back.
  await viewer.click(`.tile[data-instrument="${host}/COM1"]`);
  await viewer.click('#take');
  await viewer.waitForFunction(() => /Control refused/.test(document.getElementById('notice').textContent),
                               null, { timeout: 20000 });
  await op.close();
  await viewer.close();
});
