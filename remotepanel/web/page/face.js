// The instrument's front panel in a page, drawn as the desktop window draws it: each picture where
// the window's layout puts it, the LCD dot by dot from the window's font, and the lamps that the
// instrument's lamp bits light. The panel's own page and the lab page both draw with it; each says
// where its pictures are and what a key does; the styles the panel depends on are its own.
'use strict';

const PanelFace = (() => {
  const styles = {
    panel: { position: 'relative', userSelect: 'none', webkitUserSelect: 'none', touchAction: 'none' },
    piece: { position: 'absolute', display: 'block' },
    key: { position: 'absolute', display: 'block', padding: '0', border: '0', background: 'none',
           cursor: 'pointer', outline: 'none' },
    // A key's two pictures lie on each other: a hidden one still takes its place in the flow.
    keyPicture: { position: 'absolute', left: '0', top: '0', display: 'block', pointerEvents: 'none',
                  width: '100%', height: '100%' },
  };

  function place(el, [x, y, w, h]) {
    Object.assign(el.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
  }

  const setShown = (el, shown) => { el.style.visibility = shown ? '' : 'hidden'; };

  function picture(src, style) {
    const img = new Image();
    img.src = src;
    img.alt = '';
    img.draggable = false;
    Object.assign(img.style, style);
    return img;
  }

  // A canvas for lcd (the dot font as served for density dpr), shown at its size in CSS pixels.
  function lcdCanvas(lcd, dpr) {
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(lcd.width * dpr);
    canvas.height = Math.ceil(lcd.height * dpr);
    return canvas;
  }

  // lines: the character codes of the two lines, or null for a blank LCD.
  function drawLcd(canvas, lcd, lines) {
    const g = canvas.getContext('2d');
    g.fillStyle = lcd.background;
    g.fillRect(0, 0, canvas.width, canvas.height);
    if (!lines) return;
    g.fillStyle = lcd.lit;
    const [px, py] = lcd.pitch, [dw, dh] = lcd.dot;
    lines.forEach((codes, line) => {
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

  // Keys of the instrument that a page offers; setup and exit belong to the desktop window.
  const keyNames = ['up', 'down', 'left', 'right', 'enter', 'escape', 'reset', 'start'];

  // A key shows its pressed picture while the left button holds it: press(e) when it goes down,
  // release(completed) once when it ends, completed unless the press was cancelled.
  function makeKey(name, piece, art, handlersOf) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.key = name;
    button.setAttribute('aria-label', name);
    Object.assign(button.style, styles.key);
    place(button, piece.place);
    const normal = picture(art(piece.name), styles.keyPicture);
    const pressed = picture(art(`key-${name}-1`), styles.keyPicture);
    setShown(pressed, false);
    button.append(normal, pressed);
    const show = down => { setShown(normal, !down); setShown(pressed, down); };
    if (!keyNames.includes(name)) {
      button.disabled = true;
      button.style.cursor = 'default';
      button.title = 'At the bench only';
      return button;
    }
    const handlers = handlersOf(name);
    let held = false;
    const end = completed => {
      if (!held) return;
      held = false;
      show(false);
      handlers.release(completed);
    };
    button.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      e.preventDefault();
      button.setPointerCapture(e.pointerId);
      held = true;
      show(true);
      handlers.press(e);
    });
    button.addEventListener('pointerup', () => end(true));
    button.addEventListener('pointercancel', () => end(false));
    button.addEventListener('lostpointercapture', () => end(false));
    return button;
  }

  // The whole panel in container, from the window's layout and lcd at density dpr; art(name) is
  // the address of a picture, keyHandlers(name) the press and release of a key (see makeKey).
  // Returns show(lines, bits), which draws the LCD (as drawLcd) and lights the lamps.
  function build(container, { layout, lcd, dpr, art, keyHandlers }) {
    Object.assign(container.style, styles.panel, { width: `${layout.size[0]}px`,
                                                   height: `${layout.size[1]}px`,
                                                   background: layout.colour });
    const lamps = {};
    let canvas = null;
    for (const piece of layout.pieces) {
      const key = /^key-(.+)-0$/.exec(piece.name);
      if (key) { container.append(makeKey(key[1], piece, art, keyHandlers)); continue; }
      if (/^key-/.test(piece.name)) continue;
      const img = picture(art(piece.name), styles.piece);
      place(img, piece.place);
      img.dataset.piece = piece.name;
      if (/^(lamp-.*-1|lamp-fault-0|fault-symbol)$/.test(piece.name)) {
        setShown(img, false);
        lamps[piece.name] = img;
      }
      container.append(img);
      if (piece.name === 'bezel') {
        canvas = lcdCanvas(lcd, dpr);
        canvas.id = 'lcd';
        Object.assign(canvas.style, styles.piece);
        place(canvas, lcd.place);
        container.append(canvas);
      }
    }
    return (lines, bits) => {
      if (canvas) drawLcd(canvas, lcd, lines);
      const on = lampsOf(bits);
      for (const [name, img] of Object.entries(lamps)) setShown(img, on[name]);
    };
  }

  return { build, lcdCanvas, drawLcd };
})();
