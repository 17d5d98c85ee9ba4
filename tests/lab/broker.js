// A real Mosquitto for a test: MQTT and WebSocket listeners on free loopback ports, the lab's
// password file and ACL, the lab page served from the WebSocket listener. Stopped by its pid.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { start, stop } = require('../web/harness');

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// Adds user with password to the password file as the README does it: mosquitto_passwd asks
// for the password twice on its input.
function addUser(file, user, password, create) {
  const r = spawnSync('mosquitto_passwd', [...(create ? ['-c'] : []), file, user],
                      { input: `${password}\n${password}\n`, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`mosquitto_passwd ${user}: ${r.stderr}`);
}

// conf: the configuration's text with the README's ports (1883, 9001) and page folder; the test
// puts its own free loopback ports and the built page in their place.
async function startBroker(dir, conf, page) {
  const mqttPort = await freePort(), wsPort = await freePort();
  const text = conf
    .replace(/^listener 1883\b.*$/m, `listener ${mqttPort} 127.0.0.1`)
    .replace(/^listener 9001\b.*$/m, `listener ${wsPort} 127.0.0.1`)
    .replace(/^http_dir .*$/m, `http_dir ${page}`)
    // Run as root, Mosquitto would become the user mosquitto, who may not read the sandbox.
    + `user ${os.userInfo().username}\n`;
  const file = path.join(dir, 'mosquitto.conf');
  fs.writeFileSync(file, text);
  const rig = { mqttPort, wsPort, mqttUrl: `mqtt://127.0.0.1:${mqttPort}`,
                pageUrl: `http://127.0.0.1:${wsPort}/`, stop: () => stop(rig.broker) };
  // Started again on the same ports, as a restarted broker of the lab is.
  rig.start = async () => {
    rig.broker = start('mosquitto', ['-c', file], {}, dir);
    await rig.broker.err.waitFor(/mosquitto version [0-9.]+ running/, 'the broker running');
  };
  await rig.start();
  return rig;
}

module.exports = { freePort, addUser, startBroker };
