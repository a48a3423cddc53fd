// The windows' editor of `gaugehost serve --panel` in a real browser
// (Debian's headless chromium through playwright-core), used as a panel
// builder uses it on a file in the shape aircraft ship (CRLF, a Latin-1
// comment, a W left out, a gauge no module holds): several edits and one
// Save that is one change of the file, undo and redo of every kind of edit,
// nothing lost on leaving or on a change on disk, the tools (typed numbers,
// add and remove as `place` does them, align and distribute, a gauge past
// the edge found again), every window of a many-window file, and the whole
// window in view on a laptop's screen and a desktop's.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import {
  chmodSync, chownSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, utimesSync, writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer, postJson, getJson, gaugehost, modulePath } from "./harness.mjs";

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const outDir = process.env.SERVE_OUT || mkdtempSync(path.join(tmpdir(), "serve-"));
const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), "../fixtures/panel");

// Lines, counted from 0 as split below: 9 gauge00, 10 gauge01 (no H),
// 11 gauge02 (no W, no H), 12 gauge03 (a module nobody has), 16 Window01's colour.
const FIXTURE = Buffer.concat([Buffer.from("// a panel of the test's own, caf"), Buffer.from([0xe9]), Buffer.from("\r\n" + [
  "[Window Titles]",
  "Window00=Main panel",
  "Window01=Radio stack",
  "",
  "[Window00]",
  "size_mm=1000,400",
  "background_color=30,40,50",
  "ident=MAIN_PANEL",
  "gauge00=KVL_TUREN!Altimeter, 20, 20, 200, 200   ; the big one",
  "gauge01=KVL_TUREN!Airspeed, 300, 40, 150",
  "gauge02=KVL_TUREN!Landing Gear, 600, 60",
  "gauge03=MISSING!Nothing, 800, 40, 100, 100",
  "",
  "[Window01]",
  "size_mm=400,300",
  "background_color=60,40,50",
  "visible=0",
  "gauge00=KVL_TUREN!Tachometer, 10, 10, 100, 100",
  "",
].join("\r\n"))]).toString("latin1");

const lines = (text) => text.split("\r\n");
const changedLines = (was, now) => {
  const a = lines(was), b = lines(now);
  assert.equal(b.length, a.length, "as many lines as before");
  return b.map((_, i) => i).filter((i) => a[i] !== b[i]);
};

let browser;
const opened = [];

before(async () => {
  mkdirSync(outDir, { recursive: true });
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});

after(async () => {
  for (const o of opened) await o.close();
  if (browser) await browser.close();
});

// A folder of its own with the panel.cfg and the module, its server and a
// page on it, in edit mode.
async function openEditor({ text = FIXTURE, viewport = { width: 1366, height: 768 }, runAs = [], prepare } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "serve-editor-"));
  const cfg = path.join(dir, "panel.cfg");
  writeFileSync(cfg, text, "latin1");
  copyFileSync(modulePath, path.join(dir, "KVL_TUREN.GAU"));
  if (prepare) prepare(dir, cfg);
  const server = await startServer(["--panel", cfg], null, { runAs });
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForSelector("body[data-ready=yes]");
  await page.check("#edit-mode");
  const o = {
    dir, cfg, server, page, errors,
    read: () => readFileSync(cfg, "latin1"),
    async close() {
      opened.splice(opened.indexOf(o), 1);
      await page.close();
      assert.deepEqual(errors, [], "no error in the page");
      assert.deepEqual(await server.stop(), { code: 0, signal: null });
    },
  };
  opened.push(o);
  return o;
}

const gauge = (page, key) => page.locator(`.pgauge[data-key=${key}]`);
const placeOf = async (page, key) => JSON.parse(await gauge(page, key).getAttribute("data-place"));
// Every gauge of the window shown, as drawn: its key and X, Y, W, H.
const layout = (page) => page.evaluate(() =>
  [...document.querySelectorAll(".pgauge")].map((e) => [e.dataset.key, e.dataset.place]));
const pending = (page) => page.locator("#pending li[data-kind]").allInnerTexts();

// A drag in screen pixels, Alt held (no snapping) unless `snap`.
async function dragBy(page, target, dx, dy, { snap = false, shift = false } = {}) {
  const box = await target.boundingBox();
  const [x, y] = [box.x + Math.min(box.width / 3, 8 + box.width / 4), box.y + Math.min(box.height / 3, 8 + box.height / 4)];
  await page.mouse.move(x, y);
  if (!snap) await page.keyboard.down("Alt");
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 6 });
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  if (!snap) await page.keyboard.up("Alt");
}

async function resizeBy(page, key, dx) {
  const b = await page.locator(`.pgauge[data-key=${key}] .handle`).boundingBox();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2 + dx, b.y + b.height / 2, { steps: 4 });
  await page.mouse.up();
}

async function save(page, said = "saved:") {
  await page.keyboard.press("Control+s");
  await page.locator("#edit-status", { hasText: said }).waitFor();
}

// The page's gauge picked from the add list, dropped where the user clicks.
async function addGauge(page, name, at) {
  await page.click("#add");
  await page.fill("#add-search", name.split("!")[1].toLowerCase());
  await page.click(`#add-list button[data-name="${name}"]`);
  const win = await page.locator(".window").boundingBox();
  await page.mouse.click(win.x + at[0], win.y + at[1]);
}

test("three edits and one Save: exactly three lines changed, and the .bak is the file as it was", async () => {
  const o = await openEditor();
  const { page } = o;
  await dragBy(page, gauge(page, "gauge00"), 60, 0);
  await resizeBy(page, "gauge01", 30);
  await gauge(page, "gauge02").click();
  await page.keyboard.press("ArrowDown");
  const edits = await pending(page);
  assert.equal(edits.length, 3, edits.join("\n"));
  assert.match(edits[2], /^gauge02 of \[Window00\] KVL_TUREN!Landing Gear: 600, 60, \(\d+\), \(\d+\) → 600, 61, /);
  await save(page, "saved: 3 lines written");
  assert.deepEqual(changedLines(FIXTURE, o.read()), [9, 10, 11]);
  assert.equal(readFileSync(o.cfg + ".bak", "latin1"), FIXTURE);
  const now = lines(o.read());
  assert.match(now[9], /^gauge00=KVL_TUREN!Altimeter, \d+, 20, 200, 200   ; the big one$/);
  assert.match(now[10], /^gauge01=KVL_TUREN!Airspeed, 300, 40, \d+, \d+$/);
  assert.equal(now[11], "gauge02=KVL_TUREN!Landing Gear, 600, 61", "a left-out W and H stay left out");
  // The answer names every line it wrote, and the page shows it.
  assert.deepEqual(await page.locator("#saved-lines li").evaluateAll((l) => l.map((e) => Number(e.dataset.line))), [10, 11, 12]);
  assert.equal(await pending(page).then((p) => p.length), 0);
  await o.close();
});

test("undo and redo of every kind of edit: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y", async () => {
  const o = await openEditor();
  const { page } = o;
  const kinds = [
    ["move", () => dragBy(page, gauge(page, "gauge00"), 40, 30)],
    ["resize", () => resizeBy(page, "gauge00", 25)],
    ["nudge", async () => { await gauge(page, "gauge01").click(); await page.keyboard.press("Shift+ArrowLeft"); }],
    ["add", () => addGauge(page, "KVL_TUREN!Tachometer", [500, 300])],
    ["remove", async () => { await gauge(page, "gauge03").click(); await page.keyboard.press("Delete"); }],
    ["typed X", async () => {
      await gauge(page, "gauge01").click();
      await page.fill("#readout input[data-field=x]", "333");
      await page.press("#readout input[data-field=x]", "Enter");
      await page.locator("#readout").click({ position: { x: 2, y: 2 } });
    }],
  ];
  for (const [kind, make] of kinds) {
    const was = await layout(page);
    await make();
    const made = await layout(page);
    assert.notDeepEqual(made, was, `${kind} changed the layout`);
    assert.equal((await pending(page)).length, 1, `${kind}: one edit pending`);
    await page.keyboard.press("Control+z");
    assert.deepEqual(await layout(page), was, `${kind} undone`);
    assert.equal((await pending(page)).length, 0, `${kind}: nothing pending once undone`);
    await page.keyboard.press("Control+Shift+z");
    assert.deepEqual(await layout(page), made, `${kind} redone with Ctrl+Shift+Z`);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+y");
    assert.deepEqual(await layout(page), made, `${kind} redone with Ctrl+Y`);
    await page.keyboard.press("Control+z");
    assert.deepEqual(await layout(page), was);
  }
  assert.equal(o.read(), FIXTURE, "nothing written by any of it");
  await o.close();
});

test("Escape drops the drag in progress; an undo past the last Save is an edit the next Save writes", async () => {
  const o = await openEditor();
  const { page } = o;
  const was = await placeOf(page, "gauge00");
  const box = await gauge(page, "gauge00").boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 120, box.y + 60, { steps: 5 });
  assert.notDeepEqual(await placeOf(page, "gauge00"), was, "moving while dragged");
  await page.keyboard.press("Escape");
  await page.mouse.up();
  assert.deepEqual(await placeOf(page, "gauge00"), was, "back where the drag found it");
  assert.equal((await pending(page)).length, 0);

  await gauge(page, "gauge00").click();
  await page.keyboard.press("ArrowRight");
  await save(page, "saved: 1 line written");
  const afterFirst = o.read();
  await page.keyboard.press("Control+z");
  assert.deepEqual(await pending(page), ["gauge00 of [Window00] KVL_TUREN!Altimeter: 21, 20, 200, 200 → 20, 20, 200, 200"]);
  await save(page, "saved: 1 line written");
  assert.equal(o.read(), FIXTURE, "the file as it was before both");
  assert.equal(readFileSync(o.cfg + ".bak", "latin1"), afterFirst, "the .bak is the file before this Save");
  await o.close();
});

test("leaving with edits not saved asks first, and so does reading the file again", async () => {
  const o = await openEditor();
  const { page } = o;
  await gauge(page, "gauge01").click();
  await page.keyboard.press("ArrowUp");
  // Read the file again: dismissed, the edit stays; the server is not asked.
  const asked = [];
  page.once("dialog", (d) => { asked.push(d.type()); d.dismiss(); });
  await page.click("#reload");
  assert.deepEqual(asked, ["confirm"]);
  assert.equal((await pending(page)).length, 1, "the edit kept");
  // Leaving: the browser's own prompt.
  // Reloading: the browser's own prompt; dismissed, the page and its edit stay.
  const prompts = [];
  page.once("dialog", (d) => { prompts.push(d.type()); d.dismiss(); });
  await page.reload({ timeout: 3000 }).catch(() => {});
  assert.deepEqual(prompts, ["beforeunload"]);
  assert.equal((await pending(page)).length, 1, "the edit kept");
  // Once saved, it leaves without a word.
  await save(page);
  let more = 0;
  page.on("dialog", (d) => { more++; d.accept(); });
  await page.reload();
  await page.waitForSelector("body[data-ready=yes]");
  assert.equal(more, 0);
  await page.check("#edit-mode");
  await o.close();
});

test("a file changed on disk is told by its bytes: a touch saves, another line merges, the same line is refused by name", async () => {
  const o = await openEditor();
  const { page } = o;
  // Touched, its bytes as they were: no conflict.
  utimesSync(o.cfg, new Date(), new Date(Date.now() + 5000));
  await gauge(page, "gauge00").click();
  await page.keyboard.press("ArrowDown");
  await save(page, "saved: 1 line written");
  const base = o.read();

  // Another editor changes Window01's colour meanwhile: the page shows the
  // line, keeps the edit, and applies it to the file as it now is.
  await page.keyboard.press("ArrowDown");
  const other = lines(base);
  other[16] = "background_color=10,10,10";
  writeFileSync(o.cfg, other.join("\r\n"), "latin1");
  await page.keyboard.press("Control+s");
  await page.locator("#conflict").waitFor();
  await page.locator("#conflict-lines li[data-was-line='17']", { hasText: "background_color=10,10,10" }).waitFor();
  assert.equal(await page.locator("#conflict-edits li.applies").count(), 1);
  assert.equal((await pending(page)).length, 1, "the edit kept");
  assert.equal(o.read(), other.join("\r\n"), "nothing written");
  await page.click("#apply-merge");
  await page.locator("#edit-status", { hasText: "saved: 1 line written" }).waitFor();
  assert.deepEqual(changedLines(base, o.read()), [9, 16]);
  assert.match(lines(o.read())[9], /^gauge00=KVL_TUREN!Altimeter, 20, 22, 200, 200/);

  // The same line changed by the other editor: that edit is refused by
  // name, the other goes.
  const merged = o.read();
  await page.keyboard.press("ArrowRight");
  await gauge(page, "gauge01").click();
  await page.keyboard.press("ArrowRight");
  const theirs = lines(merged);
  theirs[9] = theirs[9].replace(", 22,", ", 99,");
  writeFileSync(o.cfg, theirs.join("\r\n"), "latin1");
  await page.keyboard.press("Control+s");
  await page.locator("#conflict-edits li.refused", { hasText: "gauge00 of [Window00]" }).waitFor();
  assert.equal(await page.locator("#conflict-edits li.applies").count(), 1);
  await page.click("#apply-merge");
  await page.locator("#edit-status.refused", { hasText: "Not applied" }).waitFor();
  assert.match(await page.locator("#edit-status").innerText(), /gauge00 of \[Window00\]/);
  const now = lines(o.read());
  assert.equal(now[9], theirs[9], "the other editor's line kept");
  assert.equal(now[10], "gauge01=KVL_TUREN!Airspeed, 301, 40, 150");
  await o.close();
});

// As a user who is not root: the server runs as nobody where the test is root.
const asNobody = process.getuid() === 0 ? ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] : [];

test("a file the user may not write, by its mode or its owner, is refused with nothing written", async () => {
  const cases = [
    ["mode 0444", (dir, cfg) => { chmodSync(cfg, 0o444); }, /may not write it \(mode 0?444/],
    ["another user's file", (dir, cfg) => {
      // Writable by all, in a folder the user may write: replacing it
      // would give it to this user.
      chownSync(cfg, 0, 0);
      chmodSync(cfg, 0o666);
    }, /cannot save .*owner|group/],
  ];
  for (const [what, make, said] of cases) {
    if (what === "another user's file" && !asNobody.length) continue;  // only root can make another's file here
    const o = await openEditor({
      runAs: asNobody,
      prepare: (dir, cfg) => {
        if (asNobody.length) for (const f of [dir, path.join(dir, "KVL_TUREN.GAU"), cfg]) chownSync(f, 65534, 65534);
        make(dir, cfg);
      },
    });
    const files = readdirSync(o.dir).sort();
    await gauge(o.page, "gauge00").click();
    await o.page.keyboard.press("ArrowRight");
    await o.page.keyboard.press("Control+s");
    await o.page.locator("#edit-status.refused", { hasText: "not saved" }).waitFor();
    assert.match(await o.page.locator("#edit-status").innerText(), said, what);
    assert.equal(o.read(), FIXTURE, `${what}: the file as it was`);
    assert.deepEqual(readdirSync(o.dir).sort(), files, `${what}: no .bak, lock or temporary file`);
    assert.equal((await pending(o.page)).length, 1, `${what}: the edit kept`);
    await o.close();
  }
});

test("add and remove from the page give the lines place --add and --remove give", async () => {
  const o = await openEditor();
  const { page } = o;
  await addGauge(page, "KVL_TUREN!Tachometer", [450, 250]);
  const [x, y] = await page.locator(".pgauge.selected").evaluate((e) => JSON.parse(e.dataset.place));
  await gauge(page, "gauge03").click();
  await page.keyboard.press("Delete");
  assert.deepEqual((await pending(page)).map((t) => t.split(" ")[0]), ["add", "remove"]);
  await save(page, "saved: 2 lines written");

  const byHand = path.join(o.dir, "by-hand.cfg");
  writeFileSync(byHand, FIXTURE, "latin1");
  for (const args of [["0", "--add", "KVL_TUREN!Tachometer", String(x), String(y)], ["0", "--remove", "gauge03"]]) {
    const run = spawnSync(gaugehost, ["place", byHand, ...args]);
    assert.equal(run.status, 0, `place ${args.join(" ")}: ${run.stderr}`);
  }
  assert.equal(o.read(), readFileSync(byHand, "latin1"));
  // The gauge added is a gauge of the file now, with its number.
  await gauge(page, "gauge04").waitFor();
  assert.equal(await gauge(page, "gauge03").count(), 0);
  await o.close();
});

test("three gauges aligned and distributed, picked by Shift-click and by a rubber band, and made the same size", async () => {
  const o = await openEditor();
  const { page } = o;
  const pick3 = async () => {
    await gauge(page, "gauge00").click();
    await gauge(page, "gauge01").click({ modifiers: ["Shift"] });
    await gauge(page, "gauge02").click({ modifiers: ["Shift"] });
  };
  const places = async () => Promise.all(["gauge00", "gauge01", "gauge02"].map((k) => placeOf(page, k)));
  await pick3();
  await page.click("[data-align=top]");
  assert.deepEqual((await places()).map((p) => p[1]), [20, 20, 20]);
  await page.click("[data-align=left]");
  assert.deepEqual((await places()).map((p) => p[0]), [20, 20, 20]);
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+z");
  // A rubber band from the window's corner over the three, then distributed.
  await page.keyboard.press("Escape");
  const win = await page.locator(".window").boundingBox();
  const right = await gauge(page, "gauge02").boundingBox();
  await page.mouse.move(win.x + 2, win.y + 2);
  await page.mouse.down();
  await page.mouse.move(right.x + 5, right.y + 5, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.locator(".pgauge.selected").count(), 3);
  await page.click("[data-align=bottom]");
  const bottoms = (await places()).map((p) => p[1] + p[3]);
  assert.equal(new Set(bottoms).size, 1, `one bottom edge: ${bottoms}`);
  await page.click("[data-distribute=x]");
  const p = await places();
  const gaps = [p[1][0] - (p[0][0] + p[0][2]), p[2][0] - (p[1][0] + p[1][2])];
  assert.ok(Math.abs(gaps[0] - gaps[1]) <= 1, `equal gaps: ${gaps}`);
  assert.equal(p[0][0], 20, "the first stays");
  assert.equal(p[2][0], 600, "the last stays");
  // Shift+arrow nudges all three ten units.
  await page.keyboard.press("Shift+ArrowDown");
  assert.deepEqual((await places()).map((q) => q[1] + q[3]), bottoms.map((b) => b + 10));
  await save(page, "saved: 3 lines written");
  assert.deepEqual(changedLines(FIXTURE, o.read()), [9, 10, 11]);
  // Same size: the gauge picked last gives its size, written.
  await pick3();
  await page.click("#same-size");
  const sized = await places();
  assert.deepEqual(sized.map((q) => [q[2], q[3]]), Array(3).fill([sized[2][2], sized[2][3]]));
  await o.close();
});

test("a gauge dragged past the window's edge stays at the edge to be grabbed, and the list selects it again", async () => {
  const o = await openEditor();
  const { page } = o;
  await dragBy(page, gauge(page, "gauge02"), 900, 500);
  const win = await page.locator(".window").boundingBox();
  const box = await gauge(page, "gauge02").boundingBox();
  assert.ok(await gauge(page, "gauge02").evaluate((e) => e.classList.contains("outside")));
  assert.ok(box.x < win.x + win.width && box.y < win.y + win.height, "still over the window");
  const [x, y] = await placeOf(page, "gauge02");
  assert.ok(x > 1000 && y > 400, `placed past the edge: ${x}, ${y}`);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(".pgauge.selected").count(), 0);
  await page.click("#gauge-list button[data-key=gauge02]");
  assert.equal(await page.locator(".pgauge.selected").getAttribute("data-key"), "gauge02");
  assert.match(await page.locator("#gauge-list button[data-key=gauge02]").innerText(), /past the edge/);
  // Grabbed at the edge, it comes back.
  const edge = await gauge(page, "gauge02").boundingBox();
  const [ex, ey] = [Math.min(edge.x + edge.width, win.x + win.width) - 5, Math.min(edge.y + edge.height, win.y + win.height) - 5];
  await page.mouse.move(ex, ey);
  await page.keyboard.down("Alt");
  await page.mouse.down();
  await page.mouse.move(ex - 900, ey - 500, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.up("Alt");
  assert.ok(!(await gauge(page, "gauge02").evaluate((e) => e.classList.contains("outside"))), "inside again");
  await o.close();
});

test("a left-out W and H stay left out, shown with the size they draw at, until typed", async () => {
  const o = await openEditor();
  const { page } = o;
  await gauge(page, "gauge02").click();
  const [, , w, h] = await placeOf(page, "gauge02");
  assert.equal(await page.inputValue("#readout input[data-field=width]"), "");
  assert.equal(await page.getAttribute("#readout input[data-field=width]", "placeholder"), String(w));
  assert.match(await page.locator("#left-out").innerText(), new RegExp(`W and H left out: draws at ${w} × ${h}`));
  await page.fill("#readout input[data-field=width]", String(w * 2));
  await page.press("#readout input[data-field=width]", "Enter");
  assert.deepEqual(await placeOf(page, "gauge02"), [600, 60, w * 2, h * 2], "H follows the face's aspect");
  await save(page);
  assert.equal(lines(o.read())[11], `gauge02=KVL_TUREN!Landing Gear, 600, 60, ${w * 2}, ${h * 2}`);
  // Out of range: told, and nothing changes.
  await page.fill("#readout input[data-field=x]", "99999");
  await page.press("#readout input[data-field=x]", "Enter");
  await page.locator("#edit-status.refused", { hasText: "whole number" }).waitFor();
  assert.equal((await pending(page)).length, 0);
  await o.close();
});

test("placeholders read, and the panel's problems are printed at start and shown beside their window", async () => {
  const text = FIXTURE.replace("gauge03=MISSING!Nothing, 800, 40, 100, 100",
    "gauge03=MISSING!Nothing, 800, 40, 100, 100\r\ngauge01=KVL_TUREN!Tachometer, 1, 2");
  const o = await openEditor({ text });
  const { page, server } = o;
  const placeholder = gauge(page, "gauge03");
  assert.deepEqual(await placeholder.locator(".label span").allInnerTexts(), ["MISSING!", "Nothing"]);
  assert.equal(await placeholder.locator(".reason").innerText(), "not found");
  assert.match(await placeholder.getAttribute("title"), /^MISSING!Nothing: module not found: no MISSING/);
  const said = server.output().err;
  assert.match(said, /panel\.cfg line 13: gauge03 MISSING!Nothing: drawn as a placeholder: module not found/);
  assert.match(said, /panel\.cfg line 14: .*gauge01/);
  const problems = page.locator("#window-problems li");
  assert.equal(await problems.count(), 2);
  await page.locator("#window-problems li[data-line='14']").click();
  assert.equal(await page.locator(".pgauge.selected").getAttribute("data-key"), "gauge01");
  await page.locator("#window-problems li[data-line='13']").click();
  assert.equal(await page.locator(".pgauge.selected").getAttribute("data-key"), "gauge03");
  assert.match(await page.locator("#window-list button[data-window='0']").innerText(), /2 ⚠/);
  await o.close();
});

test("every window of a many-window file is reachable from the list", async () => {
  const airliner = readFileSync(path.join(fixtures, "airliner.cfg"), "latin1");
  const o = await openEditor({ text: airliner });
  const { page } = o;
  const d = await getJson(o.server, "/api/panel");
  // One entry a window, and the Screen view's first.
  assert.equal(await page.locator("#window-list button[data-window]").count(), d.windows.length);
  assert.equal(await page.locator("#window-list li:first-child button[data-screen=yes]").count(), 1);
  for (const w of d.windows) {
    await page.click(`#window-list button[data-window='${w.number}']`);
    await page.locator(`.window[data-window='${w.number}']`).waitFor();
    assert.equal(await page.locator(".window").count(), 1, "one window at a time");
    assert.match(await page.locator(".window-head").innerText(), new RegExp(`\\[${w.section}\\]`));
    assert.equal(await page.locator(".window .pgauge").count(), w.gauges.length, `${w.section}: every gauge`);
    const list = await page.locator(`#window-list button[data-window='${w.number}']`).innerText();
    assert.ok(list.includes(w.title || w.section) && list.includes(`[${w.section}]`), list);
  }
  await o.close();
});

test("the whole window is in view, its bottom row too, at 1024 × 768, 1366 × 768 and 1920 × 1080", async () => {
  // A main panel as tall as a screen, its throttle quadrant along the bottom.
  const tall = ["[Window00]", "size_mm=1600,1200", "background_color=40,40,40",
    "gauge00=KVL_TUREN!Altimeter, 40, 40, 400, 400", "gauge01=KVL_TUREN!Landing Gear, 40, 1000, 180, 180",
    "gauge02=KVL_TUREN!Fuel-Selector, 1400, 1000, 180, 180", ""].join("\r\n");
  for (const [width, height] of [[1024, 768], [1366, 768], [1920, 1080]]) {
    const o = await openEditor({ text: tall, viewport: { width, height } });
    const { page } = o;
    await page.waitForFunction((v) => document.body.dataset.fitted === v, `${width}x${height}`);
    for (const what of [".window", ".pgauge[data-key=gauge01]", ".pgauge[data-key=gauge02]"]) {
      const b = await page.locator(what).boundingBox();
      assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= width + 0.5 && b.y + b.height <= height + 0.5,
                `${what} in view at ${width} × ${height}: ${JSON.stringify(b)}`);
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scrolling");
    await o.close();
  }
});

test("the editor as the README shows it: three gauges picked, a guide, the edits listed", async () => {
  const o = await openEditor();
  const { page } = o;
  await gauge(page, "gauge00").click();
  await page.keyboard.press("Shift+ArrowRight");
  await gauge(page, "gauge01").click();
  await gauge(page, "gauge02").click({ modifiers: ["Shift"] });
  await page.click("[data-align=top]");
  // Dragged near gauge00's top edge: the guide shows where it snaps.
  const box = await gauge(page, "gauge01").boundingBox();
  await page.mouse.move(box.x + 30, box.y + 30);
  await page.mouse.down();
  await page.mouse.move(box.x + 60, box.y + 14, { steps: 6 });
  await page.locator(".guide").first().waitFor();
  await page.screenshot({ path: path.join(outDir, "editor.png") });
  await page.mouse.up();
  await o.close();
});

test("POST /api/save takes a long list of edits, other routes keep their 4 KiB, and bad lists change nothing", async () => {
  const o = await openEditor();
  const { server } = o;
  const d = await getJson(server, "/api/panel");
  // 1,500 nudges of one gauge: about 100 KiB, one save, one line.
  const many = Array.from({ length: 1500 }, (_, i) => ({ kind: "move", window: 0, gauge: 1, x: 300 + (i % 7), y: 40 }));
  const big = await postJson(server, "/api/save", { revision: d.revision, edits: many });
  assert.equal(big.status, 200, JSON.stringify(big.body).slice(0, 300));
  assert.deepEqual(big.body.lines.map((l) => l.line), [11]);
  const saved = o.read(), bak = readFileSync(o.cfg + ".bak", "latin1");
  const revision = big.body.panel.revision;
  const cases = [
    ["over 256 KiB", { revision, edits: many, pad: "x".repeat(270000) }, 413, /over 262144 bytes/],
    ["over 2,000 edits", { revision, edits: Array(2001).fill(many[0]) }, 413, /at most 2000/],
    ["a stale revision", { revision: revision - 1, edits: [many[0]] }, 409, /another page/],
    ["an unknown kind", { revision, edits: [{ kind: "rotate", window: 0, gauge: 1 }] }, 400, /edit 0: "kind" is "rotate"/],
    ["W without H", { revision, edits: [{ ...many[0], width: 5 }] }, 400, /edit 0: no field "height"/],
    ["a field too many", { revision, edits: [{ ...many[0], file: "/etc/passwd" }] }, 400, /unknown field "file"/],
    ["a gauge no module holds", { revision, edits: [{ kind: "add", window: 0, name: "KVL_TUREN!Nosuch", x: 1, y: 1 }] }, 400, /no module .* holds KVL_TUREN!Nosuch/],
    ["a window the file lacks", { revision, edits: [{ kind: "remove", window: 7, gauge: 0 }] }, 400, /Window07/],
    ["no edits", { revision, edits: [] }, 400, /nothing to save/],
  ];
  for (const [what, body, status, said] of cases) {
    const res = await postJson(server, "/api/save", body);
    assert.equal(res.status, status, `${what}: ${JSON.stringify(res.body)}`);
    assert.match(res.body.error, said, what);
  }
  const small = await postJson(server, "/api/set", `{"token": 74, "value": 1, "pad": "${"x".repeat(5000)}"}`);
  assert.equal(small.status, 413);
  assert.match(small.body.error, /over 4096 bytes/);
  assert.equal(o.read(), saved);
  assert.equal(readFileSync(o.cfg + ".bak", "latin1"), bak);
  await o.close();
});
