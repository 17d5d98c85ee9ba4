// The remote panel in a browser: the same pictures, dot font and key table as the desktop
// window, all served by the panel program and drawn by face.js. The page sends presses and
// releases; the program repeats held keys and decides whose keys reach the instrument.
'use strict';

const panel = document.getElementById('panel');
const bar = {
  link: document.getElementById('link'),
  who: document.getElementById('who'),
  take: document.getElementById('take'),
  giveup: document.getElementById('giveup'),
  tokenForm: document.getElementById('tokenform'),
  token: document.getElementById('token'),
  notice: document.getElementById('notice'),
  instrument: document.getElementById('instrument'),
};
const dpr = Math.min(4, Math.max(1, Math.round((window.devicePixelRatio || 1) * 4) / 4));

// The token comes in the address's fragment (never sent to a server) and is kept for the tab.
(function takeTokenFromAddress() {
  const m = /(?:^#|&)token=([A-Za-z0-9_-]+)/.exec(location.hash);
  if (m) {
    sessionStorage.setItem('token', m[1]);
    history.replaceState(null, '', location.pathname + location.search);
  }
})();

const state = { lcd: null, show: null, socket: null, operating: false, mayOperate: false,
                display: { upper: [], lower: [], lamps: 0 }, retry: 0 };
window.panelState = state; // for the tests

function modifiers(e) {
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
}

// The page sends a key's press and its release; the program repeats a held one.
function padKey(name) {
  return {
    press: e => sendKey('pad', { key: name, down: true, mods: modifiers(e) }),
    release: () => sendKey('pad', { key: name, down: false, mods: 0 }),
  };
}

function showDisplay() {
  state.show([state.display.upper, state.display.lower], state.display.lamps);
}

async function build() {
  const [layout, lcd] = await Promise.all([
    fetch('layout.json').then(r => r.json()), fetch(`lcd.json?dpr=${dpr}`).then(r => r.json())]);
  state.lcd = lcd;
  state.show = PanelFace.build(panel, { layout, lcd, dpr, art: name => `art/${name}.png?dpr=${dpr}`,
                                        keyHandlers: padKey });
  showDisplay();
  connect();
}

// The instrument's key codes for the keyboard, as the desktop window maps them.
const keyCodes = { Enter: 13, Escape: 27, End: 35, Home: 36, ArrowLeft: 37, ArrowUp: 38,
                   ArrowRight: 39, ArrowDown: 40 };

function keyboard(e, down) {
  if (e.target === bar.token) return;
  const code = keyCodes[e.key];
  if (code === undefined) return;
  e.preventDefault();
  sendKey('kbd', { code, down, mods: modifiers(e) });
}
document.addEventListener('keydown', e => keyboard(e, true));
document.addEventListener('keyup', e => keyboard(e, false));

function send(message) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN)
    state.socket.send(JSON.stringify(message));
}

function sendKey(t, fields) {
  if (!state.operating) {
    // The server would refuse it as well; say so at once.
    if (fields.down) notice(state.mayOperate ? 'Take control to operate the panel.'
                                             : 'Operating needs the token.');
    return;
  }
  send(Object.assign({ t }, fields));
}

function notice(text) { bar.notice.textContent = text; }

function updateBar(control) {
  state.operating = control.you;
  bar.who.textContent = control.you ? 'You operate the panel.'
    : control.operator ? `${control.operator} operates the panel.` : 'Nobody operates the panel.';
  bar.who.dataset.operator = control.operator;
  bar.take.hidden = control.you || !state.mayOperate;
  bar.giveup.hidden = !control.you;
  bar.tokenForm.hidden = state.mayOperate;
  document.title = `TQV318 User Interface${control.you ? ' (operating)' : ''}`;
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/ws`);
  state.socket = socket;
  socket.addEventListener('open', () => {
    state.retry = 0;
    const token = sessionStorage.getItem('token');
    send(token ? { t: 'hello', token } : { t: 'hello' });
  });
  socket.addEventListener('message', e => {
    const m = JSON.parse(e.data);
    switch (m.t) {
    case 'welcome':
      state.mayOperate = m.mayOperate;
      bar.link.textContent = `Connected as ${m.you}`;
      bar.link.classList.remove('down');
      break;
    case 'display':
      state.display = m;
      showDisplay();
      panel.dataset.upper = String.fromCharCode(...m.upper);
      panel.dataset.lower = String.fromCharCode(...m.lower);
      // A blank LCD says nothing of why: the panel's own sentence does.
      bar.instrument.hidden = !m.link;
      bar.instrument.textContent = m.link;
      break;
    case 'control': updateBar(m); break;
    case 'refused': notice(m.reason); break;
    case 'notice': notice(m.text); break;
    }
  });
  socket.addEventListener('close', e => {
    if (socket !== state.socket) return; // one replaced by a connection with a new token
    state.operating = false;
    bar.take.hidden = bar.giveup.hidden = true;
    bar.link.classList.add('down');
    bar.link.textContent = e.reason ? `Disconnected: ${e.reason}` : 'Disconnected';
    if (e.code === 1008 || e.code === 1007 || e.code === 1003) {
      // Refused: trying again would be refused the same way, except with another token.
      if (/token/.test(e.reason)) { sessionStorage.removeItem('token'); bar.tokenForm.hidden = false; }
      return;
    }
    state.retry = Math.min(10, state.retry + 1);
    setTimeout(connect, 500 * state.retry);
  });
}

bar.take.addEventListener('click', () => send({ t: 'take' }));
bar.giveup.addEventListener('click', () => send({ t: 'release' }));
bar.tokenForm.addEventListener('submit', e => {
  e.preventDefault();
  const token = bar.token.value.trim();
  if (!token) return;
  sessionStorage.setItem('token', token);
  bar.token.value = '';
  const old = state.socket;
  connect();
  if (old) old.close();
});

build();
