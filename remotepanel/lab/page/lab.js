// The lab page: every instrument that reports to the MQTT broker as a live tile, and one of them
// as its full panel, operated under the session's lease (docs/mqtt.md). Anyone allowed to
// publish under tqv318/v1/ can put anything there, so every payload is checked and bounded, and
// broker text reaches the page only as textContent.
'use strict';

const Limits = { instruments: 256, payload: 8192, text: 512, name: 64, pending: 64 };
const Root = 'tqv318/v1';
const States = ['starting', 'open', 'no-answer', 'gone', 'not-serial', 'no-permission', 'in-use',
                'failed', 'flash-loader', 'ended'];
const StateLabels = {
  starting: 'Starting', open: 'Open', 'no-answer': 'No answer', gone: 'Gone',
  'not-serial': 'Not a serial device', 'no-permission': 'No permission', 'in-use': 'In use',
  failed: 'Failed', 'flash-loader': 'In its flash loader', ended: 'Ended', unknown: 'Unknown',
};
const Keys = ['up', 'down', 'left', 'right', 'enter', 'escape', 'start', 'reset', 'service'];

const $ = id => document.getElementById(id);
const params = new URLSearchParams(location.search);

const lab = {
  client: null, clientId: null, connected: false,
  instruments: new Map(), // "host/COMn" -> instrument
  overflow: new Set(),    // instruments beyond the limit, counted only
  pending: new Map(),     // response topic -> answer callback
  requestNo: 0, selected: null, setDisplay: null,
};
window.labState = lab; // for the tests

// --- What the broker says, checked -------------------------------------------------------

const text = (v, max) => (typeof v === 'string' ? v.slice(0, max) : '');
const isObject = v => v !== null && typeof v === 'object' && !Array.isArray(v);

function parseJson(s) {
  try { const v = JSON.parse(s); return isObject(v) ? v : null; } catch { return null; }
}

function checkCodes(v) {
  return Array.isArray(v) ? v.slice(0, 16).map(c => (Number.isInteger(c) ? c & 255 : 32)) : [];
}

const check = {
  status: s => (s === 'online' || s === 'offline' ? s : 'unknown'),
  state: s => {
    const o = parseJson(s);
    if (!o) return null;
    return { state: States.includes(o.state) ? o.state : 'unknown', device: text(o.device, Limits.text),
             text: text(o.text, Limits.text) };
  },
  display: s => {
    const o = parseJson(s);
    if (!o) return null;
    return { seq: Number.isSafeInteger(o.seq) ? o.seq : 0, blank: o.blank === true,
             line1: text(o.line1, 16), line2: text(o.line2, 16),
             codes1: checkCodes(o.codes1), codes2: checkCodes(o.codes2),
             bits: Number.isInteger(o.bits) ? o.bits & 255 : 0 };
  },
  operator: s => {
    const o = parseJson(s);
    if (!o) return null;
    const h = o.holder;
    if (!isObject(h)) return { holder: null };
    return { holder: { name: text(h.name, Limits.name), client: text(h.client, Limits.name) },
             expires: text(o.expires, 40) };
  },
};

const hostRe = /^[A-Za-z0-9._-]{1,64}$/, portRe = /^COM([1-9][0-9]{0,2})$/;

function instrumentFor(host, port) {
  const key = `${host}/${port}`;
  let inst = lab.instruments.get(key);
  if (inst) return inst;
  const n = Number(portRe.exec(port)[1]);
  if (n > 255) return null;
  if (lab.instruments.size >= Limits.instruments) {
    if (lab.overflow.size < 100000) lab.overflow.add(key);
    showOverflow();
    return null;
  }
  inst = { key, host, port, n, base: `${Root}/${host}/${port}`, status: 'unknown', state: null,
           display: null, operator: { holder: null }, lease: null, tile: null };
  makeTile(inst);
  lab.instruments.set(key, inst);
  if (!lab.selected && decodeURIComponent(location.hash.slice(1)) === key) select();
  return inst;
}

function onMessage(topic, payload) {
  if (payload.length > Limits.payload) return;
  const parts = topic.split('/');
  if (parts.length < 5 || parts[0] !== 'tqv318' || parts[1] !== 'v1') return;
  const s = new TextDecoder().decode(payload);
  if (parts[4] === 'reply') {
    const answer = lab.pending.get(topic);
    if (answer) { lab.pending.delete(topic); answer(parseJson(s) || { ok: false, reason: 'an answer that is not JSON' }); }
    return;
  }
  if (parts.length !== 5 || !check[parts[4]] || !hostRe.test(parts[2]) || !portRe.test(parts[3])) return;
  const inst = instrumentFor(parts[2], parts[3]);
  if (!inst) return;
  const leaf = parts[4];
  if (payload.length === 0) {
    // A retained topic cleared: nothing is known of it any more.
    inst[leaf] = leaf === 'status' ? 'unknown' : leaf === 'operator' ? { holder: null } : null;
  } else {
    const v = check[leaf](s);
    if (v === null) return; // not what a session publishes: the last good one stays
    inst[leaf] = v;
  }
  if (leaf === 'operator' && inst.lease && inst.operator.holder?.client !== lab.clientId) {
    inst.lease = null;
    if (lab.selected === inst) notice('Control was taken over or ended.');
  }
  if (leaf === 'status' && inst.status === 'offline') inst.lease = null;
  redraw(inst);
}

// Drawing follows at most 50 times a second, however fast a publisher sends.
const dirty = new Set();
let redrawTimer = null;
function redraw(inst) {
  dirty.add(inst);
  if (redrawTimer === null) redrawTimer = setTimeout(flush, 20);
}
function flush() {
  redrawTimer = null;
  for (const inst of dirty) {
    showTile(inst);
    if (lab.selected === inst) showDetail();
  }
  dirty.clear();
}

// --- Tiles ----------------------------------------------------------------------------------

function makeTile(inst) {
  const tile = $('tile').content.firstElementChild.cloneNode(true);
  const lcd = LabPanel.lcdCanvas(1);
  tile.querySelector('canvas.lcd').replaceWith(lcd);
  lcd.classList.add('lcd');
  tile.dataset.instrument = inst.key;
  tile.querySelector('.name').textContent = `${inst.host} ${inst.port}`;
  tile.addEventListener('click', () => { location.hash = `#${inst.key}`; });
  inst.tile = tile;
  // In order of host, then port number.
  const after = [...lab.instruments.values()]
    .find(o => o.host > inst.host || (o.host === inst.host && o.n > inst.n));
  $('tiles').insertBefore(tile, after ? after.tile : null);
  $('empty').hidden = true;
}

function stateLine(inst) {
  if (!inst.state) return '';
  const label = StateLabels[inst.state.state];
  const line = inst.state.state === 'open' || !inst.state.text ? label : `${label}: ${inst.state.text}`;
  // An offline session's state is the last it published.
  return inst.status === 'offline' ? `Last known: ${line}` : line;
}

function operatorLine(inst) {
  const h = inst.operator.holder;
  if (!h) return 'Nobody operates it';
  if (h.client === lab.clientId) return 'You operate it';
  return `Operated by ${h.name || h.client}`;
}

function showTile(inst) {
  const t = inst.tile;
  const badge = t.querySelector('.badge');
  badge.textContent = inst.status;
  t.dataset.status = inst.status;
  t.dataset.state = inst.state ? inst.state.state : '';
  t.dataset.upper = inst.display ? inst.display.line1 : '';
  t.dataset.lower = inst.display ? inst.display.line2 : '';
  t.querySelector('.state').textContent = stateLine(inst);
  t.querySelector('.operator').textContent = operatorLine(inst);
  const d = inst.status === 'offline' ? null : inst.display;
  LabPanel.drawLcd(t.querySelector('canvas.lcd'), d);
  const bits = d && !d.blank ? d.bits : 0;
  // Bit 0 shows the fault lamp, bit 1 lights it (as the window has them).
  const lit = { pass: bits & 8, nfail: bits & 4, pfail: bits & 16, fault: (bits & 3) === 3 };
  for (const lamp of t.querySelectorAll('.lamp')) lamp.classList.toggle('on', !!lit[lamp.dataset.lamp]);
}

function showOverflow() {
  const o = $('overflow');
  o.hidden = lab.overflow.size === 0;
  o.textContent = `${lab.overflow.size} more instruments are not shown (at most ${Limits.instruments}).`;
}

// --- The full panel -------------------------------------------------------------------------

function notice(s) { $('notice').textContent = s; }

function select() {
  const key = decodeURIComponent(location.hash.slice(1));
  const inst = lab.instruments.get(key) || null;
  lab.selected = inst;
  $('detail').hidden = !inst;
  document.querySelector('main').hidden = !!inst;
  notice('');
  if (inst) showDetail();
}

function showDetail() {
  const inst = lab.selected;
  $('title').textContent = `${inst.host} ${inst.port}`;
  const badge = $('dstatus');
  badge.textContent = inst.status;
  badge.dataset.status = inst.status;
  $('dstate').textContent = stateLine(inst);
  $('dstate').dataset.state = inst.state ? inst.state.state : '';
  $('who').textContent = operatorLine(inst).replace(/ it$/, ' the instrument');
  $('panel').dataset.upper = inst.display ? inst.display.line1 : '';
  $('panel').dataset.lower = inst.display ? inst.display.line2 : '';
  $('take').hidden = !!inst.lease;
  $('take').disabled = !lab.connected || inst.status !== 'online';
  $('release').hidden = !inst.lease;
  lab.setDisplay(inst.status === 'offline' ? null : inst.display);
  document.title = `${inst.host} ${inst.port}${inst.lease ? ' (operating)' : ''} - TQV318 lab`;
}

// --- Requests (MQTT 5 request/response) -----------------------------------------------------

function request(inst, leaf, body) {
  return new Promise(resolve => {
    if (!lab.connected) return resolve({ ok: false, reason: 'not connected to the broker' });
    if (lab.pending.size >= Limits.pending) return resolve({ ok: false, reason: 'too many requests unanswered' });
    const n = ++lab.requestNo;
    const responseTopic = `${inst.base}/reply/${lab.clientId}/${n}`;
    const timer = setTimeout(() => {
      lab.pending.delete(responseTopic);
      resolve({ ok: false, reason: 'no answer from the instrument\'s session in time' });
    }, 10000);
    lab.pending.set(responseTopic, answer => { clearTimeout(timer); resolve(answer); });
    const id = `${lab.clientId}-${n}`;
    lab.client.publish(`${inst.base}/${leaf}`, JSON.stringify(Object.assign({ id }, body)),
      { qos: 1, properties: { responseTopic } }, err => {
        if (!err) return;
        clearTimeout(timer);
        lab.pending.delete(responseTopic);
        resolve({ ok: false, reason: err.message });
      });
  });
}

const reason = a => text(a && a.reason, Limits.text) || 'refused';

async function take() {
  const inst = lab.selected;
  if (!inst) return;
  const name = $('name').value.trim().slice(0, Limits.name) || $('user').value || lab.clientId;
  const a = await request(inst, 'control', { op: 'take', client: lab.clientId, name });
  if (a.ok && typeof a.lease === 'string' && /^[0-9a-f]{32}$/.test(a.lease)) {
    inst.lease = a.lease;
    notice('');
  } else {
    notice(`Control refused: ${reason(a)}`);
  }
  if (lab.selected === inst) showDetail();
}

async function release(inst) {
  if (!inst.lease) return;
  const lease = inst.lease;
  inst.lease = null;
  const a = await request(inst, 'control', { op: 'release', lease });
  if (!a.ok && lab.selected === inst) notice(`Release refused: ${reason(a)}`);
  if (lab.selected === inst) showDetail();
}

async function key(name, action) {
  const inst = lab.selected;
  if (!inst || !Keys.includes(name)) return;
  if (!inst.lease) {
    if (action !== 'release') notice('Take control to operate the instrument.');
    return;
  }
  const a = await request(inst, 'key', { lease: inst.lease, key: name, action });
  if (!a.ok) notice(`Key refused: ${reason(a)}`);
}

// The window's keyboard: arrows, Enter, Escape, Home for Start, End for Reset, and
// Shift+Ctrl+Up for the service key.
const keyboardKeys = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
                       Enter: 'enter', Escape: 'escape', Home: 'start', End: 'reset' };
const heldKeys = new Map();
document.addEventListener('keydown', e => {
  if (!lab.selected || e.target instanceof HTMLInputElement) return;
  let name = keyboardKeys[e.key];
  if (name === 'up' && e.shiftKey && e.ctrlKey) name = 'service';
  if (!name) return;
  e.preventDefault();
  if (e.repeat || heldKeys.has(e.key)) return;
  const h = { name, pressed: false };
  h.timer = setTimeout(() => { h.pressed = true; key(name, 'press'); }, 400);
  heldKeys.set(e.key, h);
});
document.addEventListener('keyup', e => {
  const h = heldKeys.get(e.key);
  if (!h) return;
  heldKeys.delete(e.key);
  clearTimeout(h.timer);
  key(h.name, h.pressed ? 'release' : 'click');
});

// --- The broker -----------------------------------------------------------------------------

function brokerUrl() {
  const b = params.get('broker');
  if (b !== null) return /^wss?:\/\/[^\s/?#]+(\/[^\s]*)?$/.test(b) ? b : null;
  if (location.protocol !== 'http:' && location.protocol !== 'https:') return null;
  // Served by the broker's own WebSocket listener: the same origin.
  return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/mqtt`;
}

// A client id of its own for every load of the page: two tabs never share one (the broker would
// make them take over from each other), and a reloaded page's old lease ends with its Will.
function clientId() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return `lab-${[...bytes].map(b => b.toString(16).padStart(2, '0')).join('')}`;
}

function link(s, up) {
  $('link').textContent = s;
  $('link').classList.toggle('down', !up);
  // Without the broker the tiles show what was last heard, and say so.
  document.body.classList.toggle('stale', !up);
}

function connect(user, password) {
  const url = brokerUrl();
  if (!url) return link('Give the broker\'s address as ?broker=ws://host:port', false);
  if (lab.client) lab.client.end(true);
  lab.clientId = lab.clientId || clientId();
  // While this page holds a lease the session follows this topic: the Last Will ends the lease
  // when the page goes without a word. It expires, so closed tabs leave nothing for long.
  const presence = `${Root}/clients/${lab.clientId}`;
  const expiry = { messageExpiryInterval: 3600 };
  const client = mqtt.connect(url, {
    protocolVersion: 5, clientId: lab.clientId, clean: true, keepalive: 10,
    reconnectPeriod: 2000, connectTimeout: 10000,
    username: user || undefined, password: password || undefined,
    will: { topic: presence, payload: 'offline', qos: 1, retain: true, properties: expiry },
  });
  lab.client = client;
  link(`Connecting to ${url}…`, false);
  client.on('connect', () => {
    lab.connected = true;
    link(`Connected to ${url} as ${user || 'anonymous'}`, true);
    $('login').hidden = true;
    $('empty').textContent = 'No instrument has reported to this broker yet.';
    client.publish(presence, 'online', { qos: 1, retain: true, properties: expiry });
    client.subscribe([`${Root}/+/+/status`, `${Root}/+/+/state`, `${Root}/+/+/display`,
                      `${Root}/+/+/operator`, `${Root}/+/+/reply/${lab.clientId}/#`], { qos: 1 });
    if (lab.selected) showDetail();
  });
  client.on('message', (topic, payload) => onMessage(topic, payload));
  const down = why => {
    lab.connected = false;
    for (const inst of lab.instruments.values()) inst.lease = null;
    link(why, false);
    if (lab.selected) showDetail();
  };
  client.on('close', () => down('Disconnected from the broker; trying again…'));
  client.on('error', err => {
    // Refused for its credentials: trying again would be refused the same way.
    if (err.code === 134 || err.code === 135 || err.code === 4 || err.code === 5) {
      client.end(true);
      down(`The broker refused the login: ${err.message}`);
      $('login').hidden = false;
    }
  });
}

// --- Start ----------------------------------------------------------------------------------

$('user').value = (params.get('user') || '').slice(0, Limits.name);
$('name').value = localStorage.getItem('lab-name') || '';
// Nothing is shown before the pictures and the dot font are there.
const ready = LabPanel.load().then(() => { lab.setDisplay = LabPanel.build($('panel'), key); });
$('login').addEventListener('submit', e => {
  e.preventDefault();
  localStorage.setItem('lab-name', $('name').value.trim().slice(0, Limits.name));
  const user = $('user').value, password = $('password').value;
  $('password').value = '';
  ready.then(() => connect(user, password));
});
$('back').addEventListener('click', () => { location.hash = ''; });
$('take').addEventListener('click', take);
$('release').addEventListener('click', () => lab.selected && release(lab.selected));
window.addEventListener('hashchange', select);
// A page that closes ends its leases at once: its connection is dropped without a DISCONNECT,
// so the broker sends its Will.
window.addEventListener('pagehide', () => {
  if (lab.client) lab.client.end(true);
});

ready.then(() => {
  if (!params.has('user')) connect('', '');
  select();
}).catch(err => link(`The page's pictures are missing: ${err.message}`, false));
