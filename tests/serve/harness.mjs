// Starts the built `gaugehost serve` on a free loopback port for a test and
// stops it again, and the small HTTP helpers both serve tests use.
import { spawn } from "node:child_process";
import net from "node:net";
import assert from "node:assert/strict";

export const gaugehost = required("GAUGEHOST");
export const modulePath = required("KVL_MODULE");

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; ctest passes it (tests/serve/CMakeLists.txt)`);
  return value;
}

// A port that was free a moment ago on 127.0.0.1.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Runs the server until it prints its address. Another program may take the
// port between our probe and the server's bind; then we try another, unless
// `port` names the one wanted (a server started again where it was).
// `runAs` is a command the server runs under ("setpriv", "--reuid=65534", ...).
export async function startServer(extraArgs = [], module = modulePath, { port: wanted, runAs = [] } = {}) {
  for (let attempt = 0; ; ++attempt) {
    const port = wanted || await freePort();
    // No module: the arguments name a panel.cfg with --panel instead.
    const args = ["serve", ...(module ? [module] : []), "--port", String(port), ...extraArgs];
    const child = spawn(runAs.length ? runAs[0] : gaugehost, runAs.length ? [...runAs.slice(1), gaugehost, ...args] : args, {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "", err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    const ready = await Promise.race([
      (async () => {
        for (let i = 0; i < 300 && !out.includes("\n"); ++i) await new Promise((r) => setTimeout(r, 50));
        return out.includes("\n") ? "ready" : "silent";
      })(),
      exited.then(() => "exited"),
    ]);
    if (ready === "ready") {
      const bindAt = extraArgs.indexOf("--bind");
      const address = bindAt >= 0 ? extraArgs[bindAt + 1] : "127.0.0.1";
      const origin = `http://${address.includes(":") ? `[${address}]` : address}:${port}`;
      // The address it prints, with the token it wants when it has one.
      const url = new RegExp(`is at (${origin.replace(/[.[\]]/g, "\\$&")}/(\\?token=[0-9a-f]{64})?) `).exec(out)?.[1];
      assert.ok(url, `the server names its address ${origin}/: ${out}`);
      const token = new URL(url).searchParams.get("token");
      return {
        url, port, child, origin, address, token,
        // What a script sends to be let in: the token, where one is wanted.
        headers: token ? { Cookie: `gaugehost_token_${port}=${token}` } : {},
        output: () => ({ out, err }),
        // SIGTERM, as a user's Ctrl-C or a service manager would: the
        // server must shut down cleanly and exit 0.
        async stop() {
          child.kill("SIGTERM");
          const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
          const how = await exited;
          clearTimeout(timer);
          return how;
        },
      };
    }
    child.kill("SIGKILL");
    await exited;
    if (wanted || attempt >= 3 || !/cannot listen/.test(err))
      throw new Error(`gaugehost serve did not start (${ready}): ${out}${err}`);
  }
}

export async function getJson(server, path) {
  const res = await fetch(new URL(path, server.url), { headers: server.headers });
  assert.equal(res.status, 200, `GET ${path}`);
  return res.json();
}

export async function postJson(server, path, body) {
  const res = await fetch(new URL(path, server.url), {
    method: "POST",
    // A change is taken only from the server's own origin.
    headers: { "Content-Type": "application/json", Origin: server.origin, ...server.headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs `gaugehost ARGS...` to its end (20 s at most), as a user's shell would.
export function runHost(args) {
  return new Promise((resolve) => {
    const child = spawn(gaugehost, args, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
    child.on("exit", (code, signal) => { clearTimeout(timer); resolve({ code, signal, out, err }); });
  });
}

// The test sender: one datagram of `lines` to the server's feed, `times`
// over at `rate` a second, through `gaugehost feed send`.
export async function feedSend(server, lines, { times = 1, rate = 50 } = {}) {
  const at = (await getJson(server, "/api/state")).feed.address;
  const r = await runHost(["feed", "send", at, ...lines, "--times", String(times), "--rate", String(rate)]);
  assert.equal(r.code, 0, `gaugehost feed send: ${r.err}`);
}

// How many bytes of the picture `selector` shows on `page` differ from
// `gaugehost render` of `gauge` with `assignments` (-1: not the same size).
export async function pixelsOffRender(page, selector, gauge, assignments, file) {
  const r = await runHost(["render", modulePath, gauge, ...assignments.flatMap((a) => ["--set", a]), "-o", file]);
  assert.equal(r.code, 0, `gaugehost render: ${r.err}`);
  const { readFileSync } = await import("node:fs");
  const rendered = readFileSync(file).toString("base64");
  return page.evaluate(async ({ selector, rendered }) => {
    const pixels = (img) => {
      const c = document.createElement("canvas");
      c.width = img.naturalWidth || img.width; c.height = img.naturalHeight || img.height;
      c.getContext("2d").drawImage(img, 0, 0);
      return c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    };
    const shown = document.querySelector(selector);
    await shown.decode();
    const bytes = Uint8Array.from(atob(rendered), (c) => c.charCodeAt(0));
    const a = pixels(shown), b = pixels(await createImageBitmap(new Blob([bytes], { type: "image/png" })));
    if (a.length !== b.length) return -1;
    let n = 0;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++n;
    return n;
  }, { selector, rendered });
}
