// The live page's Screen view of `gaugehost serve --panel` in a real browser
// (Debian's headless chromium through playwright-core), on the six-window
// fixture (tests/fixtures/screen/six_windows.cfg, each window a colour of
// its own) with one more gauge to click: every window shown where `gaugehost
// screen --list --json` puts it at that size, found by its colour in a
// screenshot; see-through black showing the sky; by night the pixels those
// of `gaugehost screen --night` within a level or two; a click on a gauge
// sent to that gauge; and a window dragged in Edit mode saved as exactly
// its window_pos line, undone and redone first, the .bak the file before.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer, getJson, postJson, runHost, modulePath } from "./harness.mjs";

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const outDir = process.env.SERVE_OUT || mkdtempSync(path.join(tmpdir(), "serve-"));
const fixture = path.join(path.dirname(new URL(import.meta.url).pathname), "../fixtures/screen/six_windows.cfg");

// The fixture's colours, as tests/host/screen_cli_test.cpp names them.
const colours = {
  Window00: [230, 200, 40], Window01: [40, 90, 200], Window02: [200, 60, 160], Window03: [60, 180, 90],
};
const radioNight = [20, 40, 160];
const night = [200, 120, 60];  // its [Color] Night=

// A 24-bit BMP, bottom-up rows padded to four bytes, as panel editors save them.
function bmp(width, height, colourAt) {
  const row = Math.ceil(width * 3 / 4) * 4;
  const b = Buffer.alloc(54 + row * height);
  b.write("BM", 0, "latin1");
  b.writeUInt32LE(b.length, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(row * height, 34);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const [r, g, bl] = colourAt(x, y), at = 54 + (height - 1 - y) * row + x * 3;
      b[at] = bl, b[at + 1] = g, b[at + 2] = r;
    }
  return b;
}

let dir, cfg, original, server, browser, page;
const errors = [];

before(async () => {
  mkdirSync(outDir, { recursive: true });
  dir = mkdtempSync(path.join(tmpdir(), "serve-screen-"));
  cfg = path.join(dir, "panel.cfg");
  // The fixture as written (CRLF, Latin-1), with the gear lever on the main panel to be clicked.
  original = readFileSync(fixture, "latin1").replace("gauge00=KVL_TUREN!Airspeed,\t40, 20, 200, 200\r\n",
    "gauge00=KVL_TUREN!Airspeed,\t40, 20, 200, 200\r\ngauge01=KVL_TUREN!Landing Gear, 700, 20, 200, 200\r\n");
  assert.notEqual(original, readFileSync(fixture, "latin1"), "the lever is added");
  writeFileSync(cfg, original, "latin1");
  writeFileSync(path.join(dir, "corner.BMP"), bmp(80, 60, (x, y) =>
    x >= 30 && x < 50 && y >= 20 && y < 40 ? [0, 0, 0] : colours.Window02));
  writeFileSync(path.join(dir, "radio.bmp"), bmp(100, 50, () => colours.Window03));
  writeFileSync(path.join(dir, "radio_night.bmp"), bmp(200, 100, () => radioNight));
  copyFileSync(modulePath, path.join(dir, "KVL_TUREN.GAU"));
  server = await startServer(["--panel", cfg], null);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForSelector("body[data-ready=yes]");
  await page.waitForFunction(() => window.panelState && window.panelState.tick > 0);
  await page.click("#window-list button[data-screen=yes]");
});

after(async () => {
  if (browser) await browser.close();
  assert.deepEqual(errors, [], "no error in the page");
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

// What the verb says of the screen at `size`.
async function verbLayout(size) {
  const r = await runHost(["screen", cfg, "--size", size, "--list", "--json"]);
  assert.equal(r.code, 0, r.err);
  return JSON.parse(r.out);
}

// The Screen view at `size` ("browser" or WxH), by day or night, every picture in it loaded.
async function showScreen(size, atNight) {
  await page.selectOption("#screen-size", size);
  await page.click(atNight ? "#screen-night" : "#screen-day");
  const want = size === "browser" ? await page.evaluate(() => `${innerWidth}x${innerHeight}`) : size;
  await page.waitForSelector(`.screen[data-size="${want}"][data-night=${atNight ? "yes" : "no"}]`);
  await page.waitForFunction(() => [...document.querySelectorAll(".screen img")]
    .every((img) => img.complete && img.naturalWidth > 0));
  // Two frames, so that what is shown is what was loaded.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return want;
}

// The screen as shown, its pixels read back in the page: { width, height, at(x, y), box, scale }.
async function shot() {
  const box = await page.locator(".screen").boundingBox();
  const clip = { x: Math.round(box.x), y: Math.round(box.y), width: Math.floor(box.width), height: Math.floor(box.height) };
  const png = (await page.screenshot({ clip })).toString("base64");
  const data = await page.evaluate(async (png) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const c = document.createElement("canvas");
    Object.assign(c, { width: bitmap.width, height: bitmap.height });
    c.getContext("2d").drawImage(bitmap, 0, 0);
    return { width: c.width, height: c.height, rgba: [...c.getContext("2d").getImageData(0, 0, c.width, c.height).data] };
  }, png);
  return { ...data, box, at: (x, y) => data.rgba.slice((y * data.width + x) * 4, (y * data.width + x) * 4 + 3) };
}

// Every pixel of exactly `colour`: how many, and the box around them.
function find(image, colour) {
  const f = { count: 0, left: Infinity, top: Infinity, right: -1, bottom: -1 };
  for (let y = 0; y < image.height; ++y)
    for (let x = 0; x < image.width; ++x) {
      const i = (y * image.width + x) * 4;
      if (image.rgba[i] !== colour[0] || image.rgba[i + 1] !== colour[1] || image.rgba[i + 2] !== colour[2]) continue;
      ++f.count;
      f.left = Math.min(f.left, x), f.top = Math.min(f.top, y);
      f.right = Math.max(f.right, x + 1), f.bottom = Math.max(f.bottom, y + 1);
    }
  return f;
}

const near = (got, want, within, what) =>
  assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= within), `${what}: ${got} against ${want}`);

for (const size of ["1024x768", "1920x1080", "browser"]) {
  test(`at ${size}, every window is where gaugehost screen puts it and black shows the sky`, async () => {
    const shown = await showScreen(size, false);
    const verb = await verbLayout(shown);
    const image = await shot();
    const k = image.box.width / verb.screen.width;
    assert.ok(k > 0.3 && k <= 1, `fitted: ${k}`);
    const drawn = verb.windows.filter((w) => w.order > 0);
    assert.deepEqual(drawn.map((w) => w.section), ["Window01", "Window02", "Window03", "Window00"], "drawn in zorder");
    for (const w of drawn) {
      const f = find(image, colours[w.section]);
      assert.ok(f.count > 0, `${w.section} is on the screen`);
      const r = w.rect;
      // Within two of the page's pixels: the browser smooths each edge into its neighbour.
      for (const [got, want, edge] of [[f.left, r.left * k, "left"], [f.top, r.top * k, "top"],
        [f.right, (r.left + r.width) * k, "right"], [f.bottom, (r.top + r.height) * k, "bottom"]])
        assert.ok(Math.abs(got - want) <= 2, `${w.section} ${edge}: ${got} against ${want}`);
    }
    // The hidden window and the one after the title gap are not drawn.
    assert.equal(find(image, [255, 120, 0]).count, 0, "the hidden window");
    assert.equal(find(image, [0, 220, 220]).count, 0, "the window after the gap");
    assert.equal(await page.locator("#screen-notes li", { hasText: "[Window04] ident 13 not on the screen: not visible" }).count(), 1);
    // The over panel (zorder 3) covers the main panel where they overlap.
    const over = drawn.find((w) => w.section === "Window00").rect;
    near(image.at(Math.round((over.left + 4) * k), Math.round((over.top + over.height - 4) * k)), colours.Window00, 0,
      "the over panel where it lies on the main one");
    // The corner's black hole shows the sky as it is beside it, on the same row.
    const corner = drawn.find((w) => w.section === "Window02").rect;
    const hole = [Math.round((corner.left + corner.width / 2) * k), Math.round((corner.top + corner.height / 2) * k)];
    near(image.at(...hole), image.at(Math.round(image.width / 2), hole[1]), 2, "the sky through the hole");
    assert.notDeepEqual(image.at(...hole), [0, 0, 0]);
  });
}

test("by night the screen is gaugehost screen --night's, within a level or two; by day its day", async () => {
  for (const atNight of [false, true]) {
    const size = await showScreen("1024x768", atNight);
    const image = await shot();
    const out = path.join(outDir, `screen-view-${atNight ? "night" : "day"}.png`);
    await page.locator(".screen").screenshot({ path: out });
    const verbOut = path.join(dir, `verb-${atNight}.png`);
    const r = await runHost(["screen", cfg, "--size", size, "--backdrop", "sky", ...(atNight ? ["--night"] : []), "-o", verbOut]);
    assert.equal(r.code, 0, r.err);
    const layout = await verbLayout(size);
    // The middle of each window drawn (the corner's is its hole), and the sky between them.
    const points = layout.windows.filter((w) => w.order > 0)
      .map((w) => [w.section, Math.round(w.rect.left + w.rect.width / 2), Math.round(w.rect.top + w.rect.height / 2)]);
    points.push(["the sky", 512, 100], ["the sky low down", 100, 400]);
    // The verb's picture read back in the page, at those points.
    const verbAt = await page.evaluate(async ({ b64, points }) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const c = document.createElement("canvas");
      Object.assign(c, { width: bitmap.width, height: bitmap.height });
      c.getContext("2d").drawImage(bitmap, 0, 0);
      return points.map(([, x, y]) => [...c.getContext("2d").getImageData(x, y, 1, 1).data.slice(0, 3)]);
    }, { b64: readFileSync(verbOut).toString("base64"), points });
    const k = image.box.width / layout.screen.width;
    points.forEach(([what, x, y], i) =>
      near(image.at(Math.round(x * k), Math.round(y * k)), verbAt[i], 3, `${what}, night ${atNight}`));
    // By the numbers: the main panel's colour times Night, the radio's night bitmap.
    const main = layout.windows.find((w) => w.section === "Window01").rect;
    const lit = (c) => c.map((v, i) => atNight ? Math.round(v * night[i] / 255) : v);
    near(image.at(Math.round((main.left + main.width / 2) * k), Math.round((main.top + main.height / 2) * k)),
      lit(colours.Window01), 2, "the main panel");
    const radio = layout.windows.find((w) => w.section === "Window03").rect;
    near(image.at(Math.round((radio.left + radio.width / 2) * k), Math.round((radio.top + radio.height / 2) * k)),
      atNight ? lit(radioNight) : colours.Window03, 2, "the radio");
  }
  await showScreen("1024x768", false);
});

test("a click on the gear lever in the Screen view sends its event", async () => {
  await showScreen("1280x1024", false);
  await page.click(".swindow[data-section=Window01] .pgauge[data-key=gauge01] .click-area[data-area='2']");
  await page.locator("#event-log li[data-event='65570'][data-value='0']").waitFor({ timeout: 20000 });
  const s = await getJson(server, "/api/state");
  assert.deepEqual(s.modules[0].events.map((e) => [e.event, e.value, e.area]), [[65570, 0, 2]]);
});

// A drag of the window `section` by (dx, dy) page pixels, from a point of its own away from any gauge.
async function dragWindow(section, dx, dy) {
  const box = await page.locator(`.swindow[data-section=${section}]`).boundingBox();
  const [x, y] = [box.x + box.width * 0.9, box.y + box.height * 0.9];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 6 });
  await page.mouse.up();
}

test("a window dragged in Edit mode and saved changes its window_pos line alone; the .bak is the file before", async () => {
  const size = await showScreen("1024x768", false);
  const verb = await verbLayout(size);
  const k = Number(await page.locator(".screen").getAttribute("data-scale"));
  await page.check("#edit-mode");
  const cases = [
    // A window_pos line of its own: its numbers replaced where they stand.
    { section: "Window02", dx: 120, dy: 60, line: "Window_Pos=" },
    // Placed by position=2: a window_pos line added to its section.
    { section: "Window03", dx: -200, dy: 150, line: "window_pos=" },
  ];
  for (const c of cases) {
    const r = verb.windows.find((w) => w.section === c.section).rect;
    await dragWindow(c.section, c.dx, c.dy);
    const pos = JSON.parse(await page.locator(`.swindow[data-section=${c.section}]`).getAttribute("data-pos"));
    near(pos, [(r.left + c.dx / k) / 1024, (r.top + c.dy / k) / 768], 1.5 / k / 768, `${c.section}'s new place`);
    c.pos = pos;
  }
  const pending = await page.locator("#pending li[data-kind=window_pos]").allInnerTexts();
  assert.equal(pending.length, 2, pending.join("\n"));
  assert.match(pending[0], /^window_pos of \[Window02\]: 0\.000, 0\.000 → 0\.\d{3}, 0\.\d{3}$/);
  assert.match(pending[1], /^window_pos of \[Window03\]: none → 0\.\d{3}, 0\.\d{3}$/);
  // Undone and done again, as every edit is.
  await page.keyboard.press("Control+z");
  assert.equal(await page.locator("#pending li[data-kind=window_pos]").count(), 1);
  await page.keyboard.press("Control+Shift+z");
  assert.equal(await page.locator("#pending li[data-kind=window_pos]").count(), 2);

  // The whole page as the panel builder sees it, the edits listed, for the eye.
  await page.screenshot({ path: path.join(outDir, "screen-view-page.png") });
  await page.keyboard.press("Control+s");
  await page.locator("#edit-status", { hasText: "saved: 2 lines written" }).waitFor();
  const now = readFileSync(cfg, "latin1"), was = original;
  assert.equal(readFileSync(`${cfg}.bak`, "latin1"), was, "the .bak is the file as it was");
  const a = was.split("\r\n"), b = now.split("\r\n");
  const at02 = a.findIndex((l) => l.startsWith("Window_Pos="));
  const radioAt = a.findIndex((l) => l === "ident=12");
  // Exactly the corner's line changed, and one line new in the radio's section after its last key.
  const expected = [...a];
  expected[at02] = `Window_Pos=${c3(cases[0].pos[0])},${c3(cases[0].pos[1])}`;
  expected.splice(radioAt + 2, 0, `window_pos=${c3(cases[1].pos[0])}, ${c3(cases[1].pos[1])}`);
  assert.deepEqual(b, expected);
  // The file as saved puts them where the page shows them, within a pixel.
  const after = await verbLayout(size);
  for (const c of cases) {
    const r = after.windows.find((w) => w.section === c.section).rect;
    near([r.left / 1024, r.top / 768], c.pos, 1.01 / 768, `${c.section} saved`);
  }
  await page.locator(".screen[data-revision='2']").waitFor();
  assert.equal(await page.locator("#pending li[data-kind]").count(), 0);
  await page.uncheck("#edit-mode");
});

// As the file writes fractions: three decimals at least.
const c3 = (v) => v.toFixed(3);

test("a size, a time of day or a place the file cannot take is refused in one line, nothing written", async () => {
  const get = async (p) => {
    const res = await fetch(new URL(p, server.url), { headers: server.headers });
    return { status: res.status, body: res.headers.get("content-type").startsWith("application/json") ? await res.json() : {} };
  };
  for (const [p, says] of [
    ["/api/screen", "name the screen's size: /api/screen?size=1024x768"],
    ["/api/screen?size=1024", "size=1024: expected WIDTHxHEIGHT in pixels, each 1 to 16384 (1024x768)"],
    ["/api/screen?size=0x768", "size=0x768: expected WIDTHxHEIGHT in pixels, each 1 to 16384 (1024x768)"],
    ["/api/screen?size=99999x768", "size=99999x768: expected WIDTHxHEIGHT in pixels, each 1 to 16384 (1024x768)"],
    ["/api/screen?size=1024x768&night=yes", "night= takes 1 (by night) or 0 (by day)"],
    ["/api/screen/backdrop.png?height=-3", "height= takes the screen's height in pixels, 1 to 16384"],
    ["/api/window/99/night.png", "no window 99 on this panel"],
  ]) {
    const r = await get(p);
    assert.equal(r.status, p.includes("/99/") ? 404 : 400, p);
    assert.equal(r.body.error, says, p);
  }
  const before = readFileSync(cfg, "latin1");
  const { revision } = await getJson(server, "/api/panel");
  for (const [edit, says] of [
    [{ kind: "window_pos", window: 2, x: 17, y: 0 }, "window_pos of [Window02]: window_pos 17.000 is outside -16 to 16 (fractions of the screen)"],
    [{ kind: "window_pos", window: 2, x: "0.5", y: 0 }, "\"x\" is not a number"],
    [{ kind: "window_pos", window: 2, x: 0.5 }, "edit 0: no field \"y\""],
    [{ kind: "window_pos", window: 9, x: 0.5, y: 0.5 }, "window_pos of [Window09]: the file has no [Window09]"],
  ]) {
    const r = await postJson(server, "/api/save", { revision, edits: [edit] });
    assert.equal(r.status, 400, JSON.stringify(edit));
    assert.equal(r.body.error, says);
  }
  assert.equal(readFileSync(cfg, "latin1"), before, "nothing written");
});
