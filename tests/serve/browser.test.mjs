// The live panel in a real browser: Debian's headless chromium, driven by
// playwright-core, against `gaugehost serve` on the built module. A pilot's
// session: move the engine speed and watch both tachometer hands turn at
// their limit, click the fuel selector and the gear lever and see the
// events logged and the pictures answer; then the same page in windows from
// a laptop's to a desktop's, laid out for each. Ends with a screenshot.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer, getJson, gaugehost, modulePath, sleep } from "./harness.mjs";

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const outDir = process.env.SERVE_OUT || mkdtempSync(path.join(tmpdir(), "serve-"));

const TACHOMETER = 0, LANDING_GEAR = 10, FUEL_SELECTOR = 11;
const GEAR_TOKEN = 331, SELECTOR_TOKEN = 307;

let server, browser, page, panel;
const requests = [];  // everything the page asked the server for

before(async () => {
  mkdirSync(outDir, { recursive: true });
  // A cruise, but the engine stopped: the tachometer has far to go.
  // SERVE_BIND: the same session through the address with the token.
  const bind = process.env.SERVE_BIND;
  server = await startServer(["--set", "390=0", ...(bind ? ["--bind", bind] : [])]);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  page = await browser.newPage({ viewport: { width: 1440, height: 1040 } });
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("request", (r) => requests.push({ url: new URL(r.url()), type: r.resourceType() }));
  await page.goto(server.url);
  await page.waitForSelector("body[data-ready=yes]");
  await page.waitForFunction(() => window.panelState && window.panelState.tick > 0);
  assert.deepEqual(pageErrors, []);
  if (server.token) {
    // The token went into a cookie the page's script cannot read, and out
    // of the address bar.
    assert.equal(await page.evaluate(() => document.cookie), "");
    assert.equal(page.url(), `${server.origin}/`);
  }
  panel = await getJson(server, "/api/panel");
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    const how = await server.stop();
    assert.deepEqual(how, { code: 0, signal: null }, `the server stops cleanly on SIGTERM: ${server.output().err}`);
  }
});

const state = () => getJson(server, "/api/state");

// The page's own copy of the state, as the server last pushed it.
const pageState = () => page.evaluate(() => window.panelState);

async function waitFor(what, check, seconds = 20) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const s = await state();
    if (check(s)) return s;
    if (Date.now() > deadline) assert.fail(`${what} within ${seconds} s; state at update ${s.tick}`);
    await sleep(20);
  }
}

// A gauge's picture as the page holds it against `gaugehost render` of the
// same gauge and variables: the face the page built up from the server's
// patches, update after update, must be the host's drawing, pixel for pixel.
async function assertPageShowsRender(index, gaugeName, assignments) {
  const file = path.join(outDir, `render-${index}.png`);
  const run = spawnSync(gaugehost, ["render", modulePath, gaugeName, ...assignments.flatMap((a) => ["--set", a]), "-o", file]);
  assert.equal(run.status, 0, `gaugehost render: ${run.stderr}`);
  const rendered = readFileSync(file).toString("base64");
  const differing = await page.evaluate(async ({ index, rendered }) => {
    // The render is decoded from bytes: the page's policy lets it show
    // pictures of its own server only.
    const pixels = (img) => {
      const c = document.createElement("canvas");
      c.width = img.width; c.height = img.height;
      const cx = c.getContext("2d");
      cx.drawImage(img, 0, 0);
      return cx.getImageData(0, 0, c.width, c.height).data;
    };
    const held = document.querySelector(`.face[data-index="${index}"] canvas.picture`);
    const bytes = Uint8Array.from(atob(rendered), (c) => c.charCodeAt(0));
    const a = held.getContext("2d").getImageData(0, 0, held.width, held.height).data;
    const b = pixels(await createImageBitmap(new Blob([bytes], { type: "image/png" })));
    if (a.length !== b.length) return -1;
    let n = 0;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++n;
    return n;
  }, { index, rendered });
  assert.equal(differing, 0, `${gaugeName}: the page's picture is the host's render of ${assignments}`);
}

// Until the page shows gauge `index` at `revision`.
async function waitForPicture(index, revision) {
  await page.waitForFunction(({ index, revision }) =>
    document.querySelector(`.face[data-index="${index}"]`).dataset.revision === String(revision), { index, revision });
}

test("the page lays out every gauge, labelled, with its tooltip id and click areas", async () => {
  assert.equal(panel.gauges.length, 12);
  const captions = await page.$$eval("figure.gauge figcaption", (els) => els.map((e) => e.textContent));
  assert.deepEqual(captions, panel.gauges.map((g) => g.name));

  // Hovering shows the gauge's help_id, or says it has none.
  for (const [index, text] of [[TACHOMETER, "tooltip 43880"], [3, "no tooltip"], [FUEL_SELECTOR, "tooltip 43821"]]) {
    const tip = page.locator(`.face[data-index="${index}"] .tooltip`);
    await page.mouse.move(0, 0);
    assert.equal(await tip.isVisible(), false, `gauge ${index}'s tooltip hidden until hovered`);
    await page.hover(`.face[data-index="${index}"]`, { position: { x: 30, y: 30 } });
    assert.equal(await tip.isVisible(), true);
    assert.match(await tip.textContent(), new RegExp(`^${text}\\b`));
  }

  // Cursor 5 is a hand over every click area; a face without areas keeps the arrow.
  const cursorAt = (selector) => page.$eval(selector, (e) => getComputedStyle(e).cursor);
  const selectorAreas = await page.$$(`.face[data-index="${FUEL_SELECTOR}"] .click-area`);
  assert.equal(selectorAreas.length, 4);
  for (const a of selectorAreas) assert.equal(await a.evaluate((e) => getComputedStyle(e).cursor), "pointer");
  assert.equal(await cursorAt(`.face[data-index="${LANDING_GEAR}"] .click-area[data-area="2"]`), "pointer");
  assert.notEqual(await cursorAt(`.face[data-index="${TACHOMETER}"]`), "pointer");
});

test("one control per variable each gauge shows, grouped per gauge", async () => {
  for (const g of panel.gauges) {
    const tokens = new Set(g.needles.map((n) => n.token).concat(g.icons.map((i) => i.token)).filter((t) => t !== 0));
    const rows = await page.$$eval(`fieldset[data-index="${g.index}"] .control`, (els) => els.map((e) => Number(e.dataset.token)));
    assert.deepEqual(new Set(rows), tokens, `${g.name}'s controls`);
    assert.equal(rows.length, tokens.size, `${g.name}: one control per token`);
  }
  // The tachometer's slider spans both hands' tables: 0 to 10000.
  const slider = page.locator(`fieldset[data-index="${TACHOMETER}"] input[type=range]`);
  assert.equal(await slider.getAttribute("min"), "0");
  assert.equal(await slider.getAttribute("max"), "10000");
  // Icons get a selector, each option naming the frame it shows.
  const options = await page.$$eval(`fieldset[data-index="${FUEL_SELECTOR}"] select option`, (els) => els.map((e) => e.textContent));
  assert.deepEqual(options, ["0 (frame 0)", "1 (frame 3)", "2 (frame 1)", "3 (frame 2)"]);
});

test("the tachometer's hands turn to 2600 at no more than 6 degrees an update", async () => {
  const before = await state();
  const hands = before.gauges[TACHOMETER].needles;
  assert.equal(hands.length, 2);
  for (const h of hands) assert.equal(h.angle, 0, "both hands start on the 0 mark");

  await page.locator(`fieldset[data-index="${TACHOMETER}"] input[type=range]`).fill("2600");
  // The next update reads the new speed and gives the hands their targets.
  await waitFor("the hands given 2600's angles", (s) =>
    s.values["390"] === 2600 && s.gauges[TACHOMETER].needles[1].target_unwrapped > 900);

  // Samples far more often than the server updates, so that every update
  // or two is seen; the limit holds however many updates lie between two.
  // The hands need about 9 s; the deadline leaves room for a machine busy
  // with other tests.
  const samples = [];
  const deadline = Date.now() + 90000;
  for (;;) {
    const s = await state();
    samples.push({ tick: s.tick, needles: s.gauges[TACHOMETER].needles });
    if (s.gauges[TACHOMETER].needles.every((n) => n.settled)) break;
    assert.ok(Date.now() < deadline, `the hands settle within 90 s (update ${s.tick})`);
    await sleep(10);
  }
  for (let i = 1; i < samples.length; ++i) {
    const [a, b] = [samples[i - 1], samples[i]];
    const updates = b.tick - a.tick;
    for (let h = 0; h < 2; ++h) {
      const moved = Math.abs(b.needles[h].unwrapped - a.needles[h].unwrapped);
      assert.ok(moved <= 6 * updates + 1e-9, `hand ${h} moved ${moved}° in ${updates} updates (update ${b.tick})`);
      assert.ok(Math.abs(b.needles[h].step) <= 6 + 1e-9, `hand ${h}'s last step ${b.needles[h].step}°`);
    }
  }
  const last = samples.at(-1);
  const [shortHand, longHand] = last.needles;
  assert.ok(Math.abs(shortHand.angle - 93.47) < 0.01, `short hand at ${shortHand.angle}`);
  assert.ok(Math.abs(longHand.angle - 214.67) < 0.01, `long hand at ${longHand.angle}`);
  // The long hand turns 2.6 times round to get there: 934.67° at 6° an
  // update is at least 156 updates, not one jump.
  assert.ok(Math.abs(longHand.unwrapped - 934.67) < 0.01);
  assert.ok(last.tick - before.tick >= 156, `${last.tick - before.tick} updates to settle`);
  assert.ok(samples.some((s) => s.needles[1].step === 6), "the long hand turned a full 6° on some update");

  // The page follows: its readout and the picture it shows.
  await page.waitForFunction(() => window.panelState.gauges[0].needles.every((n) => n.settled));
  assert.equal(await page.locator('figure[data-index="0"] .readout').textContent(), "93.5° · 214.7°");
  await waitForPicture(TACHOMETER, (await state()).gauges[TACHOMETER].revision);
  await assertPageShowsRender(TACHOMETER, "Tachometer", ["390=2600"]);
});

test("a click in the fuel selector's left box sends 65962 2 and the pointer turns to frame 1", async () => {
  const before = await state();
  assert.equal(before.values[SELECTOR_TOKEN], 1, "cruising on both tanks");
  assert.equal(before.gauges[FUEL_SELECTOR].icons[0].frame, 3);

  await page.click(`.face[data-index="${FUEL_SELECTOR}"] .click-area[data-area="3"]`);
  const logged = page.locator("#event-log li", { hasText: "65962 2" });
  await logged.waitFor({ timeout: 20000 });
  assert.equal(await logged.count(), 1);
  assert.equal(await logged.getAttribute("data-event"), "65962");
  assert.equal(await logged.getAttribute("data-value"), "2");

  const after = await waitFor("the pointer on frame 1", (s) => s.gauges[FUEL_SELECTOR].icons[0].frame === 1);
  assert.equal(after.values[SELECTOR_TOKEN], 2);
  assert.equal(after.gauges[FUEL_SELECTOR].icons[0].resource_id, 8452);
  assert.equal(after.events_sent, before.events_sent + 1, "one click, one event");
  await page.waitForFunction(() => JSON.parse(document.querySelector('figure[data-index="11"] .readout').dataset.frames || "[]")[0] === 1);
  assert.equal(await page.locator(`fieldset[data-index="${FUEL_SELECTOR}"] select`).inputValue(), "2");

  await waitForPicture(FUEL_SELECTOR, after.gauges[FUEL_SELECTOR].revision);
  await assertPageShowsRender(FUEL_SELECTOR, "Fuel-Selector", ["307=2"]);

  // The face centre lies in no box: nothing is sent. The browser clicks on
  // whole window pixels; the page names the face pixel under that one.
  const box = await page.locator(`.face[data-index="${FUEL_SELECTOR}"]`).boundingBox();
  const [cx, cy] = [Math.round(box.x + 126.5 * box.width / 251), Math.round(box.y + 126.5 * box.height / 251)];
  const [fx, fy] = [Math.floor((cx - box.x) * 251 / box.width), Math.floor((cy - box.y) * 251 / box.height)];
  assert.ok(Math.abs(fx - 126) <= 1 && Math.abs(fy - 126) <= 1, `(${fx}, ${fy}) by the centre`);
  await page.mouse.click(cx, cy);
  await page.locator("#last-click", { hasText: `Fuel-Selector (${fx}, ${fy}): no click area` }).waitFor({ timeout: 20000 });
  assert.equal((await state()).events_sent, after.events_sent);
});

test("two clicks on the gear lever send 65570 0 twice and move the gear down and up again", async () => {
  const gear = [];
  const seen = async () => {
    const s = await state();
    gear.push(s.values[GEAR_TOKEN]);
    return s;
  };
  const start = await seen();
  assert.equal(start.values[GEAR_TOKEN], 0);
  const lever = `.face[data-index="${LANDING_GEAR}"] .click-area[data-area="2"]`;

  await page.click(lever);
  await waitFor("the gear down", (s) => s.values[GEAR_TOKEN] === 1 && s.gauges[LANDING_GEAR].icons[0].frame === 1);
  await seen();
  await page.click(lever);
  await waitFor("the gear up again", (s) => s.values[GEAR_TOKEN] === 0 && s.gauges[LANDING_GEAR].icons[0].frame === 0);
  const end = await seen();
  assert.deepEqual(gear, [0, 1, 0]);

  const gearEvents = page.locator("#event-log li", { hasText: "65570 0" });
  await page.waitForFunction(() => document.querySelectorAll('#event-log li[data-event="65570"]').length === 2);
  assert.equal(await gearEvents.count(), 2);
  const logged = end.events.filter((e) => e.event === 65570);
  assert.deepEqual(logged.map((e) => [e.value, e.gauge, e.area]), [[0, LANDING_GEAR, 2], [0, LANDING_GEAR, 2]]);
  assert.deepEqual(logged.map((e) => e.effect), ["token 331 0 -> 1", "token 331 1 -> 0"]);
});

test("the page subscribed once, polls nothing, takes the steps the updates bring and asks for nothing while nothing moves", async () => {
  const paths = requests.map((r) => r.url.pathname);
  assert.equal(paths.filter((p) => p === "/api/updates").length, 1, "one subscription");
  assert.equal(paths.filter((p) => p === "/api/state").length, 0, "no polling");
  assert.equal(paths.filter((p) => /^\/api\/gauge\/\d+\.png$/.test(p)).length, 0, "no whole picture fetched");
  const pictures = () => requests.filter((r) => /^\/api\/gauge\/\d+\.patch$/.test(r.url.pathname));
  for (const g of panel.gauges.filter((g) => !g.missing))
    assert.ok(pictures().some((r) => r.url.href === new URL(`/api/gauge/${g.index}.patch?from=0`, server.origin).href),
      `${g.name}: its whole face asked for first`);
  // The updates bring the steps along: the tachometer turned through well
  // over a hundred revisions while the page asked for a handful.
  const tachometer = pictures().filter((r) => r.url.pathname === `/api/gauge/${TACHOMETER}.patch`).length;
  const revisions = (await state()).gauges[TACHOMETER].revision;
  assert.ok(revisions > 100, `${revisions} revisions`);
  assert.ok(tachometer * 10 < revisions, `${tachometer} requests for ${revisions} revisions of the tachometer`);
  // All standing still: a second of updates brings no picture.
  await waitFor("every needle settled", (s) => s.gauges.every((g) => g.needles.every((n) => n.settled)));
  await sleep(200);
  const before = pictures().length;
  const tick = (await state()).tick;
  await waitFor("18 more updates", (s) => s.tick >= tick + 18);
  assert.equal(pictures().length, before, "no picture asked for while nothing moved");
});

// The window resized as a user would, and the page laid out again for it.
async function resize(width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForSelector(`body[data-fitted="${width}x${height}"]`);
}

// Where face pixel (x, y) of a gauge is drawn now, on whole window pixels
// as a mouse lands, and the face pixel the page must name for that point.
async function drawnPoint(index, [x, y]) {
  const face = page.locator(`.face[data-index="${index}"]`);
  await face.scrollIntoViewIfNeeded();
  const box = await face.boundingBox();
  const g = panel.gauges[index];
  const at = [Math.round(box.x + (x + 0.5) * box.width / g.width), Math.round(box.y + (y + 0.5) * box.height / g.height)];
  const named = [Math.floor((at[0] - box.x) * g.width / box.width), Math.floor((at[1] - box.y) * g.height / box.height)];
  return { at, named, scale: box.width / g.width };
}

// From a laptop beside the simulator to a desktop; the narrowest puts the
// controls below the gauges. Beside them, the whole panel is in view.
const windows = [
  { width: 1024, height: 768, beside: true },
  { width: 1366, height: 768, beside: true },
  { width: 1920, height: 1080, beside: true, native: true },
  { width: 800, height: 600, beside: false },
];

for (const w of windows) {
  test(`at ${w.width} x ${w.height} the page fits the window, and clicks and tooltips land at the drawn scale`, async () => {
    await resize(w.width, w.height);
    // Every face drawn at the size it is laid out at (device pixels).
    await page.waitForFunction(() => [...document.querySelectorAll(".face canvas.shown")].every((c) =>
      c.width === Math.max(1, Math.round(c.clientWidth * devicePixelRatio))));
    const layout = await page.evaluate(() => {
      window.scrollTo(0, 0);
      const box = (e) => e.getBoundingClientRect().toJSON();
      return {
        scrollWidth: document.documentElement.scrollWidth, innerWidth, innerHeight,
        panel: box(document.querySelector("#panel")), aside: box(document.querySelector("aside")),
        faces: [...document.querySelectorAll(".face")].map((f) => {
          const held = f.querySelector("canvas.picture");
          return { index: Number(f.dataset.index), ...box(f), natural: [held.width, held.height] };
        }),
      };
    });
    assert.ok(layout.scrollWidth <= layout.innerWidth, `no sideways scrolling: ${layout.scrollWidth} > ${layout.innerWidth}`);
    const inPanel = (f) => f.left >= layout.panel.left && f.right <= layout.panel.right &&
      f.top >= layout.panel.top && f.bottom <= layout.panel.bottom;
    assert.deepEqual(layout.faces.filter((f) => !inPanel(f)).map((f) => f.index), [], "every face inside the panel");
    if (w.beside) {
      assert.ok(layout.aside.left >= layout.panel.right, "the controls beside the gauges");
      assert.ok(layout.panel.bottom <= layout.innerHeight, `every gauge in view: panel bottom ${layout.panel.bottom}`);
    } else {
      assert.ok(layout.aside.top >= layout.panel.bottom, "the controls below the gauges");
    }
    // The server's own pictures, every face drawn at one scale, keeping its aspect, never enlarged.
    const scale = layout.faces[0].width / panel.gauges[0].width;
    assert.ok(scale > 0.3 && scale <= 1, `faces at ${scale}`);
    if (w.native) assert.equal(scale, 1, "room for the pictures at their own size");
    for (const f of layout.faces) {
      const g = panel.gauges[f.index];
      assert.deepEqual(f.natural, [g.width, g.height], `${g.name}: the server's picture`);
      assert.ok(Math.abs(f.width - g.width * scale) <= 1 && Math.abs(f.height - g.height * scale) <= 1,
        `${g.name} drawn ${f.width} x ${f.height} at scale ${scale}`);
    }

    // Every control, each face and each click area on it, in reach by
    // scrolling up or down alone: inside the window and on top where it is.
    const unreachable = await page.evaluate(() => {
      const out = [];
      for (const e of document.querySelectorAll("aside input, aside select, .face, .click-area")) {
        let r = e.getBoundingClientRect();
        window.scrollBy(0, r.top + r.height / 2 - innerHeight / 2);
        r = e.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const inside = r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;
        if (window.scrollX !== 0 || !inside || !(hit === e || e.contains(hit)))
          out.push(`${e.tagName} ${e.dataset.token || e.dataset.index || e.dataset.area || ""} at ${JSON.stringify(r)}`);
      }
      window.scrollTo(0, 0);
      return out;
    });
    assert.deepEqual(unreachable, []);

    // Tooltips show, within their faces, in the first and the last column.
    for (const index of [TACHOMETER, 7]) {
      const { at } = await drawnPoint(index, [40, 40]);
      await page.mouse.move(...at);
      const tip = page.locator(`.face[data-index="${index}"] .tooltip`);
      assert.equal(await tip.isVisible(), true, `gauge ${index}'s tooltip on hover`);
      const [t, f] = [await tip.boundingBox(), await page.locator(`.face[data-index="${index}"]`).boundingBox()];
      assert.ok(t.x >= f.x - 0.5 && t.x + t.width <= f.x + f.width + 0.5, `gauge ${index}'s tooltip inside its face`);
    }

    // The lever's knob at face (218, 62) sends 65570 0. Its click area
    // spans face (10, 10) to (240, 240): a point beyond that corner sends
    // nothing, where reading the drawn offset as face pixels would land in it.
    const before = await state();
    const knob = await drawnPoint(LANDING_GEAR, [218, 62]);
    assert.ok(Math.abs(knob.named[0] - 218) <= 1 && Math.abs(knob.named[1] - 62) <= 1, `the knob at ${knob.named}`);
    await page.mouse.click(...knob.at);
    await page.locator("#last-click", { hasText: `Landing Gear (${knob.named.join(", ")}): area 2, send_event 65570 0` })
      .waitFor({ timeout: 20000 });
    const sent = await waitFor("the gear lever's event", (s) => s.events_sent === before.events_sent + 1);
    assert.deepEqual(sent.events.map((e) => [e.gauge, e.area, e.event, e.value]).at(-1), [LANDING_GEAR, 2, 65570, 0]);

    const corner = await drawnPoint(LANDING_GEAR, [246, 246]);
    await page.mouse.click(...corner.at);
    await page.locator("#last-click", { hasText: `Landing Gear (${corner.named.join(", ")}): no click area there` })
      .waitFor({ timeout: 20000 });
    assert.ok(corner.named.every((c) => c > 240), `${corner.named} beyond the lever's area`);
    assert.equal((await state()).events_sent, sent.events_sent, "nothing sent from beyond the area");
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(outDir, `fit-${w.width}x${w.height}.png`) });
  });
}

test("a screenshot of the panel in a 1366 x 768 window", async () => {
  const file = path.join(outDir, "serve.png");
  await resize(1366, 768);
  await page.evaluate(() => window.scrollTo(0, 0));
  // With a tooltip showing, as when a pilot points at a gauge.
  const { at } = await drawnPoint(TACHOMETER, [40, 200]);
  await page.mouse.move(...at);
  const png = await page.screenshot({ path: file });
  // A PNG the size of the window, and the panel in it.
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1366, 768]);
  console.log(`screenshot: ${file}`);
});
