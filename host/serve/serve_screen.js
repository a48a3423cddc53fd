"use strict";
// The live page's Screen view of a panel.cfg's windows, served beside the
// editor (/screen.js) and using its model and helpers (editor, entry,
// windowEntries, gaugeRect, fillGauge, forgetPictures, samePos,
// placementId, snapshot, cancelDrag, followPointer, keepDragStep,
// showPending, showWindowList, showWindowsState, windowRoom, say).
//
// The server lays the screen out as `gaugehost screen` does (GET
// /api/screen?size=WxH, the JSON of serve/screen_json.h): every window
// shown at start, its rectangle in screen pixels and its drawing order.
// The page puts each window's background and its live gauges at that
// rectangle, every one scaled by one factor that fits the screen into the
// room, over the sky `screen --backdrop sky` draws, so see-through black
// shows the sky or the windows beneath. By night each window (never the
// sky) goes through an SVG colour matrix that multiplies every channel by
// the panel's Night colour / 255, as `screen --night` multiplies its
// pixels, and is drawn with its file_1024_night= bitmap, which the server
// sends. A click on a gauge goes to that gauge, mapped through its
// rectangle on the screen to its face's pixels. In Edit mode, a window
// dragged sets its window_pos= (fractions of the screen): an edit of the
// model like a gauge's move, undone, listed and saved with the others.

const screenSizes = ["1024x768", "1280x1024", "1920x1080"];
const screenView = {
  size: "browser",     // the browser's own size, or one of screenSizes
  night: false,
  layout: null,        // GET /api/screen's answer, with `key` the size, time of day and revision it is for
  asked: 0,            // the requests made: an answer to an older one is dropped
  fit: 1,              // page pixels per screen pixel
  el: null,            // the .screen element
  windows: new Map(),  // window number -> { el, shown: its entry of the layout }
};

const screenSize = () => screenView.size === "browser" ? `${window.innerWidth}x${window.innerHeight}` : screenView.size;
const screenKey = () => `${screenSize()}|${screenView.night ? 1 : 0}|${panel.revision}`;

function showScreen() {
  if (editor.drag) cancelDrag();
  stopAdding();
  editor.screen = true;
  editor.selection.clear();
  editor.primary = null;
  buildScreen();
}

// The colour matrix the night look goes through, made once.
function nightFilter(colour) {
  const ns = "http://www.w3.org/2000/svg";
  let matrix = document.getElementById("night-matrix");
  if (!matrix) {
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("aria-hidden", "true");
    svg.classList.add("filters");
    const filter = document.createElementNS(ns, "filter");
    filter.id = "night-light";
    // The multiply is of the pictures' own sRGB values, as the verb's.
    filter.setAttribute("color-interpolation-filters", "sRGB");
    matrix = document.createElementNS(ns, "feColorMatrix");
    matrix.id = "night-matrix";
    matrix.setAttribute("type", "matrix");
    filter.append(matrix);
    svg.append(filter);
    document.body.append(svg);
  }
  const [r, g, b] = colour.map((c) => c / 255);
  matrix.setAttribute("values", `${r} 0 0 0 0  0 ${g} 0 0 0  0 0 ${b} 0 0  0 0 0 1 0`);
}

function buildScreen() {
  for (const id of [...editor.els.keys()]) dropElement(id);
  editor.windowEl = null;
  const host = $("#panel");
  host.classList.add("windows");
  if (screenView.el) forgetPictures(screenView.el);
  const sizes = element("select", { id: "screen-size" });
  sizes.setAttribute("aria-label", "screen size");
  sizes.append(element("option", { value: "browser", textContent: `this browser's (${screenSize()})` }));
  for (const s of screenSizes) sizes.append(element("option", { value: s, textContent: s.replace("x", " × ") }));
  sizes.value = screenView.size;
  sizes.addEventListener("change", () => { screenView.size = sizes.value; refreshScreen(); });
  const light = (night, text) => {
    const b = element("button", { type: "button", textContent: text, id: night ? "screen-night" : "screen-day" });
    b.setAttribute("aria-pressed", String(screenView.night === night));
    b.addEventListener("click", () => { screenView.night = night; refreshScreen(); });
    return b;
  };
  screenView.el = element("div", { className: "screen" });
  screenView.el.append(element("img", { className: "backdrop", alt: "", draggable: false }));
  screenView.windows.clear();
  host.replaceChildren(
    element("div", { className: "window-head" }, element("h2", { textContent: "Screen" }),
      element("span", { className: "about", id: "screen-about" })),
    element("div", { className: "row screen-controls" }, sizes, light(false, "Day"), light(true, "Night")),
    element("div", { className: "screen-frame" }, screenView.el),
    element("ul", { className: "problems", id: "screen-notes" }));
  screenView.layout = null;
  refreshScreen();
}

// The layout for the size and the time of day chosen, asked of the server
// unless it is the one shown.
async function refreshScreen() {
  if (!editor.screen || !screenView.el) return;
  const key = screenKey(), size = screenSize();
  for (const [id, night] of [["#screen-day", false], ["#screen-night", true]])
    if ($(id)) $(id).setAttribute("aria-pressed", String(screenView.night === night));
  const browserOption = $("#screen-size option[value=browser]");
  if (browserOption) browserOption.textContent = `this browser's (${screenSize().replace("x", " × ")})`;
  if (screenView.layout && screenView.layout.key === key) return layoutScreen();
  const asked = ++screenView.asked;
  let layout;
  try {
    layout = await api(`/api/screen?size=${size}&night=${screenView.night ? 1 : 0}`);
  } catch (e) {
    if (asked === screenView.asked) $("#screen-about").textContent = `cannot lay the screen out: ${e.message}`;
    return;
  }
  if (asked !== screenView.asked || !editor.screen) return;
  layout.key = key;
  screenView.layout = layout;
  placeScreen();
}

// Each window drawn, in drawing order, its gauges inside it.
function placeScreen() {
  const layout = screenView.layout, screen = screenView.el;
  forgetPictures(screen);
  for (const { el } of screenView.windows.values()) el.remove();
  screenView.windows.clear();
  screen.querySelector(".backdrop").src = layout.backdrop;
  screen.classList.toggle("night", screenView.night);
  if (screenView.night) nightFilter(layout.night);
  for (const shown of layout.windows) {
    if (!shown.order || !shown.rect || shown.index === undefined) continue;
    const w = panel.windows[shown.index];
    const el = element("div", { className: "swindow", tabIndex: 0, title: `${w.title || w.section} [${w.section}]` });
    el.dataset.window = w.number;
    el.dataset.section = w.section;
    el.append(element("img", { className: "background", src: shown.background, alt: "", draggable: false }));
    for (const e of windowEntries(w.number)) {
      const g = element("div", { className: "pgauge" });
      g.dataset.id = e.id;
      g.dataset.key = e.number == null ? `new${e.id}` : keyOf(e.number);
      fillGauge(g, e);
      el.append(g);
    }
    el.addEventListener("pointerdown", (ev) => screenPointerDown(ev, w.number), true);
    screen.append(el);
    screenView.windows.set(w.number, { el, shown });
  }
  const notes = $("#screen-notes");
  notes.replaceChildren();
  for (const shown of layout.windows)
    if (shown.left_out.length)
      notes.append(element("li", { textContent: `[${shown.section}]${shown.ident ? ` ident ${shown.ident}` : ""} ` +
        `not on the screen: ${shown.left_out.join("; ")}` }));
  for (const p of layout.problems) notes.append(element("li", { textContent: p }));
  layoutScreen();
  if (window.panelState) showWindowsState(window.panelState);
}

// Where window `number` is on the screen, in screen pixels: the server's
// rectangle while its window_pos= is as the file has it, else the same
// size at the place it was dragged to.
function screenRect(number) {
  const { shown } = screenView.windows.get(number);
  const e = entry(placementId(number)), b = editor.base.get(placementId(number));
  const r = shown.rect;
  if (!e || !e.pos || samePos(e, b)) return [r.left, r.top, r.width, r.height];
  const s = screenView.layout.screen;
  return [e.pos[0] * s.width, e.pos[1] * s.height, r.width, r.height];
}

// Fitted, the whole screen is in view with the page at its top, never
// above its own pixels; at 1:1 it scrolls inside its frame.
function layoutScreen() {
  if (!screenView.layout || screenView.layout.key !== screenKey()) return refreshScreen();
  const s = screenView.layout.screen, el = screenView.el;
  const px = (v) => parseFloat(v) || 0;
  const below = px(getComputedStyle($("main")).paddingBottom) + px(getComputedStyle($("#panel")).paddingBottom) +
    $("#screen-notes").getBoundingClientRect().height;
  const top = el.parentElement.getBoundingClientRect().top + window.scrollY;
  const roomHeight = Math.max(60, window.innerHeight - top - below);
  screenView.fit = editor.zoomed ? 1 : Math.min(1, Math.max(100, windowRoom()) / s.width, roomHeight / s.height);
  const k = screenView.fit;
  Object.assign(el.style, { width: `${s.width * k}px`, height: `${s.height * k}px` });
  Object.assign(el.dataset, { size: `${s.width}x${s.height}`, scale: k, night: screenView.night ? "yes" : "no",
                              revision: panel.revision });
  const shown = [...screenView.windows.values()].length;
  const left = screenView.layout.windows.filter((w) => w.left_out.length).length;
  $("#screen-about").textContent = `${s.width} × ${s.height} px · ${shown} window${shown === 1 ? "" : "s"} shown` +
    (left ? `, ${left} not` : "") + ` · drawn at ${k.toFixed(2)}` + (screenView.night ? " · night" : "");
  $("#zoom").textContent = editor.zoomed ? "Fit" : "1:1";
  renderScreen();
  document.body.dataset.fitted = `${window.innerWidth}x${window.innerHeight}`;
}

// The windows and their gauges where the model has them, and the lists.
function renderScreen() {
  if (screenView.layout) {
    const k = screenView.fit;
    for (const [number, { el }] of screenView.windows) {
      const [left, top, width, height] = screenRect(number);
      Object.assign(el.style, { left: `${left * k}px`, top: `${top * k}px`, width: `${width * k}px`, height: `${height * k}px` });
      const e = entry(placementId(number));
      el.classList.toggle("edited", !samePos(e, editor.base.get(e.id)));
      el.dataset.pos = JSON.stringify(e.pos);
      const w = windowByNumber(number);
      for (const g of el.querySelectorAll(".pgauge")) {
        const [gl, gt, gw, gh] = gaugeRect(w, entry(g.dataset.id));
        Object.assign(g.style, { left: `${100 * gl / w.width}%`, top: `${100 * gt / w.height}%`,
                                 width: `${100 * Math.max(1, gw) / w.width}%`, height: `${100 * Math.max(1, gh) / w.height}%` });
      }
    }
  }
  showReadout();
  showGaugeList([]);
  showPending();
  showWindowList();
}

// A window's place on the screen after a drag: past the screen's edge it
// keeps a little of itself on it, to be grabbed again.
function dragWindowTo(number, from, dx, dy) {
  const s = screenView.layout.screen, grab = grabPixels / screenView.fit;
  const [, , width, height] = from;
  const left = Math.min(Math.max(from[0] + dx, Math.min(grab, width) - width), s.width - Math.min(grab, width));
  const top = Math.min(Math.max(from[1] + dy, Math.min(grab, height) - height), s.height - Math.min(grab, height));
  entry(placementId(number)).pos = [left / s.width, top / s.height];
}

// In Edit mode a press anywhere on a window drags the window, its gauges
// with it; outside Edit mode a click on a gauge is the pilot's.
function screenPointerDown(ev, number) {
  if (!editor.editing || ev.button !== 0) return;
  ev.preventDefault();  // no image drag; so focus by hand, for the keys (Ctrl+Z, Escape)
  ev.stopPropagation();
  const el = screenView.windows.get(number).el;
  el.focus({ preventScroll: true });
  const from = screenRect(number);
  editor.drag = { kind: "window", start: snapshot(), el, pointerId: ev.pointerId, x0: ev.clientX, y0: ev.clientY,
                  moved: false };
  followPointer(el, ev.pointerId, (e) => {
    const d = editor.drag;
    if (!d || d.el !== el) return;
    const px = e.clientX - d.x0, py = e.clientY - d.y0;
    if (!d.moved && Math.abs(px) < 2 && Math.abs(py) < 2) return;
    d.moved = true;
    dragWindowTo(number, from, px / screenView.fit, py / screenView.fit);
    renderScreen();
  }, () => {
    const d = editor.drag;
    if (!d || d.el !== el) return;
    editor.drag = null;
    if (keepDragStep(d))
      say(`[${windowByNumber(number).section}] placed at window_pos=${posText(entry(placementId(number)).pos)}; Save writes it`);
    renderScreen();
  });
}
