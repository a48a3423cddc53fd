// `gaugehost serve --feed` in Debian's headless chromium: a test sender
// (`gaugehost feed send`) drives the Tachometer from 600 to 2800 rpm over
// UDP while the single-gauge page's picture follows it and the main page's
// slider follows, disabled and marked; bad lines and a datagram too large
// are counted and shown, never applied; a thousand datagrams a second are
// folded to the feed's rate; two seconds without one and both pages say
// the feed is silent while the values hold.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer, getJson, feedSend, pixelsOffRender, sleep } from "./harness.mjs";

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const outDir = process.env.SERVE_OUT || mkdtempSync(path.join(tmpdir(), "serve-"));
const RPM = 390, AIRSPEED = 61;

let server, browser, solo, main;
const errors = [];

before(async () => {
  mkdirSync(outDir, { recursive: true });
  server = await startServer(["--feed", "udp:127.0.0.1:0", "--set", "rpm=600"]);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  solo = await browser.newPage({ viewport: { width: 390, height: 844 } });
  main = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  for (const page of [solo, main]) page.on("pageerror", (e) => errors.push(e.message));
  await solo.goto(new URL("/gauge/tach", server.url).href);
  await main.goto(server.url);
  for (const page of [solo, main]) {
    await page.waitForSelector("body[data-ready=yes]");
    await page.waitForFunction(() => window.panelState && window.panelState.feed);
  }
});

after(async () => {
  assert.deepEqual(errors, [], "no errors on the pages");
  if (browser) await browser.close();
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null }, server.output().err);
});

const state = () => getJson(server, "/api/state");

async function until(what, check, seconds = 15) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const s = await state();
    if (check(s)) return s;
    if (Date.now() > deadline) assert.fail(`${what} within ${seconds} s: ${JSON.stringify(s.feed)}`);
    await sleep(25);
  }
}

const nondecreasing = (xs) => xs.every((x, i) => i === 0 || x >= xs[i - 1]);

test("before any datagram the feed waits, and the state says where it listens", async () => {
  const s = await state();
  assert.match(s.feed.address, /^udp:127\.0\.0\.1:\d+$/);
  assert.equal(s.feed.state, "waiting");
  assert.deepEqual([s.feed.datagrams, s.feed.updates, s.feed.bad_lines, s.feed.tokens], [0, 0, 0, []]);
  assert.equal(s.feed.seconds_since_update, null);
  assert.equal(s.values[RPM], 600);
});

test("a test sender drives the Tachometer from 600 to 2800 rpm and the page's picture follows", async () => {
  const picture = () => solo.evaluate(() => {
    const s = window.panelState;
    return { rpm: s.values["390"], angle: s.gauges[0].needles[0].unwrapped, feed: s.feed.state,
             shown: Number(document.querySelector("#frame img").dataset.revision) };
  });
  const seen = [];
  for (let rpm = 600; rpm <= 2800; rpm += 100) {
    await feedSend(server, [`rpm=${rpm}`], { times: 3, rate: 30 });
    seen.push(await picture());
  }
  const s = await until("the needles settled on 2800", (s) => s.values[RPM] === 2800 && s.gauges[0].needles.every((n) => n.settled));
  assert.deepEqual(new Set(seen.map((p) => p.feed)), new Set(["live"]), "live while it sends");
  assert.deepEqual(s.feed.tokens, [RPM]);
  // What the page was told and what it showed moved one way, many steps.
  assert.ok(nondecreasing(seen.map((p) => p.rpm)), `rpm as the page saw it: ${seen.map((p) => p.rpm)}`);
  assert.ok(nondecreasing(seen.map((p) => p.angle)), `the needle turned one way: ${seen.map((p) => p.angle)}`);
  assert.ok(new Set(seen.map((p) => p.shown)).size >= 8, `the picture was asked again and again: ${seen.map((p) => p.shown)}`);
  // Once settled, the picture shown is the host's render of 2800 rpm.
  await solo.waitForFunction((r) => document.querySelector("#frame img").dataset.revision === String(r), s.gauges[0].revision);
  assert.equal(await pixelsOffRender(solo, "#frame img", "Tachometer", ["rpm=2800"], path.join(outDir, "feed-2800.png")), 0);

  // The main page's tachometer controls follow, disabled and marked.
  const slider = main.locator('input[type=range][data-token="390"]').first();
  await main.waitForFunction(() => document.querySelector('input[type=range][data-token="390"]').value === "2800");
  assert.equal(await slider.isDisabled(), true);
  const mark = await main.locator('.control[data-token="390"] label').first()
    .evaluate((l) => [l.closest(".control").classList.contains("fed"), getComputedStyle(l, "::after").content]);
  assert.deepEqual(mark, [true, '" · from the feed"']);
  // A variable the feed has not sent keeps its control.
  assert.equal(await main.locator(`input[type=range][data-token="${AIRSPEED}"]`).first().isDisabled(), false);
  await main.screenshot({ path: path.join(outDir, "feed-main.png") });
});

test("bad lines and a datagram too large are counted and shown, never applied; the good lines beside them are", async () => {
  const before = (await state()).feed;
  await feedSend(server, ["rpm=fast", "airspeed=250", "fuel=70"]);
  let s = await until("the bad lines counted", (s) => s.feed.bad_lines === before.bad_lines + 2);
  assert.equal(s.values[RPM], 2800, "the bad rpm is not applied");
  assert.equal(s.values[AIRSPEED], 250, "the good line beside it is");
  assert.deepEqual(s.feed.last_refused, { line: "fuel=70", reason: "fuel (389) takes 0 to 1 (fraction of full), not 70" });
  await main.locator("#feed-status", { hasText: 'last refused "fuel=70"' }).waitFor();
  await solo.locator("#feed.bad", { hasText: 'the last "fuel=70"' }).waitFor({ state: "attached" });

  await feedSend(server, ["rpm=1000,".repeat(500)]);  // 4500 bytes
  s = await until("the datagram refused whole", (s) => s.feed.too_large === before.too_large + 1);
  assert.equal(s.values[RPM], 2800);
  assert.match(s.feed.last_refused.reason, /more than 4096 bytes: none of it applied/);
});

test("a thousand datagrams a second are folded: at most 60 updates a second reach the panel", async () => {
  const before = (await state()).feed;
  const started = Date.now();
  await feedSend(server, ["rpm=2800"], { times: 1000, rate: 1000 });
  const s = await until("the last update handed on", (s) => s.feed.datagrams >= before.datagrams + 990 && s.feed.folded > before.folded);
  const seconds = (Date.now() - started) / 1000;
  const updates = s.feed.updates - before.updates;
  assert.ok(updates <= 60 * seconds + 2, `${updates} updates in ${seconds} s`);
  assert.ok(updates >= 10, `${updates} updates handed on, not none`);
  assert.ok(s.feed.folded - before.folded >= 900, `folded ${s.feed.folded - before.folded}`);
});

test("two seconds without a datagram: the pages say the feed is silent and the values hold", async () => {
  await feedSend(server, ["rpm=2750"]);
  const sent = Date.now();
  await until("2750 applied", (s) => s.values[RPM] === 2750);
  await solo.locator("#notice.shown", { hasText: "feed silent" }).waitFor({ timeout: 10000 });
  const after = (Date.now() - sent) / 1000;
  assert.ok(after >= 1.9, `silent only after two seconds, not ${after} s`);
  await main.locator('#feed-status[data-state="silent"]', { hasText: "feed silent: the values hold" }).waitFor();
  const s = await state();
  assert.equal(s.feed.state, "silent");
  assert.ok(s.feed.seconds_since_update >= 2);
  assert.equal(s.values[RPM], 2750, "the values hold");
  assert.equal(await main.locator('input[type=range][data-token="390"]').first().isDisabled(), true,
    "still the feed's, while it is silent");
  await sleep(500);
  assert.equal((await state()).values[RPM], 2750);
  // And it speaks again.
  await feedSend(server, ["rpm=2700"]);
  await solo.waitForFunction(() => document.body.dataset.feed === "live");
  assert.equal(await solo.locator("#notice").isVisible(), false);
});
