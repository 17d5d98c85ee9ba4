// The instrument drawn as the desktop window draws it (face.js), from the files that
// remotepanel-lab-art wrote beside the page with the window's own renderer: the layout, the dot
// font with each dot cell's place, and the pictures.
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

  // A canvas of the LCD at the given density, shown at its size in CSS pixels.
  function lcdCanvas(dpr) {
    const canvas = PanelFace.lcdCanvas(got.lcd[dpr], dpr);
    canvas.dataset.dpr = dpr;
    return canvas;
  }

  // display: the checked display of lab.js (codes1/codes2 of at most 16 codes), or null.
  const linesOf = display => (display && !display.blank ? [display.codes1, display.codes2] : null);

  function drawLcd(canvas, display) {
    const lcd = got.lcd[canvas.dataset.dpr];
    if (lcd) PanelFace.drawLcd(canvas, lcd, linesOf(display));
  }

  // A key held this long is sent as a press and a release, which the session repeats as a held
  // mouse button; a shorter one is one click.
  const holdMs = 400;

  function keyHandlers(name, onKey) {
    let held = null;
    return {
      press() {
        const h = { pressed: false };
        h.timer = setTimeout(() => { h.pressed = true; onKey(name, 'press'); }, holdMs);
        held = h;
      },
      release(completed) {
        clearTimeout(held.timer);
        if (held.pressed) onKey(name, 'release');
        else if (completed) onKey(name, 'click');
        held = null;
      },
    };
  }

  // The whole panel in container; onKey(name, action) for the keys. Returns its display setter.
  function build(container, onKey) {
    const show = PanelFace.build(container, {
      layout: got.layout, lcd: got.lcd[density], dpr: density,
      art: name => `art/${name}-${density}.png`, keyHandlers: name => keyHandlers(name, onKey) });
    return display => show(linesOf(display), display && !display.blank ? display.bits : 0);
  }

  return { load, build, lcdCanvas, drawLcd };
})();
