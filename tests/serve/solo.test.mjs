// A gauge, or a panel.cfg's window, alone on a phone's or a tablet's screen
// (Debian's headless chromium, touch emulated): /gauge/NAME as the command
// line names a gauge and /window/N fill the screen without scrolling; a tap
// on the gear lever sends 65570 0 as a click does, a tap elsewhere shows the
// bar with the gauge's name and the feed's state; the page keeps its
// subscription when the server goes away and comes back on the same port;
// and it passes the same guard and policy as the main page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer, getJson, modulePath, pixelsOffRender, sleep } from "./harness.mjs";

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const outDir = process.env.SERVE_OUT || mkdtempSync(path.join(tmpdir(), "serve-"));
const sampleCfg = path.join(path.dirname(new URL(import.meta.url).pathname), "../../dist/panel.cfg");
const PHONE = { width: 390, height: 844 }, TABLET = { width: 1024, height: 1366 };
const LANDING_GEAR = 10, GEAR_EVENT = 65570;

let one, windows, browser;
const errors = [];

before(async () => {
  mkdirSync(outDir, { recursive: true });
  const dir = mkdtempSync(path.join(tmpdir(), "serve-solo-"));
  copyFileSync(sampleCfg, path.join(dir, "panel.cfg"));
  copyFileSync(modulePath, path.join(dir, "KVL_TUREN.GAU"));
  one = await startServer(["--feed", "udp:127.0.0.1:0"]);
  windows = await startServer(["--panel", path.join(dir, "panel.cfg")], null);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});

after(async () => {
  assert.deepEqual(errors, [], "no errors on the pages");
  if (browser) await browser.close();
  for (const server of [one, windows])
    if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null }, server.output().err);
});

// A page on a touch screen of `viewport`'s size, as a phone or a tablet shows it.
async function touchPage(server, where, viewport) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  const page = await context.newPage();
  page.on("pageerror", (e) => errors.push(`${where}: ${e.message}`));
  await page.goto(new URL(where, server.url).href);
  await page.waitForSelector("body[data-ready]");
  assert.equal(await page.locator("body").getAttribute("data-ready"), "yes", await page.textContent("body"));
  await page.waitForFunction(() => window.panelState);
  return page;
}

test("/gauge/NAME takes a gauge as the command line does; a name that fits none says why", async () => {
  const cases = [  // [path, the gauge it shows]
    ["/gauge/Tachometer", "Tachometer"], ["/gauge/tach", "Tachometer"], ["/gauge/0", "Tachometer"],
    ["/gauge/Engine%20Temp%2FPress", "Engine Temp/Press"], ["/gauge/land", "Landing Gear"],
  ];
  for (const [where, name] of cases) {
    const found = await getJson(one, `/api/find?gauge=${where.slice(7)}`);
    assert.equal(found.name, name, where);
  }
  for (const [where, says] of [["/gauge/nosuch", /no gauge named "nosuch" in .* \(gauges: 0 "Tachometer"/],
                               ["/gauge/f", /"f" is ambiguous .* begins the names of/],
                               ["/gauge/99", /no gauge 99 in .*runs from 0 to 11/]]) {
    const res = await fetch(new URL(`/api/find?gauge=${where.slice(7)}`, one.url));
    assert.equal(res.status, 404, where);
    assert.match((await res.json()).error, says);
    const page = await browser.newPage();
    await page.goto(new URL(where, one.url).href);
    await page.waitForSelector("body[data-ready=error]");
    assert.match(await page.textContent("#message"), says);
    await page.close();
  }
  assert.equal((await fetch(new URL("/api/find?gauge=%zz", one.url))).status, 400);
  // Windows belong to a panel.cfg; gauges there are found in its modules.
  const page = await browser.newPage();
  assert.equal((await page.goto(new URL("/window/0", one.url).href)).status(), 404);
  await page.close();
  assert.deepEqual(await getJson(windows, "/api/find?gauge=KVL_TUREN!tach"), { module: 0, gauge: 0, name: "Tachometer" });
  assert.equal((await getJson(windows, "/api/find?gauge=alt")).name, "Altimeter");
  assert.equal((await fetch(new URL("/api/find?gauge=NOSUCH!tach", windows.url))).status, 404);
});

test("one gauge and one window fill a phone's and a tablet's screen without scrolling", async () => {
  for (const [server, where, size] of [[one, "/gauge/tach", [251, 251]], [one, "/gauge/Landing%20Gear", null],
                                        [windows, "/window/0", [1024, 480]], [windows, "/window/main_panel", [1024, 480]],
                                        [windows, "/gauge/Fuel-Sel", null]]) {
    for (const [screen, viewport] of [["phone", PHONE], ["tablet", TABLET]]) {
      const page = await touchPage(server, where, viewport);
      const what = `${where} on a ${screen}`;
      const scroll = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
      assert.ok(scroll[0] <= viewport.width && scroll[1] <= viewport.height, `${what}: no scrolling, ${scroll}`);
      const box = await page.locator("#frame").boundingBox();
      // As large as the screen allows: one side fills it, the other keeps the aspect.
      const fills = Math.abs(box.width - viewport.width) <= 1 || Math.abs(box.height - viewport.height) <= 1;
      assert.ok(fills, `${what}: ${box.width} x ${box.height}`);
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width + 0.5 && box.y + box.height <= viewport.height + 0.5,
        `${what}: in view`);
      if (size) assert.ok(Math.abs(box.width / box.height - size[0] / size[1]) < 0.01, `${what}: its own aspect`);
      // Every picture drawn, and no control but the gauge itself.
      await page.waitForFunction(() => [...document.querySelectorAll("#frame img")].every((i) => i.complete && i.naturalWidth > 0));
      assert.equal(await page.locator("input, select, button").count(), 0, `${what}: no controls`);
      assert.match(await page.locator("body").getAttribute("data-wake"), /^(held|unsupported|refused: \w+)$/);
      if (where === "/gauge/tach" && screen === "phone") await page.screenshot({ path: path.join(outDir, "solo-phone.png") });
      if (where === "/window/0") await page.screenshot({ path: path.join(outDir, `solo-window-${screen}.png`) });
      await page.context().close();
    }
  }
});

// The screen point of face point (x, y) of a picture shown in `box`.
const onFace = (box, face, x, y) => [box.x + (x + 0.5) * box.width / face.width, box.y + (y + 0.5) * box.height / face.height];

test("a tap on the gear lever sends 65570 0 on a touch screen; a tap off every control shows the bar", async () => {
  const gear = (await getJson(one, "/api/panel")).gauges[LANDING_GEAR];
  const page = await touchPage(one, "/gauge/Landing%20Gear", PHONE);
  const before = (await getJson(one, "/api/state")).events_sent;
  const box = await page.locator("#frame").boundingBox();
  // The lever's knob at face (218, 62), as the main page's test clicks it.
  await page.touchscreen.tap(...onFace(box, gear, 218, 62));
  await page.waitForFunction(() => document.body.dataset.lastClick === "send_event 65570 0");
  const s = await getJson(one, "/api/state");
  assert.equal(s.events_sent, before + 1, "one tap, one event");
  assert.deepEqual([s.events.at(-1).event, s.events.at(-1).value, s.events.at(-1).gauge], [GEAR_EVENT, 0, LANDING_GEAR]);
  assert.equal(await page.locator("#bar").isVisible(), false, "a tap on a control is not a tap for the bar");

  // Off every click area: the bar, with the gauge's name and the feed's state.
  const inArea = (x, y) => gear.click_areas.some((a) => x >= a.box[0] && y >= a.box[1] && x < a.box[0] + a.box[2] && y < a.box[1] + a.box[3]);
  let spot = null;
  for (let y = 2; !spot && y < gear.height; y += 8)
    for (let x = 2; !spot && x < gear.width; x += 8) if (!inArea(x, y)) spot = [x, y];
  assert.ok(spot, "a point in no click area");
  await page.touchscreen.tap(...onFace(box, gear, ...spot));
  await page.locator("#bar").waitFor({ state: "visible" });
  assert.equal(await page.textContent("#name"), "Landing Gear");
  assert.match(await page.textContent("#feed"), /^feed at udp:127\.0\.0\.1:\d+: waiting for the simulator$/);
  await page.touchscreen.tap(...onFace(box, gear, ...spot));
  await page.locator("#bar").waitFor({ state: "hidden" });
  assert.equal((await getJson(one, "/api/state")).events_sent, before + 1, "taps for the bar send nothing");
  await page.context().close();

  // The same lever where the panel.cfg's window draws it.
  const layout = await getJson(windows, "/api/panel");
  const placed = layout.windows[0].gauges.find((g) => g.module >= 0 && layout.modules[g.module].gauges[g.gauge].name === "Landing Gear");
  const win = await touchPage(windows, "/window/0", TABLET);
  const frame = await win.locator("#frame").boundingBox();
  const k = frame.width / layout.windows[0].width;
  const [left, top, width, height] = placed.rect;
  await win.touchscreen.tap(...onFace({ x: frame.x + left * k, y: frame.y + top * k, width: width * k, height: height * k }, gear, 218, 62));
  await win.waitForFunction(() => document.body.dataset.lastClick === "send_event 65570 0");
  const ws = await getJson(windows, "/api/state");
  assert.deepEqual(ws.modules[placed.module].events.map((e) => [e.event, e.value]).at(-1), [GEAR_EVENT, 0]);
  await win.context().close();
});

test("a dropped connection is recovered: the server started again on the same port, the state read again", async () => {
  let server = await startServer(["--set", "rpm=600"]);
  const page = await touchPage(server, "/gauge/tach", PHONE);
  try {
    await page.waitForFunction(() => document.querySelector("#frame img").dataset.revision === "1");
    assert.equal(await page.evaluate(() => window.panelState.values["390"]), 600);
    const port = server.port;
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
    await page.locator("#notice.shown", { hasText: "the server does not answer" }).waitFor();
    await sleep(1500);  // a try or two at nothing
    server = await startServer(["--set", "rpm=2000"], undefined, { port });
    await page.waitForFunction(() => Number(document.body.dataset.reconnects) >= 1, null, { timeout: 15000 });
    await page.waitForFunction(() => window.panelState.values["390"] === 2000);
    await page.locator("#notice").waitFor({ state: "hidden" });
    // The new run counts its revisions from 1 again: the page asked for the picture anew all the same.
    await page.waitForFunction(() => document.querySelector("#frame img").dataset.revision === "1");
    assert.equal(await pixelsOffRender(page, "#frame img", "Tachometer", ["rpm=2000"], path.join(outDir, "solo-again.png")), 0);
  } finally {
    await page.context().close();
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
  }
});

test("through the address with its token: the page is let in by its token alone, under the same policy", async () => {
  const remote = await startServer(["--bind", "127.0.0.2"]);
  try {
    for (const where of ["/gauge/tach", "/solo.js", "/api/find?gauge=tach"]) {
      const bare = await fetch(new URL(where, remote.origin));
      assert.equal(bare.status, 401, `${where} without the token`);
    }
    const res = await fetch(new URL(`/gauge/tach?token=${remote.token}`, remote.origin));
    assert.equal(res.status, 200);
    assert.match(res.headers.get("set-cookie"), /HttpOnly; SameSite=Strict/);
    assert.match(res.headers.get("content-security-policy"), /script-src 'self'/);
    assert.doesNotMatch(await res.text(), /<script>|<style>/, "no inline script or style");
    const page = await touchPage(remote, `/gauge/tach?token=${remote.token}`, PHONE);
    assert.equal(new URL(page.url()).search, "", "the token out of the address bar");
    await page.waitForFunction(() => document.querySelector("#frame img").naturalWidth === 251);
    await page.context().close();
  } finally {
    assert.deepEqual(await remote.stop(), { code: 0, signal: null });
  }
});
