// `gaugehost serve` under load, all on the loopback: 200 connections held
// open idle or half-sent, 32 clients making good requests and, among them,
// bad ones; a client reading a picture at a few hundred bytes a second, a
// subscriber that stops reading, clients that hang up mid-answer. Then
// everyone leaves, and the server's threads and descriptors must be back
// to their numbers before the load. LOAD_SECONDS long (20 in `make test`;
// `make soak` runs it for 10 minutes and also holds the server's memory to
// less than 5 MB of growth past the first minute).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { startServer, sleep } from "./harness.mjs";

const seconds = Number(process.env.LOAD_SECONDS || 20);
const soak = seconds >= 300;

let server;

before(async () => {
  server = await startServer();
});

after(async () => {
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null }, server.output().err);
});

function counts(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return {
    threads: Number(/^Threads:\s+(\d+)/m.exec(status)[1]),
    fds: readdirSync(`/proc/${pid}/fd`).length,
    rssKiB: Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]),
  };
}

// A connection that says nothing, or half a request, and waits. The server
// may close it (it gives a request 10 s, an idle connection 15 s); then
// another takes its place, so that 200 stay open throughout.
function holdConnections(n, until) {
  const held = { open: 0, closedByServer: 0, sockets: new Set(), stopped: false };
  const open = (i) => {
    if (held.stopped || Date.now() > until) return;
    const s = net.connect(server.port, "127.0.0.1");
    held.sockets.add(s);
    s.on("connect", () => {
      ++held.open;
      if (i % 2) s.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nX-Wait: `);
    });
    s.on("error", () => {});
    s.on("close", () => {
      held.sockets.delete(s);
      if (held.stopped) return;
      --held.open;
      ++held.closedByServer;
      setTimeout(() => open(i), 50);
    });
  };
  for (let i = 0; i < n; ++i) open(i);
  return held;
}

function request(agent, { method = "GET", path, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const req = http.request({ host: "127.0.0.1", port: server.port, method, path, agent, timeout: 10000,
      headers: { ...(method === "POST" ? { Origin: server.origin, "Content-Type": "application/json" } : {}), ...headers } },
    (res) => {
      const chunks = [];
      res.on("data", (d) => chunks.push(d));
      res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks), ms: performance.now() - started }));
      res.on("error", reject);
    });
    req.on("timeout", () => req.destroy(new Error(`${method} ${path}: no answer in 10 s`)));
    req.on("error", reject);
    req.end(body);
  });
}

const good = [
  { path: "/api/state" },
  { path: "/api/panel" },
  { path: "/api/gauge/0.png" },
  { path: "/api/gauge/6.png" },
  { path: "/api/gauge/11.png" },
  { method: "POST", path: "/api/set", body: '{"token": 390, "value": 2600}' },
  { path: "/" },
];
// [request, status]: each answered with its one line, and the next good
// request on the same client still served.
const bad = [
  [{ path: "/api/state", headers: { Host: "evil.example" } }, 403],
  [{ method: "POST", path: "/api/set", headers: { Origin: "http://evil.example" }, body: '{"token": 390, "value": 9000}' }, 403],
  [{ method: "POST", path: "/api/set", headers: { "Content-Type": "text/plain" }, body: '{"token": 390, "value": 9000}' }, 415],
  [{ method: "POST", path: "/api/set", body: "token=390&value=9000" }, 400],
  [{ method: "POST", path: "/api/set", body: `{"pad": "${"x".repeat(5000)}"}` }, 413],
  [{ path: "/api/gauge/12.png" }, 404],
  [{ path: "/api/nothing" }, 404],
];

async function activeClient(until, stats) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  try {
    for (let i = 0; Date.now() < until; ++i) {
      if (i % 10 === 9) {
        const [req, status] = bad[(i / 10 | 0) % bad.length];
        const r = await request(agent, req);
        const reason = JSON.parse(r.body.toString()).error;
        if (r.status !== status || typeof reason !== "string" || /[\r\n]/.test(reason))
          stats.wrong.push(`${req.method ?? "GET"} ${req.path}: ${r.status} ${reason}`);
        ++stats.bad;
        continue;
      }
      const r = await request(agent, good[i % good.length]);
      if (r.status !== 200) stats.wrong.push(`${good[i % good.length].path}: ${r.status}`);
      stats.latencies.push(r.ms);
    }
  } catch (e) {
    stats.wrong.push(e.message);
  } finally {
    agent.destroy();
  }
}

// Reads a picture a few bytes at a time, about 300 a second.
async function slowReader(until) {
  const s = net.connect(server.port, "127.0.0.1");
  s.write(`GET /api/gauge/0.png HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nConnection: close\r\n\r\n`);
  s.pause();
  let got = 0;
  while (Date.now() < until && !s.destroyed) {
    const chunk = s.read(30);
    if (chunk) got += chunk.length;
    await sleep(100);
  }
  s.destroy();
  return got;
}

// Subscribes to the updates and then reads nothing at all.
function stalledSubscriber() {
  const s = net.connect(server.port, "127.0.0.1");
  s.write(`GET /api/updates HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
  s.pause();
  s.on("error", () => {});
  return s;
}

// Asks for something and hangs up at the first bytes of the answer, or
// before any.
async function hangUps(until) {
  let n = 0;
  for (; Date.now() < until && n < 100000; ++n) {
    await new Promise((resolve) => {
      const s = net.connect(server.port, "127.0.0.1");
      s.on("error", resolve);
      s.on("close", resolve);
      const path = n % 2 ? "/api/gauge/3.png" : "/api/updates";
      s.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
      if (n % 3 === 0) s.destroy();
      else s.once("data", () => s.destroy());
    });
    await sleep(20);
  }
  return n;
}

test(`${seconds} s of load; afterwards the threads and descriptors the server had before`, { timeout: (seconds + 120) * 1000 }, async () => {
  const pid = server.child.pid;
  await sleep(500);
  const start = counts(pid);
  const until = Date.now() + seconds * 1000;
  const held = holdConnections(200, until);
  for (let i = 0; i < 100 && held.open < 200; ++i) await sleep(50);
  assert.equal(held.open, 200, "200 connections held open");

  let firstMinute = null;
  const memory = setTimeout(() => { firstMinute = counts(pid); }, Math.min(60, seconds / 2) * 1000);
  // The server's descriptors, at their most, sampled through the load: at
  // its end the server has just closed held connections at their time limit
  // (all opened together, they run out together) and none are held again.
  let mostFds = 0;
  const sampler = setInterval(() => { mostFds = Math.max(mostFds, counts(pid).fds); }, 250);
  const stats = { latencies: [], wrong: [], bad: 0 };
  const stalled = stalledSubscriber();
  const [slowBytes, hungUp] = await Promise.all([
    slowReader(until),
    hangUps(until),
    ...Array.from({ length: 32 }, () => activeClient(until, stats)),
  ]);
  clearTimeout(memory);
  clearInterval(sampler);
  const loaded = counts(pid);

  // Everyone leaves.
  held.stopped = true;
  for (const s of held.sockets) s.destroy();
  stalled.destroy();
  let end = counts(pid);
  for (let i = 0; i < 100 && (end.fds !== start.fds || end.threads !== start.threads); ++i) {
    await sleep(100);
    end = counts(pid);
  }

  const sorted = stats.latencies.sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(1);
  console.log(`# ${sorted.length} good requests and ${stats.bad} bad ones from 32 clients beside 200 held connections: ` +
    `p50 ${at(0.5)} ms, p99 ${at(0.99)} ms, slowest ${sorted.at(-1).toFixed(1)} ms`);
  console.log(`# held connections the server closed: ${held.closedByServer}; the slow reader read ${slowBytes} bytes; ${hungUp} hang-ups`);
  console.log(`# threads ${start.threads} before, ${loaded.threads} under load, ${end.threads} after; ` +
    `descriptors ${start.fds}, ${mostFds} at most under load, ${end.fds}; ` +
    `memory ${start.rssKiB} KiB before, ${firstMinute?.rssKiB} KiB at ${Math.min(60, seconds / 2)} s, ${end.rssKiB} KiB at the end`);

  assert.deepEqual(stats.wrong, [], "every good request served, every bad one refused with its own answer");
  assert.ok(sorted.length > 32 * seconds, "the clients were served throughout");
  assert.ok(slowBytes > 0 && slowBytes < 400 * seconds, "the slow reader got its picture a little at a time");
  // The server gives a request 10 s: the half-sent ones are not kept forever.
  if (seconds > 12) assert.ok(held.closedByServer >= 100, `${held.closedByServer} held connections closed by the server`);
  assert.equal(loaded.threads, start.threads, "no thread for a connection");
  assert.ok(mostFds >= start.fds + 200, "the held connections were open in the server");
  assert.equal(end.threads, start.threads, "threads as before");
  assert.equal(end.fds, start.fds, "descriptors as before");
  if (soak) assert.ok(end.rssKiB - firstMinute.rssKiB < 5 * 1024, "memory grew less than 5 MB past the first minute");
});

test("past 512 open connections: a 503 with its reason, and served again once they close", async () => {
  const sockets = [];
  try {
    for (let i = 0; i < 512; ++i) {
      const s = net.connect(server.port, "127.0.0.1");
      s.on("error", () => {});
      await new Promise((r) => s.once("connect", r));
      sockets.push(s);
    }
    await sleep(200);
    const r = await request(false, { path: "/api/state" });
    assert.equal(r.status, 503);
    assert.match(JSON.parse(r.body.toString()).error, /512 connections open/);
  } finally {
    for (const s of sockets) s.destroy();
  }
  await sleep(300);
  assert.equal((await request(false, { path: "/api/state" })).status, 200);
});
