// The instrument drawn as the desktop window draws it, from the files that remotepanel-lab-art
// wrote beside the page with the window's own renderer: the layout, the dot font with each dot
// cell's place, and the pictures.
'use strict';

const LabPanel = (() => {
  const density = (window.devicePixelRatio || 1) > 1 ? 2 : 1;
  const got = { layout: null, lcd: {} };

  async function json(file) {
    const r = await fetch(file);
    if (!r.ok) throw new Error(`${file}: ${r.status}`);
    return r.json();
  }

  async function load() {
    [got.layout, got.lcd[1], got.lcd[density]] = await Promise.all([
      json('layout.json'), json('lcd-1.json'), json(`lcd-${density}.json`)]);
  }

  function place(el, [x, y, w, h]) {
    Object.assign(el.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
  }

  function picture(name, where) {
    const img = new Image();
    img.src = `art/${name}-${density}.png`;
    img.alt = '';
    img.draggable = false;
    if (where) place(img, where);
    return img;
  }

  // A canvas of the LCD at the given density, shown at its size in CSS pixels.
  function lcdCanvas(dpr) {
    const lcd = got.lcd[dpr];
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(lcd.width * dpr);
    canvas.height = Math.ceil(lcd.height * dpr);
    canvas.dataset.dpr = dpr;
    return canvas;
  }

  // display: the checked display of lab.js (codes1/codes2 of at most 16 codes), or null.
  function drawLcd(canvas, display) {
    const lcd = got.lcd[canvas.dataset.dpr];
    if (!lcd) return;
    const g = canvas.getContext('2d');
    g.fillStyle = lcd.background;
    g.fillRect(0, 0, canvas.width, canvas.height);
    if (!display || display.blank) return;
    g.fillStyle = lcd.lit;
    const [px, py] = lcd.pitch, [dw, dh] = lcd.dot;
    [display.codes1, display.codes2].forEach((codes, line) => {
      codes.slice(0, lcd.charsPerLine).forEach((code, cell) => {
        const glyph = lcd.glyphs[code & 255];
        const [x0, y0] = lcd.cells[line][cell];
        for (let r = 0; r < lcd.rows; ++r)
          for (let c = 0; c < lcd.columns; ++c)
            if ((glyph[r] >> (lcd.columns - 1 - c)) & 1) g.fillRect(x0 + c * px, y0 + r * py, dw, dh);
      });
    });
  }

  // Which lamp pictures the instrument's lamp bits light, as the window shows them.
  function lampsOf(bits) {
    return { 'fault-symbol': bits & 1, 'lamp-fault-0': bits & 1, 'lamp-fault-1': (bits & 3) === 3,
             'lamp-nfail-1': bits & 4, 'lamp-pass-1': bits & 8, 'lamp-pfail-1': bits & 16 };
  }

  // Keys of the instrument that the page offers; setup and exit belong to the desktop window.
  const keyNames = ['up', 'down', 'left', 'right', 'enter', 'escape', 'reset', 'start'];
  // A key held this long is sent as a press and a release, which the session repeats as a held
  // mouse button; a shorter one is one click.
  const holdMs = 400;

  function makeKey(name, piece, onKey) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.key = name;
    button.setAttribute('aria-label', name);
    place(button, piece.place);
    const normal = picture(piece.name), pressed = picture(`key-${name}-1`);
    pressed.classList.add('hidden');
    button.append(normal, pressed);
    const show = down => { normal.classList.toggle('hidden', down); pressed.classList.toggle('hidden', !down); };
    if (!keyNames.includes(name)) {
      button.disabled = true;
      button.title = 'At the bench only';
      return button;
    }
    let held = null;
    const end = action => {
      if (!held) return;
      clearTimeout(held.timer);
      show(false);
      if (held.pressed) onKey(name, 'release');
      else if (action) onKey(name, action);
      held = null;
    };
    button.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      e.preventDefault();
      button.setPointerCapture(e.pointerId);
      show(true);
      const h = { pressed: false };
      h.timer = setTimeout(() => { h.pressed = true; onKey(name, 'press'); }, holdMs);
      held = h;
    });
    button.addEventListener('pointerup', () => end('click'));
    button.addEventListener('pointercancel', () => end(null));
    button.addEventListener('lostpointercapture', () => end(null));
    return button;
  }

  // The whole panel in container; onKey(name, action) for the keys. Returns its display setter.
  function build(container, onKey) {
    const layout = got.layout;
    Object.assign(container.style, { width: `${layout.size[0]}px`, height: `${layout.size[1]}px`,
                                     background: layout.colour });
    const lamps = {};
    let canvas = null;
    for (const piece of layout.pieces) {
      const key = /^key-(.+)-0$/.exec(piece.name);
      if (key) { container.append(makeKey(key[1], piece, onKey)); continue; }
      if (/^key-/.test(piece.name)) continue;
      const img = picture(piece.name, piece.place);
      img.dataset.piece = piece.name;
      if (/^(lamp-.*-1|lamp-fault-0|fault-symbol)$/.test(piece.name)) {
        img.classList.add('hidden');
        lamps[piece.name] = img;
      }
      container.append(img);
      if (piece.name === 'bezel') {
        canvas = lcdCanvas(density);
        canvas.id = 'lcd';
        place(canvas, got.lcd[density].place);
        container.append(canvas);
      }
    }
    return display => {
      drawLcd(canvas, display);
      const on = lampsOf(display && !display.blank ? display.bits : 0);
      for (const [name, img] of Object.entries(lamps)) img.classList.toggle('hidden', !on[name]);
    };
  }

  return { load, build, lcdCanvas, drawLcd, keyNames };
})();
