// Real parts for the lab: tqv318-sim on pseudo-terminals, each with a control socket, and
// remotepanel --headless --mqtt sessions logged in as this PC's session user.
'use strict';

const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { start, stop } = require('../web/harness');

// The <host> of docs/mqtt.md.
const host = os.hostname().replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 64);

async function startSim(dir, port) {
  const control = path.join(dir, `sim${port}.ctl`);
  const sim = start('tqv318-sim', ['--port', String(port), '--control-socket', control]);
  await sim.out.waitFor(new RegExp(`tqv318-sim: COM${port} -> `), `simulator COM${port} ready`);
  // One control command, answered by a line that starts with "ok".
  sim.control = command => new Promise((resolve, reject) => {
    const c = net.createConnection(control);
    let said = '';
    c.on('data', d => { said += d; if (/\n/.test(said)) { c.end(); resolve(said); } });
    c.on('error', reject);
    c.write(`${command}\n`);
  });
  return sim;
}

// The settings file's [MQTT] section names the session user and its password file.
function sessionLogin(dir, password) {
  const file = path.join(dir, 'session.password');
  fs.writeFileSync(file, `${password}\n`, { mode: 0o600 });
  const config = process.env.XDG_CONFIG_HOME;
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'TQV318 User Interface - KPS902.ini'),
                   `[MQTT]\nUser=${host}\nPasswordFile=${file}\n`);
}

function startSession(url, ports) {
  return start('remotepanel', ['--headless', ...ports.flatMap(p => ['--port', String(p)]), '--mqtt', url]);
}

module.exports = { host, startSim, sessionLogin, startSession, stop };
