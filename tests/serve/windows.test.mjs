// `gaugehost serve --panel` in a real browser (Debian's headless chromium
// through playwright-core): a panel.cfg's window drawn at the scale that
// fits a laptop's screen, a gauge dragged and saved into the file through
// the same save as `place`, the gear lever clicked where it is drawn, a
// save refused when the file changed on disk, and requests that would
// change the file from elsewhere, or name another file, refused.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer, getJson, postJson, modulePath, sleep } from "./harness.mjs";

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const outDir = process.env.SERVE_OUT || mkdtempSync(path.join(tmpdir(), "serve-"));
const sampleCfg = path.join(path.dirname(new URL(import.meta.url).pathname), "../../dist/panel.cfg");

// Wider than the 1024-pixel screen: the page must scale it down.
const FIXTURE = [
  "// a panel of the test's own",
  "[Window Titles]",
  "Window00=Main panel",
  "",
  "[Window00]",
  "size_mm=1200,500",
  "background_color=30,40,50",
  "ident=MAIN_PANEL",
  "gauge00=KVL_TUREN!Altimeter, 20, 20, 300, 300   ; the big one",
  "gauge01=KVL_TUREN!Landing Gear,  400, 40, 200",
  "gauge02=MISSING!Nothing, 700, 40, 100, 100",
  "",
].join("\r\n");

let dir, cfg, server, browser, page;

before(async () => {
  mkdirSync(outDir, { recursive: true });
  dir = mkdtempSync(path.join(tmpdir(), "serve-windows-"));
  cfg = path.join(dir, "panel.cfg");
  writeFileSync(cfg, FIXTURE);
  copyFileSync(modulePath, path.join(dir, "KVL_TUREN.GAU"));
  server = await startServer(["--panel", cfg], null);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForSelector("body[data-ready=yes]");
  await page.waitForFunction(() => window.panelState && window.panelState.tick > 0);
  assert.deepEqual(errors, []);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

const scale = async () => Number(await page.locator(".window").getAttribute("data-scale"));

test("the window is scaled to fit the screen and every gauge drawn where the file puts it", async () => {
  const k = await scale();
  assert.ok(k > 0.3 && k < 1, `scaled down to fit: ${k}`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scrolling");
  const win = await page.locator(".window").boundingBox();
  // Design units are pixels here (no bitmap), so the rectangles are the file's numbers times k.
  for (const [key, x, y, w, h] of [["gauge00", 20, 20, 300, 300], ["gauge01", 400, 40, 200, 200], ["gauge02", 700, 40, 100, 100]]) {
    const box = await page.locator(`.pgauge[data-key=${key}]`).boundingBox();
    for (const [got, want] of [[box.x - win.x, x * k], [box.y - win.y, y * k], [box.width, w * k], [box.height, h * k]])
      assert.ok(Math.abs(got - want) <= 1.5, `${key}: ${got} against ${want}`);
  }
  await page.locator(".pgauge[data-key=gauge02].missing", { hasText: "MISSING" }).waitFor();
  // The 1:1 zoom draws it at its own pixels, scrolling inside its frame, not the page.
  await page.click("#zoom");
  assert.equal(await scale(), 1);
  assert.equal((await page.locator(".window").boundingBox()).width, 1200);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await page.click("#zoom");
});

test("a click on the gear lever where it is drawn sends 65570 0", async () => {
  await page.click(".pgauge[data-key=gauge01] .click-area[data-area='2']");
  await page.locator("#event-log li[data-event='65570'][data-value='0']").waitFor({ timeout: 20000 });
  const s = await getJson(server, "/api/state");
  assert.deepEqual(s.modules[0].events.map((e) => [e.event, e.value, e.area]), [[65570, 0, 2]]);
});

// Alt held, as the user holds it to place a gauge exactly: no snapping.
async function drag(key, dx, dy) {
  const box = await page.locator(`.pgauge[data-key=${key}]`).boundingBox();
  const [x, y] = [box.x + box.width / 3, box.y + box.height / 3];
  await page.mouse.move(x, y);
  await page.keyboard.down("Alt");
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.up("Alt");
}

test("a gauge dragged and saved changes its one line by the pixels over the scale", async () => {
  const k = await scale();
  await page.check("#edit-mode");
  await drag("gauge00", 100, 40);
  const [nx, ny] = [20 + Math.round(100 / k), 20 + Math.round(40 / k)];
  assert.deepEqual(JSON.parse(await page.locator("#readout").getAttribute("data-place")), [nx, ny, 300, 300]);
  // An arrow key nudges one design unit.
  await page.keyboard.press("ArrowRight");
  await page.click("#save");
  await page.locator("#edit-status", { hasText: "saved: 1 line written" }).waitFor();
  await page.locator("#saved-lines li[data-line='9']", { hasText: "gauge00 of [Window00]" }).waitFor();
  assert.ok(await page.isDisabled("#save"), "nothing left to save");
  const before = FIXTURE.split("\r\n"), now = readFileSync(cfg, "latin1").split("\r\n");
  assert.equal(now.length, before.length);
  const changed = now.map((l, i) => i).filter((i) => now[i] !== before[i]);
  assert.deepEqual(changed, [8]);
  assert.match(now[8], new RegExp(`^gauge00=KVL_TUREN!Altimeter, ${nx + 1}, ${ny}, 300, 300 +; the big one$`));
  assert.equal(readFileSync(cfg + ".bak", "latin1"), FIXTURE);
  // The page shows the file as saved.
  const win = await page.locator(".window").boundingBox();
  const box = await page.locator(".pgauge[data-key=gauge00]").boundingBox();
  assert.ok(Math.abs(box.x - win.x - (nx + 1) * k) <= 1.5);
  await page.uncheck("#edit-mode");
});

test("a save after the file changed on disk is refused, the page says so and the file is untouched", async () => {
  const changedOnDisk = readFileSync(cfg, "latin1") + "; edited by hand meanwhile\r\n";
  writeFileSync(cfg, changedOnDisk, "latin1");
  await page.check("#edit-mode");
  await drag("gauge01", 60, 0);
  await page.click("#save");
  await page.locator("#edit-status.refused", { hasText: "changed on disk" }).waitFor();
  assert.equal(readFileSync(cfg, "latin1"), changedOnDisk);
  // Read again, the page shows the file as it now is, and a save works;
  // the edit not saved is dropped only once the user agrees.
  page.once("dialog", (d) => d.accept());
  await page.click("#reload");
  await page.locator("#edit-status", { hasText: "read the file again" }).waitFor();
  await page.uncheck("#edit-mode");
});

test("the corner handle resizes keeping the aspect, Shift frees it, and Save writes W and H", async () => {
  const k = await scale();
  await page.check("#edit-mode");
  const handle = async () => page.locator(".pgauge[data-key=gauge01] .handle").boundingBox();
  const pull = async (dx, dy, shift) => {
    const b = await handle();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    if (shift) await page.keyboard.down("Shift");
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2 + dx, b.y + b.height / 2 + dy, { steps: 4 });
    await page.mouse.up();
    if (shift) await page.keyboard.up("Shift");
    return JSON.parse(await page.locator("#readout").getAttribute("data-place"));
  };
  const w = 200 + Math.round(60 / k);
  assert.deepEqual(await pull(60, 0, false), [400, 40, w, w]);
  const [, , w2, h2] = await pull(0, 30, true);
  assert.deepEqual([w2, h2], [w, w + Math.round(30 / k)]);
  await page.screenshot({ path: path.join(outDir, "panel-window-edit.png") });
  await page.click("#save");
  await page.locator("#edit-status", { hasText: "saved: 1 line written" }).waitFor();
  const line = readFileSync(cfg, "latin1").split("\r\n")[9];
  assert.equal(line, `gauge01=KVL_TUREN!Landing Gear,  400, 40, ${w2}, ${h2}`);
  await page.uncheck("#edit-mode");
});

test("a change from another origin, or one naming a file, changes nothing", async () => {
  const bytes = readFileSync(cfg, "latin1"), bak = readFileSync(cfg + ".bak", "latin1");
  const place = { window: 0, gauge: 0, x: 1, y: 2 };
  const cases = [
    ["a foreign origin", { Origin: "http://evil.example" }, place, 403],
    ["a file named", { Origin: server.origin }, { ...place, file: "/tmp/other.cfg" }, 400],
    ["another panel named", { Origin: server.origin }, { ...place, panel: "/etc/passwd" }, 400],
    ["not JSON", { Origin: server.origin, "Content-Type": "text/plain" }, place, 415],
    ["a window the file lacks", { Origin: server.origin }, { ...place, window: 7 }, 404],
    ["a gauge line the file lacks", { Origin: server.origin }, { ...place, gauge: 9 }, 404],
    ["a size beyond any panel", { Origin: server.origin }, { ...place, width: 99999, height: 5 }, 400],
  ];
  for (const [what, headers, body, status] of cases) {
    const res = await fetch(new URL("/api/place", server.url), {
      method: "POST", headers: { "Content-Type": "application/json", ...server.headers, ...headers },
      body: JSON.stringify(body),
    });
    assert.equal(res.status, status, `${what}: ${await res.text()}`);
  }
  assert.equal(readFileSync(cfg, "latin1"), bytes);
  assert.equal(readFileSync(cfg + ".bak", "latin1"), bak);
});

test("the sample panel.cfg shows all twelve gauges, drawn", async () => {
  const sample = mkdtempSync(path.join(tmpdir(), "serve-sample-"));
  copyFileSync(sampleCfg, path.join(sample, "panel.cfg"));
  const gauges = path.dirname(modulePath);
  const other = await startServer(["--panel", path.join(sample, "panel.cfg"), "--gauges", gauges], null);
  try {
    const p = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await p.goto(other.url);
    await p.waitForSelector("body[data-ready=yes]");
    await p.waitForFunction(() => [...document.querySelectorAll(".pgauge img")].filter((i) => i.naturalWidth > 0).length === 12);
    assert.equal(await p.locator(".pgauge.missing").count(), 0);
    await sleep(300);
    await p.screenshot({ path: path.join(outDir, "panel-window.png") });
    await p.close();
  } finally {
    assert.deepEqual(await other.stop(), { code: 0, signal: null });
  }
});

test("gauges from two module files share the host's variables, set or clicked", async () => {
  const two = mkdtempSync(path.join(tmpdir(), "serve-two-"));
  copyFileSync(modulePath, path.join(two, "KVL_TUREN.GAU"));
  copyFileSync(modulePath, path.join(two, "second.gau"));
  writeFileSync(path.join(two, "panel.cfg"), [
    "[Window00]", "background_color=0,0,0",
    "gauge00=KVL_TUREN!Landing Gear, 0, 0", "gauge01=SECOND!Landing Gear, 300, 0", "gauge02=second!Altimeter, 600, 0", ""].join("\n"));
  const other = await startServer(["--panel", path.join(two, "panel.cfg")], null);
  try {
    const d = await getJson(other, "/api/panel");
    assert.deepEqual(d.windows[0].gauges.map((g) => g.module), [0, 1, 1]);
    const lever = d.modules[0].gauges[d.windows[0].gauges[0].gauge].click_areas.find((a) => a.area === 2).box;
    const click = await postJson(other, "/api/click", { module: 0, gauge: d.windows[0].gauges[0].gauge,
                                                         x: lever[0] + 1, y: lever[1] + 1 });
    assert.deepEqual(click.body.events.map((e) => [e.event, e.value]), [[65570, 0]]);
    assert.equal((await postJson(other, "/api/set", { token: 74, value: 3000 })).status, 200);
    const s = await getJson(other, "/api/state");
    assert.deepEqual(s.modules.map((m) => m.values["331"]), [1, 1]);
    assert.equal(s.modules[1].values["74"], 3000);
    assert.equal((await postJson(other, "/api/click", { module: 2, gauge: 0, x: 1, y: 1 })).status, 404);
  } finally {
    assert.deepEqual(await other.stop(), { code: 0, signal: null });
  }
});
