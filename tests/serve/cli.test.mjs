// `gaugehost serve` started the wrong way gives up with one line and a
// non-zero status before it listens; started on a module whose routines
// misbehave, it comes up all the same and says which routine failed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { startServer, getJson, postJson, gaugehost, modulePath } from "./harness.mjs";

const hostileModule = process.env.HOSTILE_MODULE;

// Runs gaugehost to its end (10 s at most: a server that started would hang here).
function run(args) {
  return new Promise((resolve) => {
    const child = spawn(gaugehost, args, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.on("exit", (code, signal) => { clearTimeout(timer); resolve({ code, signal, out, err }); });
  });
}

test("bad command lines: one line on stderr, status 1 for the arguments, 2 for the module", async () => {
  const taken = net.createServer();
  await new Promise((r) => taken.listen(0, "127.0.0.1", r));
  const takenPort = taken.address().port;
  const notAModule = fileURLToPath(import.meta.url);

  // [what, arguments after `serve`, status, stderr matches]
  const cases = [
    ["no module file", ["/nonexistent/KVL_TUREN.GAU"], 2, /cannot open module file/],
    ["a file that is no module", [notAModule], 2, /not a module file/],
    ["port past 65535", [modulePath, "--port", "65536"], 1, /--port/],
    ["port negative", [modulePath, "--port", "-1"], 1, /--port/],
    ["port a word", [modulePath, "--port", "http"], 1, /--port/],
    ["port already taken", [modulePath, "--port", String(takenPort)], 1,
      new RegExp(`cannot listen on 127\\.0\\.0\\.1 port ${takenPort}: the port is taken`)],
    // Named hosts are refused before anything is looked up.
    ["bind to a name", [modulePath, "--bind", "example.invalid"], 1, /--bind example\.invalid: not an IPv4 or IPv6 address/],
    ["bind to no address", [modulePath, "--bind", "999.1.1.1"], 1, /not an IPv4 or IPv6 address/],
    ["bind empty", [modulePath, "--bind", ""], 1, /not an IPv4 or IPv6 address/],
    ["a malformed --set", [modulePath, "--set", "390=fast"], 1, /value "fast" is not a finite number/],
    ["a --set of no token", [modulePath, "--set", "2600rpm=2600"], 1, /token "2600rpm" is not a 32-bit number/],
    ["a --set of no name", [modulePath, "--set", "rpms=2600"], 1, /no variable named "rpms"/],
  ];
  try {
    for (const [what, args, status, reason] of cases) {
      const r = await run(["serve", ...args]);
      assert.equal(r.signal, null, `${what}: exits, not killed (${r.out})`);
      assert.equal(r.code, status, `${what}: status (${r.err})`);
      assert.match(r.err, reason, `${what}: the reason`);
      assert.equal(r.err.trimEnd().split("\n").length, 1, `${what}: one line`);
      assert.equal(r.out, "", `${what}: no address printed`);
    }
  } finally {
    taken.close();
  }
});

test("a module whose routines misbehave: the server comes up and names the failures", { skip: !hostileModule && "HOSTILE_MODULE not set" }, async () => {
  const server = await startServer([], hostileModule);
  try {
    const panel = await getJson(server, "/api/panel");
    assert.deepEqual(panel.gauges.map((g) => g.name), ["Hostile", "Hostile Loop"]);
    // Both value callbacks fail: one leaves no double, one never returns.
    // Each is noted once and the updates go on.
    const first = await getJson(server, "/api/state");
    const faults = first.gauges.map((g) => g.icons[0].fault);
    assert.match(faults[0], /value callback of the icon at 0x[0-9a-f]+ failed: .*x87 stack/);
    assert.match(faults[1], /value callback .* failed: .*budget of \d+ instructions/);
    await new Promise((r) => setTimeout(r, 300));
    assert.ok((await getJson(server, "/api/state")).tick > first.tick, "updates go on");
    // Its pictures are still drawn, each faulted icon on its first frame.
    for (const index of [0, 1]) {
      const res = await fetch(new URL(`/api/gauge/${index}.png`, server.url));
      assert.equal(res.status, 200);
    }
    // Its faces are 4 x 4: click areas reaching past them cannot be clicked.
    const off = await postJson(server, "/api/click", { gauge: 0, x: 60, y: 10 });
    assert.equal(off.status, 400);
    assert.match(off.body.error, /\(60, 10\) is off the 4 x 4 face of gauge 0/);
  } finally {
    const how = await server.stop();
    assert.deepEqual(how, { code: 0, signal: null });
  }
});
