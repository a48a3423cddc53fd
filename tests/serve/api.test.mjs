// What `gaugehost serve` answers to input it cannot act on: every case gets
// its 4xx and a one-line reason, changes nothing, and leaves the server up.
// Each bad case has a good twin further down that the same route accepts,
// so a route that refused everything would fail here too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { startServer, getJson, postJson } from "./harness.mjs";

let server;

before(async () => {
  server = await startServer(["--from-zero"]);
});

after(async () => {
  if (server) {
    const how = await server.stop();
    assert.deepEqual(how, { code: 0, signal: null }, `the server stops cleanly: ${server.output().err}`);
  }
});

// Sends `request` as raw bytes and reads the answer until the server closes
// or has sent a whole response: for requests fetch() will not make.
function rawRequest(request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(server.port, "127.0.0.1");
    let data = Buffer.alloc(0);
    const timer = setTimeout(() => { socket.destroy(); reject(new Error("no answer in 10 s")); }, 10000);
    const done = () => { clearTimeout(timer); socket.destroy(); resolve(data.toString("latin1")); };
    socket.on("data", (d) => {
      data = Buffer.concat([data, d]);
      const text = data.toString("latin1");
      const head = text.indexOf("\r\n\r\n");
      const length = /content-length: *(\d+)/i.exec(text);
      if (head >= 0 && length && data.length >= head + 4 + Number(length[1])) done();
    });
    socket.on("end", done);
    socket.on("error", (e) => (data.length ? done() : reject(e)));
    // "Host: x" stands for this server's own name, which the test learns late.
    socket.write(request.replaceAll("Host: x\r\n", `Host: 127.0.0.1:${server.port}\r\n`));
  });
}

// The first response in `text`; the server may already have answered the
// rest of the bytes as a request of their own.
function parseRaw(text) {
  const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(text)?.[1]);
  const head = text.indexOf("\r\n\r\n");
  const length = Number(/content-length: *(\d+)/i.exec(text.slice(0, head))?.[1] ?? 0);
  const body = text.slice(head + 4, head + 4 + length);
  return { status, body: body ? JSON.parse(body) : {} };
}

const json = (method, path, body) => ({ method, path, body });
const post = (path, body) => json("POST", path, body);
const get = (path) => json("GET", path);
const raw = (bytes) => ({ raw: bytes });
const setBody = (token, value) => `{"token": ${token}, "value": ${value}}`;
const clickBody = (gauge, x, y) => `{"gauge": ${gauge}, "x": ${x}, "y": ${y}}`;

// [what, request, status, the reason matches]
const badInputs = [
  // Setting a variable.
  ["body not JSON", post("/api/set", "token=390&value=2600"), 400, /not JSON/],
  ["empty body", post("/api/set", ""), 400, /not JSON/],
  ["body an array", post("/api/set", "[390, 2600]"), 400, /not a JSON object/],
  ["body a number", post("/api/set", "2600"), 400, /not a JSON object/],
  ["no token", post("/api/set", '{"value": 2600}'), 400, /no field "token"/],
  ["no value", post("/api/set", '{"token": 390}'), 400, /no field "value"/],
  ["a field too many", post("/api/set", '{"token": 390, "value": 2600, "force": true}'), 400, /unknown field "force"/],
  ["token not a number", post("/api/set", setBody('"rpm"', 2600)), 400, /"token" is not a number/],
  ["token a numeric string", post("/api/set", setBody('"390"', 2600)), 400, /"token" is not a number/],
  ["token with a fraction", post("/api/set", setBody(390.5, 2600)), 400, /"token" is not a whole number/],
  ["token negative", post("/api/set", setBody(-390, 2600)), 400, /"token" is out of range/],
  ["token past 32 bits", post("/api/set", setBody(4294967296, 2600)), 400, /"token" is out of range/],
  ["token far past 64 bits", post("/api/set", setBody("1e30", 2600)), 400, /"token" is out of range/],
  ["token no gauge shows", post("/api/set", setBody(9999, 2600)), 404, /no gauge of this module shows token 9999/],
  ["token 0, which names no variable", post("/api/set", setBody(0, 1)), 404, /shows token 0/],
  ["value a word", post("/api/set", setBody(390, '"fast"')), 400, /"value" is not a number/],
  ["value a numeric string", post("/api/set", setBody(390, '"2600"')), 400, /"value" is not a number/],
  ["value null", post("/api/set", setBody(390, "null")), 400, /"value" is not a number/],
  ["value true", post("/api/set", setBody(390, "true")), 400, /"value" is not a number/],
  ["value an object", post("/api/set", setBody(390, '{"rpm": 2600}')), 400, /"value" is not a number/],
  ["value past a double", post("/api/set", setBody(390, "1e999")), 400, /not (JSON|a finite number)/],
  ["value NaN, which JSON has not", post("/api/set", setBody(390, "NaN")), 400, /not JSON/],
  ["nested 2000 deep", post("/api/set", "[".repeat(2000) + "]".repeat(2000)), 400, /not a JSON object/],
  ["unbalanced nesting", post("/api/set", "[".repeat(4000)), 400, /not JSON/],
  ["body over 4096 bytes", post("/api/set", `{"token": 390, "value": 2600, "pad": "${"x".repeat(5000)}"}`), 413, /over 4096 bytes/],

  // Clicking.
  ["click: no such gauge", post("/api/click", clickBody(12, 10, 10)), 404, /no gauge 12 \(the module has 12\)/],
  ["click: gauge far out", post("/api/click", clickBody(4294967295, 10, 10)), 404, /no gauge 4294967295/],
  ["click: gauge negative", post("/api/click", clickBody(-1, 10, 10)), 400, /"gauge" is out of range/],
  ["click: gauge by name", post("/api/click", clickBody('"Landing Gear"', 10, 10)), 400, /"gauge" is not a number/],
  ["click: left of the face", post("/api/click", clickBody(10, -1, 100)), 400, /\(-1, 100\) is off the 251 x 251 face/],
  ["click: above the face", post("/api/click", clickBody(10, 100, -1)), 400, /off the 251 x 251 face/],
  ["click: right of the face", post("/api/click", clickBody(10, 251, 100)), 400, /\(251, 100\) is off/],
  ["click: below the face", post("/api/click", clickBody(10, 100, 251)), 400, /\(100, 251\) is off/],
  ["click: far away", post("/api/click", clickBody(10, 2147483648, 0)), 400, /off the 251 x 251 face/],
  ["click: beyond any face", post("/api/click", clickBody(10, 1e12, 0)), 400, /"x" is out of range/],
  ["click: between pixels", post("/api/click", clickBody(10, 100.5, 100)), 400, /"x" is not a whole number/],
  ["click: x a word", post("/api/click", clickBody(10, '"left"', 100)), 400, /"x" is not a number/],
  ["click: no y", post("/api/click", '{"gauge": 10, "x": 100}'), 400, /no field "y"/],
  ["click: not JSON", post("/api/click", "gauge=10&x=100&y=100"), 400, /not JSON/],

  // Pictures and paths.
  ["picture of no gauge", get("/api/gauge/12.png"), 404, /no gauge 12/],
  ["picture, huge index", get("/api/gauge/99999999999999999999.png"), 404, /nothing at/],
  ["picture, negative index", get("/api/gauge/-1.png"), 404, /nothing at/],
  ["picture by name", get("/api/gauge/Tachometer.png"), 404, /nothing at/],
  ["patch of no gauge", get("/api/gauge/12.patch?from=0"), 404, /no gauge 12/],
  ["patch from a word", get("/api/gauge/0.patch?from=latest"), 400, /from= takes the revision/],
  ["patch from a negative revision", get("/api/gauge/0.patch?from=-1"), 400, /from= takes the revision/],
  ["patch from past 64 bits", get(`/api/gauge/0.patch?from=${"9".repeat(25)}`), 400, /from= takes the revision/],
  ["patch with POST", post("/api/gauge/0.patch", "{}"), 405, /use GET/],
  ["no such path", get("/api/nothing"), 404, /nothing at "\/api\/nothing"/],
  ["setting with GET", get("/api/set"), 405, /use POST/],
  ["clicking with GET", get("/api/click"), 405, /use POST/],
  ["state with POST", post("/api/state", "{}"), 405, /use GET/],

  // What the HTTP layer refuses before any route sees it.
  ["request line over 8 KiB", raw(`GET /api/state?${"a".repeat(9000)} HTTP/1.1\r\nHost: x\r\n\r\n`), 414, /request line is too long/],
  ["body length beyond the limit, body not sent",
    raw("POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 1000000000000\r\n\r\n"), 413, /over 4096 bytes/],
  ["body length not a number", raw("POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n"), 400,
    /Content-Length is not a number/],
  ["body length past 64 bits", raw(`POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Length: ${"9".repeat(30)}\r\n\r\n`), 400,
    /Content-Length is not a number/],
  // The HTTP layer would read a chunked body without any limit.
  ["body in chunks", raw(`POST /api/set HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n${"x".repeat(8192)}\r\n0\r\n\r\n`),
    411, /with a Content-Length, not in chunks/],
  ["a header over 8 KiB", raw(`GET /api/state HTTP/1.1\r\nHost: x\r\nX-Pad: ${"x".repeat(9000)}\r\n\r\n`), 400, /not one this server reads/],
  ["not HTTP at all", raw("HELLO GAUGE\r\n\r\n"), 400, /not one this server reads/],
];

test("bad input: a 4xx with a one-line reason, nothing changed, the server still up", async () => {
  const start = await getJson(server, "/api/state");
  for (const [what, request, status, reason] of badInputs) {
    let answer;
    if (request.raw) {
      answer = parseRaw(await rawRequest(request.raw));
    } else if (request.method === "POST") {
      answer = await postJson(server, request.path, request.body);
    } else {
      const res = await fetch(new URL(request.path, server.url));
      answer = { status: res.status, body: await res.json() };
    }
    assert.equal(answer.status, status, `${what}: status (${JSON.stringify(answer.body)})`);
    assert.equal(typeof answer.body.error, "string", `${what}: a reason`);
    assert.match(answer.body.error, reason, `${what}: the reason`);
    assert.doesNotMatch(answer.body.error, /[\r\n]/, `${what}: one line`);

    const now = await getJson(server, "/api/state");
    assert.deepEqual(now.values, start.values, `${what}: no variable changed`);
    assert.equal(now.events_sent, 0, `${what}: no event sent`);
  }
});

test("the same routes take good input", async () => {
  const set = await postJson(server, "/api/set", setBody(390, 2600));
  assert.equal(set.status, 200);
  assert.equal((await getJson(server, "/api/state")).values["390"], 2600);
  // A whole number written with a fraction part is still whole.
  assert.equal((await postJson(server, "/api/set", setBody("391.0", "-1.5e2"))).status, 200);
  assert.equal((await getJson(server, "/api/state")).values["391"], -150);

  // On the face but in no click area: not an error, and nothing sent.
  const miss = await postJson(server, "/api/click", clickBody(10, 5, 5));
  assert.equal(miss.status, 200);
  assert.deepEqual([miss.body.area, miss.body.events], [0, []]);
  // The face's last pixel, and a click that hits.
  assert.equal((await postJson(server, "/api/click", clickBody(10, 250, 250))).status, 200);
  const hit = await postJson(server, "/api/click", clickBody(10, 239, 239));
  assert.equal(hit.status, 200);
  assert.deepEqual(hit.body.events.map((e) => [e.event, e.value]), [[65570, 0]]);

  const png = await fetch(new URL("/api/gauge/11.png", server.url));
  assert.equal(png.status, 200);
  assert.equal(png.headers.get("content-type"), "image/png");
  assert.equal(Buffer.from(await png.arrayBuffer()).subarray(1, 4).toString(), "PNG");
  const page = await fetch(server.url);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<title>/);
});

test("each needle turns at its own gauge's limit: 3 degrees for fuel, 12 for the altimeter, 6 elsewhere", async () => {
  const panel = await getJson(server, "/api/panel");
  const limits = new Map();
  for (const g of panel.gauges) for (const n of g.needles) limits.set(n.element, n.max_degrees_per_tick);
  const byName = (name) => panel.gauges.find((g) => g.name === name);
  assert.deepEqual(byName("Fuel Quantity").needles.map((n) => n.max_degrees_per_tick), [3]);
  assert.deepEqual(byName("Altimeter").needles.map((n) => n.max_degrees_per_tick), [12, 12, 12]);

  for (const [token, value] of [[389, 1], [74, 3000], [61, 400], [752, 30]])
    assert.equal((await postJson(server, "/api/set", setBody(token, value))).status, 200);
  // The values set move the needles' targets at the next update: a state
  // taken before it still shows every needle settled where it was.
  const setAt = (await getJson(server, "/api/state")).tick;
  const biggestStep = new Map();
  let previous = null;
  for (const deadline = Date.now() + 60000; ; ) {
    const s = await getJson(server, "/api/state");
    const needles = s.gauges.flatMap((g) => g.needles);
    for (const n of needles) {
      const limit = limits.get(n.element);
      assert.ok(Math.abs(n.step) <= limit, `needle ${n.element} stepped ${n.step}°, over its ${limit}°`);
      biggestStep.set(n.element, Math.max(biggestStep.get(n.element) ?? 0, Math.abs(n.step)));
      const before = previous?.get(n.element);
      if (before)
        assert.ok(Math.abs(n.unwrapped - before.unwrapped) <= limit * (s.tick - before.tick) + 1e-9,
          `needle ${n.element} turned past its limit between updates ${before.tick} and ${s.tick}`);
    }
    previous = new Map(needles.map((n) => [n.element, { unwrapped: n.unwrapped, tick: s.tick }]));
    if (s.tick > setAt && needles.every((n) => n.settled)) break;
    assert.ok(Date.now() < deadline, "every needle settles within 60 s");
    await new Promise((r) => setTimeout(r, 10));
  }
  // Each gauge set far away was seen turning a needle at its full limit.
  for (const name of ["Fuel Quantity", "Altimeter", "Airspeed", "Volt/Amp"]) {
    const g = byName(name);
    assert.equal(Math.max(...g.needles.map((n) => biggestStep.get(n.element))), g.needles[0].max_degrees_per_tick,
      `${name}: a full step`);
  }
});

test("each control names its variable as --set does", async () => {
  const panel = await getJson(server, "/api/panel");
  const controls = panel.gauges.flatMap((g) => g.controls.map((c) => [g.name, c.token, c.name]));
  assert.equal(controls.length, 14);
  for (const [gauge, token, name] of controls) assert.match(name, /^[a-z][a-z0-9_]*$/, `${gauge}: token ${token}`);
  const named = new Map(controls.map(([, token, name]) => [token, name]));
  assert.deepEqual([390, 65, 416, 418, 425, 307].map((t) => named.get(t)),
    ["rpm", "vsi", "engine_temp", "pressure_15", "pressure_3", "fuel_selector"]);
});

test("the server listens on loopback only unless told otherwise", async () => {
  const { out } = server.output();
  assert.match(out, /at http:\/\/127\.0\.0\.1:\d+\//);
  // Reached on 127.0.0.1 only: the machine's other loopback addresses are
  // another interface address as far as the bind is concerned.
  const other = await new Promise((resolve) => {
    const s = net.connect(server.port, "127.0.0.2");
    s.on("connect", () => { s.destroy(); resolve("connected"); });
    s.on("error", (e) => resolve(e.code));
  });
  assert.equal(other, "ECONNREFUSED");
});

test("a patch brings a client from the revision it shows to the newest, or the whole face when it shows none", async () => {
  const patch = async (from) => {
    const res = await fetch(new URL(`/api/gauge/0.patch?from=${from}`, server.url));
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("content-type"), "image/png");
    const region = res.headers.get("x-region").split(" ").map(Number);
    return { revision: Number(res.headers.get("x-revision")), from: Number(res.headers.get("x-from")), region,
             bytes: Buffer.from(await res.arrayBuffer()) };
  };
  const whole = await patch(0);
  assert.deepEqual([whole.from, whole.region], [0, [0, 0, 251, 251]]);
  assert.equal(whole.revision, (await getJson(server, "/api/state")).gauges[0].revision);
  const png = Buffer.from(await (await fetch(new URL("/api/gauge/0.png", server.url))).arrayBuffer());
  assert.ok(whole.bytes.equals(png), "the whole face is the picture /api/gauge/0.png sends");
  assert.deepEqual((await patch(987654321)).from, 0, "a revision the server never had: the whole face");

  // The tachometer's needles set turning: the next step comes from the one held.
  await postJson(server, "/api/set", { token: 390, value: 500 + Math.random() * 1000 });
  let moved;
  for (let i = 0; i < 100 && !moved; ++i) {
    await new Promise((r) => setTimeout(r, 30));
    if ((await getJson(server, "/api/state")).gauges[0].revision !== whole.revision) moved = await patch(whole.revision);
  }
  assert.ok(moved, "the tachometer moved");
  assert.equal(moved.from, whole.revision);
  assert.ok(moved.revision > whole.revision);
  assert.equal(moved.region.length % 4, 0);
  let area = 0;
  for (let i = 0; i < moved.region.length; i += 4) {
    const [x, y, w, h] = moved.region.slice(i, i + 4);
    assert.ok(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 251 && y + h <= 251, `region ${x} ${y} ${w} ${h} on the face`);
    area += w * h;
  }
  assert.ok(area < 251 * 251 / 2, `a step is a part of the face: ${area} pixels`);
  // The PNG holds the regions one under another: as tall as they are together.
  assert.equal(moved.bytes.readUInt32BE(20), moved.region.filter((_, i) => i % 4 === 3).reduce((a, b) => a + b, 0));
});

