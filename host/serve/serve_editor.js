"use strict";
// The live page's editor of a panel.cfg's windows, served beside the page's
// own script (/editor.js) and using its helpers ($, element, api,
// appendClickAreas, helpText, facePoint, buildControl).
//
// The server lays every window out (design units onto the background's
// pixels); the page shows one window at a time, drawn at one factor, `fit`,
// that puts the whole window in view (or at 1:1). The page holds the layout
// as edited, `model`, beside the layout as the file has it, `base`: the
// edits not yet saved are the difference between the two, one per gauge,
// so an undo past the last Save is simply a difference again, and the next
// Save writes it. Every change to the model is one step of the undo list.
// Save sends every edit at once; the server writes them in one save (one
// temporary file, one rename, one .bak) and names each line it wrote.
// Each window's place on the screen (window_pos=, which the Screen view of
// /screen.js sets by dragging a window) is an entry of the model too,
// "pos:NN", so that it is undone, listed and saved as the gauges are.

const editor = {
  zoomed: false,        // 1:1 instead of fitted
  editing: false,
  shown: 0,             // index of the window shown
  base: new Map(),      // id -> the gauge as the file has it
  model: [],            // the gauges as edited, in the file's order, added ones after
  past: [], future: [], // undo and redo: whole models
  selection: new Set(), // ids, of the window shown
  primary: null,        // the id last picked: the readout's, the one "same size" copies
  drag: null,           // the drag or rubber band in progress
  adding: null,         // the catalogue's gauge waiting for a click where it goes
  nextNew: 1,
  catalogue: null,      // GET /api/gauges
  conflict: null,       // the last refused save: { sent, answer }
  fit: 1,
  screen: false,        // the Screen view (/screen.js) shown instead of one window
  els: new Map(),       // id -> element, for the window shown
  pictures: new Map(),  // "module:gauge" -> { imgs, revision, wanted, loading, path, src }
};

// Snapping: edges within this many screen pixels meet.
const snapPixels = 6;
// A gauge past the window's edge keeps this much of itself inside, to be grabbed.
const grabPixels = 14;

const idOf = (windowNumber, gaugeNumber) => `${windowNumber}:${gaugeNumber}`;
const keyOf = (n) => `gauge${String(n).padStart(2, "0")}`;
const shownWindow = () => panel.windows[editor.shown];
const windowByNumber = (n) => panel.windows.find((w) => w.number === n);

// ---- The model -------------------------------------------------------------

// A gauge as the file has it, from the server's description.
function entryOf(w, pg) {
  const face = pg.module >= 0 ? panel.modules[pg.module].gauges[pg.gauge] : null;
  return {
    id: idOf(w.number, pg.number), window: w.number, number: pg.number, name: pg.label,
    x: pg.x, y: pg.y,
    width: pg.width_written ? pg.width : null, height: pg.height_written ? pg.height : null,
    face: face ? [face.width, face.height] : null, drawn: [pg.width, pg.height],
    module: pg.module, gauge: pg.gauge, problem: pg.problem || "",
    rect: pg.rect, line: pg.line,
  };
}

// A window's place on the screen: window_pos= as fractions, or null
// where the file has none (placed by position=).
const placementId = (windowNumber) => `pos:${windowNumber}`;
const isPlacement = (e) => e.placement === true;

function readBase() {
  editor.base.clear();
  const model = [];
  for (const w of panel.windows) {
    for (const pg of w.gauges) {
      const e = entryOf(w, pg);
      editor.base.set(e.id, e);
      model.push({ ...e });
    }
    const p = { id: placementId(w.number), window: w.number, placement: true, pos: w.window_pos };
    editor.base.set(p.id, p);
    model.push({ ...p });
  }
  editor.model = model;
}

const snapshot = () => editor.model.map((e) => ({ ...e }));
const entry = (id) => editor.model.find((e) => e.id === id);
const windowEntries = (n = shownWindow().number) => editor.model.filter((e) => e.window === n && !isPlacement(e));
const samePos = (a, b) => (a.pos === null && b.pos === null) || (a.pos !== null && b.pos !== null &&
  a.pos[0] === b.pos[0] && a.pos[1] === b.pos[1]);

// The design size a gauge draws at: W and H as written, a left-out one
// from the face's aspect, both left out the face's own size (one design
// unit a face pixel), as the server lays them out.
function drawnSize(e) {
  if (e.width != null && e.height != null) return [e.width, e.height];
  const [fw, fh] = e.face || e.drawn;
  if (e.width != null) return [e.width, Math.max(1, Math.round(e.width * fh / fw))];
  if (e.height != null) return [Math.max(1, Math.round(e.height * fw / fh)), e.height];
  return e.face ? e.face : e.drawn;
}

const samePlace = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

// The edits not saved: adds first (so that an add never takes the number
// of a gauge removed in the same save), then moves and windows placed,
// then removes.
function pendingEdits() {
  const adds = [], moves = [], removes = [];
  const kept = new Set();
  for (const e of editor.model) {
    const b = editor.base.get(e.id);
    if (isPlacement(e)) {
      kept.add(e.id);
      if (e.pos && !samePos(e, b)) moves.push({ kind: "window_pos", window: e.window, x: e.pos[0], y: e.pos[1], id: e.id });
      continue;
    }
    const sized = (b ? e.width !== b.width || e.height !== b.height : e.width != null || e.height != null);
    const place = { x: e.x, y: e.y };
    if (sized) [place.width, place.height] = drawnSize(e);
    if (!b) adds.push({ kind: "add", window: e.window, name: e.name, ...place, id: e.id });
    else {
      kept.add(e.id);
      if (!samePlace(e, b)) moves.push({ kind: "move", window: e.window, gauge: e.number, ...place, id: e.id });
    }
  }
  for (const [id, b] of editor.base)
    if (!kept.has(id)) removes.push({ kind: "remove", window: b.window, gauge: b.number, id });
  return [...adds, ...moves, ...removes];
}

const placeText = (e) => {
  const [w, h] = drawnSize(e);
  return `${e.x}, ${e.y}, ${e.width == null ? `(${w})` : w}, ${e.height == null ? `(${h})` : h}`;
};

const posText = (pos) => pos ? pos.map((v) => v.toFixed(3)).join(", ") : "none";

function describeEdit(edit) {
  const w = windowByNumber(edit.window), where = `[${w ? w.section : `Window${edit.window}`}]`;
  if (edit.kind === "window_pos")
    return `window_pos of ${where}: ${posText(editor.base.get(edit.id).pos)} → ${posText(entry(edit.id).pos)}`;
  if (edit.kind === "add") return `add ${edit.name} to ${where} at ${placeText(entry(edit.id))}`;
  const b = editor.base.get(edit.id);
  const name = `${keyOf(edit.gauge)} of ${where} ${b.name}`;
  if (edit.kind === "remove") return `remove ${name}`;
  return `${name}: ${placeText(b)} → ${placeText(entry(edit.id))}`;
}

// Every change to the layout goes through here: one step to undo.
function change(what) {
  const before = snapshot();
  what();
  if (JSON.stringify(before) === JSON.stringify(editor.model)) return;
  editor.past.push(before);
  editor.future = [];
  render();
}

function undo() {
  if (editor.drag) cancelDrag();
  if (!editor.past.length) return;
  editor.future.push(snapshot());
  editor.model = editor.past.pop();
  keepSelection();
  render();
}

function redo() {
  if (!editor.future.length) return;
  editor.past.push(snapshot());
  editor.model = editor.future.pop();
  keepSelection();
  render();
}

function keepSelection() {
  for (const id of [...editor.selection]) if (!entry(id)) editor.selection.delete(id);
  if (editor.primary && !editor.selection.has(editor.primary)) editor.primary = [...editor.selection].pop() || null;
}

// ---- Drawing the window ------------------------------------------------------

function pictureOf(e) {
  const key = `${e.module}:${e.gauge}`;
  if (!editor.pictures.has(key))
    editor.pictures.set(key, { imgs: new Set(), revision: -1, wanted: -1, loading: false, src: "",
                               path: `/api/module/${e.module}/gauge/${e.gauge}.png` });
  return editor.pictures.get(key);
}

// "not found", "XML gauges": why a gauge is not drawn, in a word or two.
function reasonWord(problem) {
  if (!problem) return "not drawn yet";
  if (/^XML gauges/i.test(problem)) return "XML gauges";
  const head = problem.split(":")[0].replace(/^module /, "");
  return head.length <= 24 ? head : "not drawn";
}

// A gauge's face inside `el`: its live picture, click areas and tooltip,
// a click sent as the pilot's (not while editing); or, where it cannot be
// drawn, a placeholder that says why. The window view and the Screen view
// show a gauge alike.
function fillGauge(el, e) {
  const g = e.module >= 0 ? panel.modules[e.module].gauges[e.gauge] : null;
  if (!g) {
    el.classList.add("missing");
    const [module, gauge] = e.name.includes("!") ? [e.name.slice(0, e.name.indexOf("!") + 1), e.name.slice(e.name.indexOf("!") + 1)] : [e.name, ""];
    el.append(element("span", { className: "label" }, element("span", { textContent: module }),
                      element("span", { textContent: gauge })),
              element("span", { className: "reason", textContent: reasonWord(e.problem) }));
    el.title = `${e.name}: ${e.problem || "shown once saved"}`;
  } else {
    const img = element("img", { alt: g.name, draggable: false });
    const picture = pictureOf(e);
    picture.imgs.add(img);
    if (picture.src) img.src = picture.src;
    el.append(img);
    appendClickAreas(el, g);
    el.append(element("div", { className: "tooltip", textContent: helpText(g.help_id) }));
    el.title = `${e.name}: ${helpText(g.help_id)}`;
    el.addEventListener("click", (ev) => {
      if (editor.editing) return;
      const [x, y] = facePoint(g, el, ev);
      clickPlaced(e.module, e.gauge, g, x, y);
    });
  }
}

function buildGaugeElement(e) {
  const el = element("div", { className: "pgauge", tabIndex: 0 });
  el.dataset.id = e.id;
  fillGauge(el, e);
  el.append(element("div", { className: "handle" }));
  el.addEventListener("pointerdown", (ev) => gaugePointerDown(ev, e.id));
  return el;
}

// The live pictures shown under `root` no longer follow the updates.
function forgetPictures(root) {
  for (const img of root.querySelectorAll("img"))
    for (const p of editor.pictures.values()) p.imgs.delete(img);
}

function dropElement(id) {
  const el = editor.els.get(id);
  if (!el) return;
  forgetPictures(el);
  el.remove();
  editor.els.delete(id);
}

// Pixels of the window as drawn, from design units.
const toPixels = (w, x, y) => [x * w.x_scale * editor.fit, y * w.y_scale * editor.fit];

// A gauge's rectangle in pixels of its window's own picture (at 1:1): the
// server's while the gauge is as the file has it, so the rounding is its
// own, else from its design units as edited.
function gaugeRect(w, e) {
  const b = editor.base.get(e.id);
  if (b && samePlace(b, e) && b.rect) return b.rect;
  const [dw, dh] = drawnSize(e);
  return [e.x * w.x_scale, e.y * w.y_scale, dw * w.x_scale, dh * w.y_scale];
}

function positionGauge(w, e, el) {
  const b = editor.base.get(e.id);
  const k = editor.fit;
  let [left, top, width, height] = gaugeRect(w, e).map((v) => v * k);
  width = Math.max(1, width);
  height = Math.max(1, height);
  // Past the window's edge it stays where it can be grabbed.
  const W = w.width * k, H = w.height * k;
  const grabX = Math.min(grabPixels, width), grabY = Math.min(grabPixels, height);
  const cl = Math.min(Math.max(left, grabX - width), W - grabX), ct = Math.min(Math.max(top, grabY - height), H - grabY);
  el.classList.toggle("outside", cl !== left || ct !== top);
  Object.assign(el.style, { left: `${cl}px`, top: `${ct}px`, width: `${width}px`, height: `${height}px` });
  el.classList.toggle("selected", editor.selection.has(e.id));
  el.classList.toggle("primary", editor.primary === e.id);
  el.classList.toggle("edited", !b || !samePlace(b, e));
  const [dw, dh] = drawnSize(e);
  el.dataset.key = e.number == null ? `new${e.id}` : keyOf(e.number);
  el.dataset.place = JSON.stringify([e.x, e.y, dw, dh]);
}

function buildWindow() {
  if (editor.screen) return buildScreen();
  const w = shownWindow();
  const host = $("#panel");
  host.classList.add("windows");
  for (const id of [...editor.els.keys()]) dropElement(id);
  const el = element("div", { className: "window" });
  el.dataset.window = w.number;
  el.append(element("img", { className: "background", src: w.background, alt: "", draggable: false }));
  el.addEventListener("pointerdown", windowPointerDown, true);
  el.addEventListener("pointerdown", bandPointerDown);
  const title = w.title || w.section;
  const problems = element("ul", { className: "problems", id: "window-problems" });
  for (const p of w.problems) {
    const li = element("li", { textContent: p.text });
    li.dataset.line = p.line;
    if (p.gauge >= 0) {
      li.classList.add("names-gauge");
      li.dataset.gauge = p.gauge;
      li.title = `select ${keyOf(p.gauge)}`;
      li.addEventListener("click", () => pick(idOf(w.number, p.gauge), false));
    }
    problems.append(li);
  }
  host.replaceChildren(
    element("div", { className: "window-head" }, element("h2", { textContent: title }),
      element("span", { className: "about", textContent: `[${w.section}]${w.ident ? ` ident ${w.ident}` : ""} · ${w.width} × ${w.height} px` })),
    element("div", { className: "window-frame" }, el, element("div", { className: "guides" })),
    problems);
  editor.windowEl = el;
  layoutWindow();
  if (window.panelState) showWindowsState(window.panelState);
}

// The room beside (or above) the controls, as the one-module grid measures it.
function windowRoom() {
  const main = $("main"), aside = $("aside"), ms = getComputedStyle(main), gs = getComputedStyle($("#panel"));
  const px = (v) => parseFloat(v) || 0;
  const beside = ms.flexDirection === "row";
  return main.clientWidth - px(ms.paddingLeft) - px(ms.paddingRight) - px(gs.paddingLeft) - px(gs.paddingRight) -
    (beside ? px(getComputedStyle(aside).minWidth) + px(ms.columnGap) : 0);
}

// Fitted, the whole window is in view with the page at its top: as wide as
// the room beside the controls and as tall as the screen below the
// window's head, never above its own pixels.
function layoutWindow() {
  if (editor.screen) return layoutScreen();
  const w = shownWindow(), el = editor.windowEl;
  if (!el) return;
  const px = (v) => parseFloat(v) || 0;
  const frame = el.parentElement;
  const below = px(getComputedStyle($("main")).paddingBottom) + px(getComputedStyle($("#panel")).paddingBottom);
  const top = frame.getBoundingClientRect().top + window.scrollY;
  const roomHeight = Math.max(60, window.innerHeight - top - below);
  const roomWidth = Math.max(100, windowRoom());
  editor.fit = editor.zoomed ? 1 : Math.min(1, roomWidth / w.width, roomHeight / w.height);
  Object.assign(el.style, { width: `${w.width * editor.fit}px`, height: `${w.height * editor.fit}px` });
  el.dataset.scale = editor.fit;
  $("#zoom").textContent = editor.zoomed ? "Fit" : "1:1";
  render();
  document.body.dataset.fitted = `${window.innerWidth}x${window.innerHeight}`;
}

// Everything shown from the model: the gauges, the readout, the lists.
function render() {
  if (editor.screen) return renderScreen();
  const w = shownWindow();
  if (!editor.windowEl) return;
  const here = windowEntries(w.number);
  const ids = new Set(here.map((e) => e.id));
  for (const id of [...editor.els.keys()]) if (!ids.has(id)) dropElement(id);
  for (const e of here) {
    let el = editor.els.get(e.id);
    if (!el) {
      el = buildGaugeElement(e);
      editor.els.set(e.id, el);
      editor.windowEl.append(el);
    }
    positionGauge(w, e, el);
  }
  showReadout();
  showGaugeList(here);
  showPending();
  showWindowList();
}

// ---- The lists beside the window ----------------------------------------------

function showWindowList() {
  const list = $("#window-list");
  const pending = pendingEdits();
  list.replaceChildren();
  // First, every window visible at start where the pilot sees it.
  const screenEntry = element("button", { type: "button", className: "sheet" },
    element("b", { textContent: "Screen" }),
    element("span", { className: "about", textContent: "every window shown at start, where the pilot sees it" }));
  screenEntry.dataset.screen = "yes";
  screenEntry.setAttribute("aria-current", editor.screen ? "true" : "false");
  screenEntry.addEventListener("click", showScreen);
  list.append(element("li", {}, screenEntry));
  panel.windows.forEach((w, i) => {
    const edits = pending.filter((p) => p.window === w.number).length;
    const visible = w.visible === "" ? "" : w.visible === "0" ? "hidden at start" : "visible at start";
    const b = element("button", { type: "button", className: "sheet" },
      element("b", { textContent: w.title || w.section }),
      element("span", { className: "about", textContent: [`[${w.section}]`, w.ident && `ident ${w.ident}`, visible]
        .filter(Boolean).join(" · ") }),
      w.problems.length ? element("span", { className: "count problems-count", textContent: `${w.problems.length} ⚠` }) : "",
      edits ? element("span", { className: "count", textContent: `${edits} not saved` }) : "");
    b.dataset.window = w.number;
    b.setAttribute("aria-current", !editor.screen && i === editor.shown ? "true" : "false");
    b.addEventListener("click", () => showWindow(i));
    list.append(element("li", {}, b));
  });
}

function showWindow(i) {
  if (i === editor.shown && editor.windowEl && !editor.screen) return;
  if (editor.drag) cancelDrag();
  editor.screen = false;
  editor.shown = i;
  editor.selection.clear();
  editor.primary = null;
  buildWindow();
}

function showGaugeList(here) {
  const list = $("#gauge-list");
  list.replaceChildren();
  for (const e of here) {
    const b = element("button", { type: "button",
      textContent: `${e.number == null ? "new" : keyOf(e.number)} ${e.name}` });
    b.dataset.id = e.id;
    b.dataset.key = e.number == null ? `new${e.id}` : keyOf(e.number);
    const el = editor.els.get(e.id);
    if (el && el.classList.contains("outside")) b.append(element("span", { className: "about", textContent: " · past the edge" }));
    b.classList.toggle("selected", editor.selection.has(e.id));
    b.addEventListener("click", (ev) => pick(e.id, ev.shiftKey));
    list.append(element("li", {}, b));
  }
}

function showPending() {
  const pending = pendingEdits();
  const list = $("#pending");
  list.replaceChildren();
  for (const p of pending) {
    const li = element("li", { textContent: describeEdit(p) });
    li.dataset.kind = p.kind;
    list.append(li);
  }
  if (!pending.length) list.append(element("li", { className: "empty", textContent: "none" }));
  $("#save").disabled = pending.length === 0;
  $("#undo").disabled = editor.past.length === 0;
  $("#redo").disabled = editor.future.length === 0;
  const many = editor.selection.size;
  for (const b of document.querySelectorAll("[data-align]")) b.disabled = many < 2;
  for (const b of document.querySelectorAll("[data-distribute]")) b.disabled = many < 3;
  $("#same-size").disabled = many < 2;
  $("#remove").disabled = many === 0;
}

// The readout: the gauge picked, its X, Y, W and H to type into; a W or
// H the line leaves out shows as such, with the size it draws at.
function showReadout() {
  const r = $("#readout");
  const e = editor.primary && entry(editor.primary);
  r.classList.toggle("none", !e);
  if (!e) {
    $("#readout-name").textContent = editor.selection.size ? `${editor.selection.size} gauges` : "select a gauge";
    delete r.dataset.place;
    return;
  }
  const w = windowByNumber(e.window);
  const [dw, dh] = drawnSize(e);
  $("#readout-name").textContent = `[${w.section}] ${e.number == null ? "new" : keyOf(e.number)} ${e.name}` +
    (editor.selection.size > 1 ? ` and ${editor.selection.size - 1} more` : "");
  r.dataset.place = JSON.stringify([e.x, e.y, dw, dh]);
  const fields = { x: e.x, y: e.y, width: e.width, height: e.height };
  for (const [field, value] of Object.entries(fields)) {
    const input = $(`#readout input[data-field=${field}]`);
    if (input === document.activeElement) continue;
    input.value = value == null ? "" : value;
    input.placeholder = value == null ? `${field === "width" ? dw : dh}` : "";
    input.title = value == null ? `left out in the file: draws at ${field === "width" ? dw : dh}` : "";
  }
  $("#left-out").textContent = e.width == null || e.height == null
    ? `${[e.width == null && "W", e.height == null && "H"].filter(Boolean).join(" and ")} left out: draws at ${dw} × ${dh}` : "";
}

// A number typed: X and Y as given; a W or H written makes the line carry
// both (as `place` writes them), the other as it draws now; emptied, a W or
// H the file left out stays out.
function typed(input) {
  const e = editor.primary && entry(editor.primary);
  if (!e) return;
  const field = input.dataset.field, text = input.value.trim();
  if (text === "") {
    if (field === "x" || field === "y" || e[field] == null) return showReadout();
  }
  const n = Number(text);
  const low = field === "x" || field === "y" ? -16384 : 1;
  if (text === "" || !Number.isInteger(n) || n < low || n > 16384) {
    say(`${field.toUpperCase()} takes a whole number from ${low} to 16384`, true);
    return showReadout();
  }
  change(() => {
    const m = entry(e.id);
    if (field === "x" || field === "y") m[field] = n;
    else {
      // The other one, left out, keeps the face's aspect at the new size.
      const [fw, fh] = m.face || m.drawn;
      const other = field === "width" ? "height" : "width";
      if (m[other] == null)
        m[other] = Math.max(1, Math.round(field === "width" ? n * fh / fw : n * fw / fh));
      m[field] = n;
    }
  });
}

// ---- Picking, dragging, the rubber band ----------------------------------------

function pick(id, add) {
  const e = entry(id);
  if (!e) return;
  if (e.window !== shownWindow().number) showWindow(panel.windows.findIndex((w) => w.number === e.window));
  if (add && editor.selection.has(id)) {
    editor.selection.delete(id);
    if (editor.primary === id) editor.primary = [...editor.selection].pop() || null;
  } else {
    if (!add) editor.selection.clear();
    editor.selection.add(id);
    editor.primary = id;
  }
  render();
  const el = editor.els.get(id);
  if (el && editor.selection.has(id)) {
    el.focus({ preventScroll: true });
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
}

const designPerPixel = () => {
  const w = shownWindow();
  return [1 / (editor.fit * w.x_scale), 1 / (editor.fit * w.y_scale)];
};

function gaugePointerDown(ev, id) {
  if (!editor.editing || ev.button !== 0 || editor.adding) return;
  ev.preventDefault();  // no text selection or image drag; so focus by hand, for the keys
  ev.stopPropagation();
  const el = editor.els.get(id);
  el.focus({ preventScroll: true });
  const resizing = ev.target.classList.contains("handle");
  if (ev.shiftKey && !resizing) {
    pick(id, true);
    if (!editor.selection.has(id)) return;
  } else if (!editor.selection.has(id) || resizing) {
    pick(id, false);
  } else {
    // One of several picked: a drag moves them all, a click picks it alone.
    editor.primary = id;
    render();
    startDrag(ev, el, "move", id);
    return;
  }
  startDrag(ev, el, resizing ? "resize" : "move");
}

function startDrag(ev, el, kind, aloneOnClick = null) {
  const ids = kind === "resize" ? [editor.primary] : [...editor.selection];
  const start = snapshot();
  editor.drag = { kind, ids, start, x0: ev.clientX, y0: ev.clientY, moved: false, el, pointerId: ev.pointerId,
                  from: new Map(ids.map((i) => [i, { ...entry(i) }])) };
  followPointer(el, ev.pointerId, dragTo, () => {
    const d = editor.drag;
    if (!d || d.el !== el) return;
    editor.drag = null;
    showGuides([]);
    keepDragStep(d);
    if (!d.moved && aloneOnClick) return pick(aloneOnClick, false);
    render();
  });
}

// Follows the pointer `el` captures: `move` at each move, `done` once it
// is let go (or the capture is lost).
function followPointer(el, pointerId, move, done) {
  el.setPointerCapture(pointerId);
  const up = () => {
    el.removeEventListener("pointermove", move);
    el.removeEventListener("pointerup", up);
    el.removeEventListener("lostpointercapture", up);
    done();
  };
  el.addEventListener("pointermove", move);
  el.addEventListener("pointerup", up);
  el.addEventListener("lostpointercapture", up);
}

// A drag that changed the layout is one step to undo; true when it did.
function keepDragStep(d) {
  if (!d.moved || JSON.stringify(d.start) === JSON.stringify(editor.model)) return false;
  editor.past.push(d.start);
  editor.future = [];
  return true;
}

// Where the moving gauges' edges and centres meet the others' (and the
// window's edges and middle) within a few screen pixels, the travel that
// makes them meet, and the guide to draw there.
function snapAxis(moving, targets, threshold) {
  let best = null;
  for (const m of moving)
    for (const t of targets) {
      const d = t - m;
      if (Math.abs(d) <= threshold && (!best || Math.abs(d) < Math.abs(best.d))) best = { d, at: t };
    }
  return best;
}

function dragTo(ev) {
  const d = editor.drag;
  if (!d) return;
  const [ux, uy] = designPerPixel();
  const px = ev.clientX - d.x0, py = ev.clientY - d.y0;
  if (!d.moved && Math.abs(px) < 2 && Math.abs(py) < 2) return;
  d.moved = true;
  let dx = Math.round(px * ux), dy = Math.round(py * uy);
  const guides = [];
  if (d.kind === "resize") {
    const from = d.from.get(d.ids[0]);
    const [fw, fh] = drawnSize(from);
    const width = Math.max(1, fw + dx);
    const height = ev.shiftKey ? Math.max(1, fh + dy) : Math.max(1, Math.round(width * fh / fw));
    Object.assign(entry(d.ids[0]), { width, height });
  } else {
    if (!ev.altKey) {
      const w = shownWindow();
      const box = boundsOf([...d.from.values()]);
      const others = windowEntries().filter((e) => !d.from.has(e.id));
      const xs = [0, w.width / w.x_scale, w.width / w.x_scale / 2], ys = [0, w.height / w.y_scale, w.height / w.y_scale / 2];
      for (const o of others) {
        const [ow, oh] = drawnSize(o);
        xs.push(o.x, o.x + ow, o.x + ow / 2);
        ys.push(o.y, o.y + oh, o.y + oh / 2);
      }
      const sx = snapAxis([box.left + dx, box.right + dx, (box.left + box.right) / 2 + dx], xs, snapPixels * ux);
      const sy = snapAxis([box.top + dy, box.bottom + dy, (box.top + box.bottom) / 2 + dy], ys, snapPixels * uy);
      if (sx) { dx = Math.round(dx + sx.d); guides.push({ x: sx.at }); }
      if (sy) { dy = Math.round(dy + sy.d); guides.push({ y: sy.at }); }
    }
    for (const [id, from] of d.from) Object.assign(entry(id), { x: from.x + dx, y: from.y + dy });
  }
  showGuides(guides);
  render();
}

function showGuides(guides) {
  const layer = $(".guides");
  if (!layer) return;
  layer.replaceChildren();
  const w = shownWindow();
  for (const g of guides) {
    const line = element("div", { className: g.x !== undefined ? "guide vertical" : "guide horizontal" });
    if (g.x !== undefined) line.style.left = `${toPixels(w, g.x, 0)[0]}px`;
    else line.style.top = `${toPixels(w, 0, g.y)[1]}px`;
    layer.append(line);
  }
}

// Escape: the drag in progress is dropped, the gauges back where it found them.
function cancelDrag() {
  const d = editor.drag;
  editor.drag = null;
  if (!d) return;
  if (d.el && d.el.hasPointerCapture && d.el.hasPointerCapture(d.pointerId)) d.el.releasePointerCapture(d.pointerId);
  if (d.band) d.band.remove();
  if (d.start) editor.model = d.start;
  if (d.selection) editor.selection = d.selection;
  showGuides([]);
  render();
}

function boundsOf(entries) {
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const e of entries) {
    const [w, h] = drawnSize(e);
    box.left = Math.min(box.left, e.x);
    box.top = Math.min(box.top, e.y);
    box.right = Math.max(box.right, e.x + w);
    box.bottom = Math.max(box.bottom, e.y + h);
  }
  return box;
}

// A press on the window itself, not on a gauge: a rubber band that picks
// every gauge it touches (Shift: adds them to those picked).
function bandPointerDown(ev) {
  if (!editor.editing || ev.button !== 0 || editor.adding) return;
  if (ev.target.closest(".pgauge")) return;
  ev.preventDefault();
  const win = editor.windowEl, rect = win.getBoundingClientRect();
  const band = element("div", { className: "band" });
  win.append(band);
  const keep = ev.shiftKey ? new Set(editor.selection) : new Set();
  editor.drag = { kind: "band", band, el: win, pointerId: ev.pointerId, selection: new Set(editor.selection),
                  x0: ev.clientX - rect.left, y0: ev.clientY - rect.top, moved: false };
  followPointer(win, ev.pointerId, (e) => {
    const d = editor.drag;
    if (!d || d.band !== band) return;
    const x1 = e.clientX - rect.left, y1 = e.clientY - rect.top;
    const [l, t, r, b] = [Math.min(d.x0, x1), Math.min(d.y0, y1), Math.max(d.x0, x1), Math.max(d.y0, y1)];
    d.moved = d.moved || r - l > 2 || b - t > 2;
    Object.assign(band.style, { left: `${l}px`, top: `${t}px`, width: `${r - l}px`, height: `${b - t}px` });
    editor.selection = new Set(keep);
    for (const [id, el] of editor.els) {
      const g = el.getBoundingClientRect();
      const [gl, gt] = [g.left - rect.left, g.top - rect.top];
      if (gl < r && gl + g.width > l && gt < b && gt + g.height > t) editor.selection.add(id);
    }
    editor.primary = [...editor.selection].pop() || null;
    render();
  }, () => {
    const d = editor.drag;
    if (!d || d.band !== band) return;
    editor.drag = null;
    band.remove();
    if (!d.moved && !ev.shiftKey) {
      editor.selection.clear();
      editor.primary = null;
    }
    render();
  });
}

// ---- The tools ---------------------------------------------------------------

function nudge(dx, dy) {
  if (!editor.selection.size) return;
  change(() => {
    for (const id of editor.selection) {
      const e = entry(id);
      e.x += dx;
      e.y += dy;
    }
  });
}

function removeSelected() {
  if (!editor.selection.size) return;
  const gone = new Set(editor.selection);
  change(() => { editor.model = editor.model.filter((e) => !gone.has(e.id)); });
  editor.selection.clear();
  editor.primary = null;
  render();
}

// Align to the edges or the centre of the box around the gauges picked.
function align(how) {
  const picked = [...editor.selection].map(entry);
  if (picked.length < 2) return;
  const box = boundsOf(picked);
  change(() => {
    for (const p of picked) {
      const e = entry(p.id), [w, h] = drawnSize(e);
      if (how === "left") e.x = box.left;
      if (how === "right") e.x = box.right - w;
      if (how === "top") e.y = box.top;
      if (how === "bottom") e.y = box.bottom - h;
      if (how === "centre-x") e.x = Math.round((box.left + box.right - w) / 2);
      if (how === "centre-y") e.y = Math.round((box.top + box.bottom - h) / 2);
    }
  });
}

// The first and the last stay; the others go so that the gaps between
// neighbours are equal.
function distribute(axis) {
  const picked = [...editor.selection].map(entry);
  if (picked.length < 3) return;
  const at = axis === "x" ? (e) => e.x : (e) => e.y;
  const size = (e) => drawnSize(e)[axis === "x" ? 0 : 1];
  picked.sort((a, b) => at(a) - at(b));
  const first = picked[0], last = picked[picked.length - 1];
  const span = at(last) + size(last) - at(first);
  const gap = (span - picked.reduce((s, e) => s + size(e), 0)) / (picked.length - 1);
  change(() => {
    let next = at(first);
    for (const p of picked) {
      entry(p.id)[axis] = Math.round(next);
      next += size(p) + gap;
    }
  });
}

function sameSize() {
  const model = editor.primary && entry(editor.primary);
  if (!model || editor.selection.size < 2) return;
  const [w, h] = drawnSize(model);
  change(() => {
    for (const id of editor.selection) Object.assign(entry(id), { width: w, height: h });
  });
}

// ---- Adding a gauge ------------------------------------------------------------

async function openAddList() {
  const box = $("#add-panel");
  box.hidden = !box.hidden;
  if (box.hidden) return;
  if (!editor.catalogue) {
    $("#add-list").replaceChildren(element("li", { className: "empty", textContent: "listing the modules…" }));
    try {
      editor.catalogue = await api("/api/gauges");
    } catch (e) {
      $("#add-list").replaceChildren(element("li", { className: "empty", textContent: `cannot list them: ${e.message}` }));
      return;
    }
  }
  showAddList();
  $("#add-search").focus();
}

function showAddList() {
  if (!editor.catalogue) return;  // still being listed: shown, with what was typed, once it comes
  const words = $("#add-search").value.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const list = $("#add-list");
  list.replaceChildren();
  const found = editor.catalogue.gauges.filter((g) => words.every((w) => g.name.toLowerCase().includes(w)));
  for (const g of found.slice(0, 300)) {
    const b = element("button", { type: "button" }, element("b", { textContent: `${g.module}!` }), g.gauge,
      g.xml ? element("span", { className: "about", textContent: " · XML gauge" }) : "");
    b.dataset.name = g.name;
    b.addEventListener("click", () => armAdd(g));
    list.append(element("li", {}, b));
  }
  if (found.length > 300) list.append(element("li", { className: "empty", textContent: `and ${found.length - 300} more: type more of the name` }));
  if (!found.length) list.append(element("li", { className: "empty", textContent: "no gauge of that name" }));
  for (const u of editor.catalogue.unreadable)
    list.append(element("li", { className: "empty", textContent: `not read: ${u}` }));
}

function armAdd(g) {
  // A gauge goes into a window: the one last shown, out of the Screen view.
  if (editor.screen) showWindow(editor.shown);
  editor.adding = g;
  if (!editor.editing) setEditing(true);
  $("#add-panel").hidden = true;
  editor.windowEl.classList.add("adding");
  say(`click in the window where ${g.name} goes (Escape: no)`);
}

// In edit mode, with a gauge to add, a press in the window places it there.
function windowPointerDown(ev) {
  const g = editor.adding;
  if (!g || ev.button !== 0) return;
  ev.preventDefault();
  ev.stopPropagation();
  const w = shownWindow(), rect = editor.windowEl.getBoundingClientRect();
  const [ux, uy] = designPerPixel();
  const x = Math.round((ev.clientX - rect.left) * ux), y = Math.round((ev.clientY - rect.top) * uy);
  const id = `new${editor.nextNew++}`;
  const open = g.open_module !== undefined;
  const face = open ? [g.width, g.height] : null;
  change(() => editor.model.push({
    id, window: w.number, number: null, name: g.name, x, y, width: null, height: null,
    face, drawn: face || [100, 100], module: open ? g.open_module : -1, gauge: open ? g.open_gauge : -1,
    problem: g.xml ? "XML gauges: not drawn" : open ? "" : "shown once saved", rect: null, line: 0,
  }));
  stopAdding();
  pick(id, false);
  say(`${g.name} added at ${x}, ${y}; Save writes it`);
}

function stopAdding() {
  editor.adding = null;
  if (editor.windowEl) editor.windowEl.classList.remove("adding");
}

// ---- Saving ----------------------------------------------------------------------

function say(text, refused = false) {
  const s = $("#edit-status");
  s.textContent = text;
  s.classList.toggle("refused", refused);
}

async function post(path, body) {
  const res = await fetch(path, { method: "POST", referrerPolicy: "same-origin",
    headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  let data = {};
  try { data = await res.json(); } catch { data = { error: `HTTP ${res.status}` }; }
  return { status: res.status, data };
}

const kindWord = { move: "moved", add: "added", remove: "taken out", window_pos: "window placed" };

async function saveEdits(merge = false) {
  if (editor.drag) cancelDrag();
  const sent = merge && editor.conflict ? editor.conflict.sent : pendingEdits();
  if (!sent.length) return;
  const before = snapshot();
  say(merge ? "applying the edits to the file as it now is…" : "saving…");
  $("#save").disabled = true;
  const { status, data } = await post("/api/save",
    { revision: panel.revision, merge, edits: sent.map(({ id, ...e }) => e) });
  if (status === 409 && data.conflict) return showConflict(sent, data);
  if (status !== 200) {
    say(`not saved: ${data.error}`, true);
    showPending();
    return;
  }
  // The ids of gauges added become their lines' numbers, in the undo list too.
  const refused = new Set(data.refused.map((r) => r.edit));
  const addedLines = data.lines.filter((l) => l.kind === "add");
  const renamed = new Map();
  sent.forEach((e, i) => {
    if (e.kind === "add" && !refused.has(i)) {
      const line = addedLines.shift();
      if (line) renamed.set(e.id, idOf(line.window, line.gauge));
    }
  });
  const rename = (list) => list.forEach((m) => m.forEach((e) => {
    if (renamed.has(e.id)) Object.assign(e, { id: renamed.get(e.id), number: Number(renamed.get(e.id).split(":")[1]) });
  }));
  rename(editor.past);
  rename(editor.future);
  editor.selection = new Set([...editor.selection].map((id) => renamed.get(id) || id));
  if (renamed.has(editor.primary)) editor.primary = renamed.get(editor.primary);
  panel = data.panel;
  readBase();
  if (refused.size) {
    // The edits left out are one undo away, as edits on the new file.
    rename([before]);
    editor.past.push(before);
    editor.future = [];
  }
  hideConflict();
  keepSelection();
  buildWindow();
  const lines = $("#saved-lines");
  lines.replaceChildren();
  for (const l of data.lines) {
    const li = element("li", {}, `line ${l.line} · ${kindWord[l.kind]} · ${l.name}: `, element("code", { textContent: l.text }));
    li.dataset.line = l.line;
    li.dataset.kind = l.kind;
    lines.append(li);
  }
  const notes = data.notes.length ? ` ${data.notes.join(" ")}` : "";
  if (!data.wrote) say(`nothing to write: the file already holds these places.${notes}`);
  else say(`saved: ${data.lines.length} line${data.lines.length === 1 ? "" : "s"} written, ` +
    `${data.backup} holds the file as it was before this Save.` +
    (refused.size ? ` Not applied, their lines changed by the other editor: ${data.refused.map((r) => r.name).join(", ")} (Ctrl+Z brings them back).` : "") + notes,
    refused.size > 0);
}

// The file changed on disk: which lines differ, which edits could still go
// onto it and which not, by name. The edits stay as they are meanwhile.
function showConflict(sent, data) {
  editor.conflict = { sent, answer: data };
  say(`not saved: ${data.error}`, true);
  const c = data.conflict, box = $("#conflict");
  box.hidden = false;
  const differ = $("#conflict-lines");
  differ.replaceChildren();
  for (const d of c.differ) {
    const where = d.was_count === 0 ? `new at line ${d.now_line}` : d.now_count === 0 ? `line ${d.was_line} taken out`
      : `line ${d.was_line}${d.was_count > 1 ? ` to ${d.was_line + d.was_count - 1}` : ""}` +
        (d.now_line !== d.was_line ? ` (now ${d.now_line})` : "");
    const li = element("li", {}, element("b", { textContent: where }));
    for (const t of d.was) li.append(element("div", { className: "was" }, element("code", { textContent: `− ${t}` })));
    for (const t of d.now) li.append(element("div", { className: "now" }, element("code", { textContent: `+ ${t}` })));
    li.dataset.wasLine = d.was_line;
    differ.append(li);
  }
  if (c.stretches > c.differ.length) differ.append(element("li", { textContent: `and ${c.stretches - c.differ.length} more` }));
  const fates = $("#conflict-edits");
  fates.replaceChildren();
  const refused = new Map(c.refused.map((r) => [r.edit, r]));
  sent.forEach((e, i) => {
    const r = refused.get(i);
    const li = element("li", { className: r ? "refused" : "applies",
      textContent: r ? `${r.name}: ${r.reason}` : `${describeEdit(e)}: its line is unchanged` });
    li.dataset.edit = i;
    fates.append(li);
  });
  const apply = $("#apply-merge");
  apply.hidden = c.would_apply.length === 0;
  apply.textContent = `Apply ${c.would_apply.length} of ${sent.length} edit${sent.length === 1 ? "" : "s"} to the file as it now is`;
  showPending();
}

function hideConflict() {
  editor.conflict = null;
  $("#conflict").hidden = true;
}

async function readAgain() {
  const pending = pendingEdits().length;
  if (pending && !confirm(`Read the file again and drop ${pending} edit${pending === 1 ? "" : "s"} not saved?`)) return;
  try {
    panel = await api("/api/reload", {});
  } catch (e) {
    return say(`cannot read it: ${e.message}`, true);
  }
  readBase();
  editor.past = [];
  editor.future = [];
  editor.selection.clear();
  editor.primary = null;
  editor.shown = Math.min(editor.shown, panel.windows.length - 1);
  hideConflict();
  $("#saved-lines").replaceChildren();
  buildWindow();
  say("read the file again");
}

// ---- Live: pictures, clicks, variables ------------------------------------------------

async function clickPlaced(module, gauge, g, x, y) {
  const where = `${g.name} (${x}, ${y})`;
  try {
    const r = await api("/api/click", { module, gauge, x, y });
    $("#last-click").textContent = r.area === 0 ? `${where}: no click area there`
      : `${where}: area ${r.area}` + r.events.map((e) => `, send_event ${e.event} ${e.value}`).join("");
  } catch (e) {
    $("#last-click").textContent = `${where}: ${e.message}`;
  }
}

function loadPicture(v) {
  if (v.loading || v.revision === v.wanted || !v.imgs.size) return;
  v.loading = true;
  const asked = v.wanted, src = `${v.path}?r=${asked}`;
  const [first, ...others] = [...v.imgs];
  const done = () => {
    v.loading = false;
    v.revision = asked;
    v.src = src;
    for (const img of others) img.src = src;
    loadPicture(v);
  };
  first.onload = done;
  first.onerror = done;
  first.src = src;
}

function showWindowsState(state) {
  state.modules.forEach((ms, m) => {
    for (const g of ms.gauges) {
      const v = editor.pictures.get(`${m}:${g.index}`);
      if (!v) continue;
      v.wanted = g.revision;
      loadPicture(v);
    }
    showValues(ms.values);
  });
  const sent = state.modules.reduce((n, ms) => n + ms.events_sent, 0);
  if (sent !== lastEventsSeq) {
    lastEventsSeq = sent;
    const log = $("#event-log");
    log.replaceChildren();
    state.modules.forEach((ms, m) => {
      for (const e of [...ms.events].reverse()) {
        const g = panel.modules[m] && panel.modules[m].gauges[e.gauge];
        const li = element("li", {},
          `#${e.seq} · update ${e.tick} · ${g ? g.name : `gauge ${e.gauge}`}, area ${e.area}: `,
          element("span", { className: "send", textContent: `${e.event} ${e.value}` }),
          e.effect ? element("span", { className: "effect", textContent: ` · ${e.effect}` }) : "");
        li.dataset.event = e.event;
        li.dataset.value = e.value;
        log.append(li);
      }
    });
    if (!log.children.length) log.append(element("li", { className: "empty", textContent: "none yet" }));
  }
  $("#status").textContent = `update ${state.tick} · ${panel.updates_per_second} a second`;
  $("#status").classList.remove("lost");
  showFeed(state.feed);
}

// ---- Keys ------------------------------------------------------------------------------

function setEditing(on) {
  editor.editing = on;
  $("#edit-mode").checked = on;
  $("#panel").classList.toggle("editing", on);
  if (!on) {
    if (editor.drag) cancelDrag();
    stopAdding();
  }
}

function onKey(ev) {
  const ctrl = ev.ctrlKey || ev.metaKey, key = ev.key.toLowerCase();
  const typing = ev.target.matches && ev.target.matches("input, textarea, select");
  if (ctrl && key === "s") {
    ev.preventDefault();
    saveEdits();
    return;
  }
  if (ev.key === "Escape") {
    if (editor.drag) cancelDrag();
    else if (editor.adding) { stopAdding(); say("nothing added"); }
    else if (!typing && editor.selection.size) { editor.selection.clear(); editor.primary = null; render(); }
    return;
  }
  if (typing) return;
  if (ctrl && ((key === "z" && ev.shiftKey) || key === "y")) {
    ev.preventDefault();
    redo();
    return;
  }
  if (ctrl && key === "z") {
    ev.preventDefault();
    undo();
    return;
  }
  if (!editor.editing || ctrl) return;
  if (ev.key === "Delete" || ev.key === "Backspace") {
    ev.preventDefault();
    removeSelected();
    return;
  }
  const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[ev.key];
  if (!step || !editor.selection.size) return;
  ev.preventDefault();
  const by = ev.shiftKey ? 10 : 1;
  nudge(step[0] * by, step[1] * by);
}

// ---- Start ---------------------------------------------------------------------------

function startWindows() {
  document.title = `${panel.panel} · live panel`;
  $("#module").textContent = panel.panel;
  $("#about").textContent = panel.modules.map((m) => m.module).join(", ");
  $("#edit").classList.add("shown");
  const controls = $("#controls");
  const shown = new Set();
  for (const w of panel.windows)
    for (const pg of w.gauges)
      if (pg.module >= 0 && !shown.has(`${pg.module}:${pg.gauge}`)) {
        shown.add(`${pg.module}:${pg.gauge}`);
        const g = panel.modules[pg.module].gauges[pg.gauge];
        if (g.controls.length === 0) continue;
        const set = element("fieldset", {}, element("legend", { textContent: g.name }));
        for (const c of g.controls) set.append(buildControl({ ...g, index: `${pg.module}-${g.index}` }, c));
        controls.append(set);
      }
  const fileProblems = $("#file-problems");
  const inWindows = new Set(panel.windows.flatMap((w) => w.problems.map((p) => p.text)));
  for (const p of panel.problems.filter((t) => !inWindows.has(t))) fileProblems.append(element("li", { textContent: p }));
  readBase();
  // The main window first: the first that shows at start, else the first.
  const visible = panel.windows.findIndex((w) => w.visible !== "0");
  editor.shown = Math.max(0, visible);
  buildWindow();
  $("#edit-mode").addEventListener("change", (ev) => setEditing(ev.target.checked));
  $("#zoom").addEventListener("click", () => { editor.zoomed = !editor.zoomed; layoutWindow(); });
  $("#save").addEventListener("click", () => saveEdits());
  $("#undo").addEventListener("click", undo);
  $("#redo").addEventListener("click", redo);
  $("#reload").addEventListener("click", readAgain);
  $("#reload-conflict").addEventListener("click", readAgain);
  $("#apply-merge").addEventListener("click", () => saveEdits(true));
  $("#add").addEventListener("click", openAddList);
  $("#add-search").addEventListener("input", showAddList);
  $("#remove").addEventListener("click", removeSelected);
  $("#same-size").addEventListener("click", sameSize);
  for (const b of document.querySelectorAll("[data-align]")) b.addEventListener("click", () => align(b.dataset.align));
  for (const b of document.querySelectorAll("[data-distribute]")) b.addEventListener("click", () => distribute(b.dataset.distribute));
  for (const input of document.querySelectorAll("#readout input"))
    input.addEventListener("change", () => typed(input));
  document.addEventListener("keydown", onKey);
  // Leaving or reloading the page with edits not saved asks first.
  window.addEventListener("beforeunload", (ev) => {
    if (!pendingEdits().length) return;
    ev.preventDefault();
    ev.returnValue = "";
  });
  window.addEventListener("resize", () => requestAnimationFrame(layoutWindow));
  document.fonts.ready.then(() => layoutWindow());
  document.body.dataset.ready = "yes";
  subscribe(showWindowsState);
}
