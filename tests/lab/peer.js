// A session played by the test, as docs/mqtt.md describes one: its retained topics, the lease
// and keys. For what real sessions cannot be made to do on cue (a hostile publisher).
'use strict';

const crypto = require('node:crypto');
const mqtt = require('mqtt');

const pad = s => s.padEnd(16).slice(0, 16);
const codes = s => [...pad(s)].map(c => c.charCodeAt(0) & 255);

class Peer {
  constructor(url, host, port, user, password) {
    this.base = `tqv318/v1/${host}/COM${port}`;
    this.keys = [];
    this.seq = 0;
    this.lines = [`  TQV318  COM${port}`, 'Ready'];
    this.lease = null;
    this.client = mqtt.connect(url, {
      protocolVersion: 5, clientId: `tqv318-${host}-COM${port}`, username: user, password,
      reconnectPeriod: 0, keepalive: 10,
      will: { topic: `${this.base}/status`, payload: 'offline', qos: 1, retain: true },
    });
  }

  async up() {
    await new Promise((resolve, reject) => {
      this.client.once('connect', resolve);
      this.client.once('error', reject);
    });
    this.client.on('message', (topic, payload, packet) => this.request(topic, payload, packet));
    await this.client.subscribeAsync([`${this.base}/control`, `${this.base}/key`], { qos: 1 });
    await this.publish('status', 'online');
    await this.publish('state', { state: 'open', device: '/dev/pts/9', text: '', time: new Date().toISOString() });
    await this.operator();
    await this.show();
  }

  publish(leaf, v) {
    return this.client.publishAsync(`${this.base}/${leaf}`, typeof v === 'string' ? v : JSON.stringify(v),
                                    { qos: 1, retain: true });
  }

  operator() {
    return this.publish('operator', this.holder ? { holder: this.holder, since: new Date().toISOString() }
                                                : { holder: null });
  }

  show(line1 = this.lines[0], line2 = this.lines[1]) {
    this.lines = [line1, line2];
    return this.publish('display', { seq: ++this.seq, time: new Date().toISOString(), blank: false,
                                     line1: pad(line1), line2: pad(line2), codes1: codes(line1),
                                     codes2: codes(line2), bits: 8,
                                     lamps: { pass: true, nfail: false, pfail: false, fault: false, faultShown: false } });
  }

  async request(topic, payload, packet) {
    const to = packet.properties && packet.properties.responseTopic;
    const answer = a => to && this.client.publishAsync(to, JSON.stringify(a), { qos: 1 });
    let r;
    try { r = JSON.parse(payload.toString()); } catch { return answer({ ok: false, reason: 'not JSON' }); }
    if (topic.endsWith('/control') && r.op === 'take') {
      this.lease = crypto.randomBytes(16).toString('hex');
      this.holder = { name: r.name, client: r.client };
      await this.operator();
      return answer({ ok: true, lease: this.lease, expires: new Date(Date.now() + 120000).toISOString() });
    }
    if (topic.endsWith('/control') && r.op === 'release' && r.lease === this.lease) {
      this.lease = this.holder = null;
      await this.operator();
      return answer({ ok: true });
    }
    if (topic.endsWith('/key') && r.lease && r.lease === this.lease) {
      this.keys.push(`${r.key} ${r.action || 'click'}`);
      await this.show(this.lines[0], `key ${r.key}`);
      return answer({ ok: true });
    }
    return answer({ ok: false, reason: 'this needs the lease: take control first' });
  }

  // As a killed session: the connection breaks, the broker publishes the Last Will.
  kill() { this.client.stream.destroy(); this.client.end(true); }
  end() { return this.client.endAsync(); }
}

module.exports = { Peer };
