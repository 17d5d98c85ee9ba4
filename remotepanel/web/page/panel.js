// The remote panel in a browser: the same pictures, dot font and key table as the desktop
// window, all served by the panel program. The page sends presses and releases; the program
// repeats held keys and decides whose keys reach the instrument.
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

const state = { lcd: null, lcdCanvas: null, lamps: {}, socket: null, operating: false,
                mayOperate: false, display: { upper: [], lower: [], lamps: 0 }, retry: 0 };
window.panelState = state; // for the tests

function art(name) { return `art/${name}.png?dpr=${dpr}`; }

function place(el, [x, y, w, h]) {
  Object.assign(el.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
}

function picture(piece) {
  const img = new Image();
  img.src = art(piece.name);
  img.alt = '';
  img.draggable = false;
  place(img, piece.place);
  return img;
}

// Keys by name on the page: which the mouse presses, and their pictures.
const keyNames = ['up', 'down', 'left', 'right', 'enter', 'escape', 'reset', 'start'];

function makeKey(name, piece, pieces) {
  const button = document.createElement('button');
  button.type = 'button';
  button.dataset.key = name;
  button.setAttribute('aria-label', name);
  place(button, piece.place);
  const normal = picture(piece);
  const pressed = picture(pieces.find(p => p.name === `key-${name}-1`));
  for (const img of [normal, pressed]) Object.assign(img.style, { width: '100%', height: '100%' });
  pressed.classList.add('hidden');
  button.append(normal, pressed);
  const show = down => { normal.classList.toggle('hidden', down); pressed.classList.toggle('hidden', !down); };
  if (!keyNames.includes(name)) {
    button.disabled = true;
    button.title = 'At the bench only';
    return button;
  }
  let held = false;
  const release = () => {
    if (!held) return;
    held = false;
    show(false);
    sendKey('pad', { key: name, down: false, mods: 0 });
  };
  button.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    e.preventDefault();
    button.setPointerCapture(e.pointerId);
    held = true;
    show(true);
    sendKey('pad', { key: name, down: true, mods: modifiers(e) });
  });
  button.addEventListener('pointerup', release);
  button.addEventListener('pointercancel', release);
  button.addEventListener('lostpointercapture', release);
  return button;
}

function modifiers(e) {
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
}

function drawLcd() {
  const lcd = state.lcd, canvas = state.lcdCanvas;
  if (!lcd || !canvas) return;
  const g = canvas.getContext('2d');
  g.fillStyle = lcd.background;
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = lcd.lit;
  const [px, py] = lcd.pitch, [dw, dh] = lcd.dot;
  [state.display.upper, state.display.lower].forEach((codes, line) => {
    codes.slice(0, lcd.charsPerLine).forEach((code, cell) => {
      const glyph = lcd.glyphs[code & 255];
      const [x0, y0] = lcd.cells[line][cell];
      for (let r = 0; r < lcd.rows; ++r)
        for (let c = 0; c < lcd.columns; ++c)
          if ((glyph[r] >> (lcd.columns - 1 - c)) & 1) g.fillRect(x0 + c * px, y0 + r * py, dw, dh);
    });
  });
}

function showLamps() {
  const b = state.display.lamps;
  const visible = {
    'fault-symbol': b & 1, 'lamp-fault-0': b & 1, 'lamp-fault-1': (b & 3) === 3,
    'lamp-nfail-1': b & 4, 'lamp-pass-1': b & 8, 'lamp-pfail-1': b & 16,
  };
  for (const [name, on] of Object.entries(visible))
    if (state.lamps[name]) state.lamps[name].classList.toggle('hidden', !on);
}

async function build() {
  const [layout, lcd] = await Promise.all([
    fetch('layout.json').then(r => r.json()), fetch(`lcd.json?dpr=${dpr}`).then(r => r.json())]);
  state.lcd = lcd;
  Object.assign(panel.style, { width: `${layout.size[0]}px`, height: `${layout.size[1]}px`,
                               background: layout.colour });
  const pieces = layout.pieces;
  for (const piece of pieces) {
    const key = /^key-(.+)-0$/.exec(piece.name);
    if (key) { panel.append(makeKey(key[1], piece, pieces)); continue; }
    if (/^key-/.test(piece.name)) continue;
    const img = picture(piece);
    img.dataset.piece = piece.name;
    if (/^(lamp-.*-1|lamp-fault-0|fault-symbol)$/.test(piece.name)) {
      img.classList.add('hidden');
      state.lamps[piece.name] = img;
    }
    panel.append(img);
    if (piece.name === 'bezel') {
      const canvas = document.createElement('canvas');
      canvas.id = 'lcd';
      canvas.width = Math.ceil(lcd.width * dpr);
      canvas.height = Math.ceil(lcd.height * dpr);
      place(canvas, lcd.place);
      panel.append(canvas);
      state.lcdCanvas = canvas;
    }
  }
  drawLcd();
  showLamps();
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
      drawLcd();
      showLamps();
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
