// Who `gaugehost serve` answers: only requests that name it in their Host,
// changes only from its own page (Origin or Referer) with a JSON body, and,
// listening anywhere but 127.0.0.1, only requests carrying its token. Every
// refusal changes nothing; every good twin in the table does change what it
// sets, so a guard that refused everything would fail here too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { startServer } from "./harness.mjs";

let loop, remote;  // on 127.0.0.1; on 127.0.0.2, where a token is wanted

before(async () => {
  loop = await startServer(["--from-zero"]);
  remote = await startServer(["--from-zero", "--bind", "127.0.0.2"]);
});

after(async () => {
  for (const server of [loop, remote])
    if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null }, server.output().err);
});

// Any request as sent, Host and Origin included, which fetch() would not let
// a test choose.
function send(server, { method = "GET", path = "/api/state", headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: server.address, port: server.port, method, path, agent: false,
      setHost: false, headers: { Host: `${server.address}:${server.port}`, ...headers } }, (res) => {
      let data = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (data += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text: data }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

const stateOf = async (server) => {
  const r = await send(server, { headers: server.headers });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text);
};

const own = (server) => server.origin;
const cookie = (server, token) => ({ Cookie: `gaugehost_token_${server.port}=${token}` });
const json = { "Content-Type": "application/json" };
// The change every POST below asks for, each with its own value.
const setting = (value) => JSON.stringify({ token: 390, value });

// [what, server, request (a function of the server), status, reason, the value it sets if it may]
const cases = [
  ["foreign Host", () => loop, (s) => ({ headers: { Host: `evil.example:${s.port}` } }), 403, /Host "evil\.example:\d+" is not this server/],
  ["own address, another port", () => loop, (s) => ({ headers: { Host: `127.0.0.1:${s.port + 1}` } }), 403, /is not this server/],
  ["no port in Host", () => loop, () => ({ headers: { Host: "127.0.0.1" } }), 403, /is not this server/],
  ["Host localhost", () => loop, (s) => ({ headers: { Host: `localhost:${s.port}` } }), 200],
  ["Host [::1]", () => loop, (s) => ({ headers: { Host: `[::1]:${s.port}` } }), 200],
  ["the blind post: foreign Origin, text/plain",
    () => loop, () => ({ method: "POST", path: "/api/set", headers: { Origin: "http://evil.example", "Content-Type": "text/plain" }, body: setting(9000) }),
    403, /from "http:\/\/evil\.example" may not change this panel/],
  ["a post through a foreign Host", () => loop,
    (s) => ({ method: "POST", path: "/api/set", headers: { Host: `evil.example:${s.port}`, Origin: `http://evil.example:${s.port}`, ...json }, body: setting(9001) }),
    403, /is not this server/],
  ["foreign Origin, JSON", () => loop, () => ({ method: "POST", path: "/api/set", headers: { Origin: "http://evil.example", ...json }, body: setting(9002) }), 403, /may not change/],
  ["Origin null", () => loop, () => ({ method: "POST", path: "/api/set", headers: { Origin: "null", ...json }, body: setting(9003) }), 403, /"null" may not change/],
  ["Origin of another port", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: `http://127.0.0.1:${s.port + 1}`, ...json }, body: setting(9004) }), 403, /may not change/],
  ["Origin localhost to Host 127.0.0.1", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: `http://localhost:${s.port}`, ...json }, body: setting(9005) }), 403, /may not change/],
  ["no Origin, no Referer", () => loop, () => ({ method: "POST", path: "/api/set", headers: json, body: setting(9006) }), 403, /must say where it comes from/],
  ["no Origin, foreign Referer", () => loop, () => ({ method: "POST", path: "/api/set", headers: { Referer: "http://evil.example/page", ...json }, body: setting(9007) }), 403, /may not change/],
  ["no Origin, a Referer that only starts like ours", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Referer: `${own(s)}0/`, ...json }, body: setting(9008) }), 403, /may not change/],
  ["own Origin, text/plain", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s), "Content-Type": "text/plain" }, body: setting(9009) }), 415, /application\/json, not "text\/plain"/],
  ["own Origin, a form", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s), "Content-Type": "application/x-www-form-urlencoded" }, body: "token=390&value=9010" }), 415, /application\/json/],
  ["own Origin, a multipart form", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s), "Content-Type": "multipart/form-data; boundary=x" }, body: "--x\r\n\r\n" + setting(9011) + "\r\n--x--\r\n" }), 415, /application\/json/],
  ["own Origin, no type", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s) }, body: setting(9012) }), 415, /application\/json/],
  ["own Origin, JSON", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s), "Content-Type": "application/json; charset=utf-8" }, body: setting(2100) }), 200, null, 2100],
  ["no Origin, own Referer, JSON", () => loop, (s) => ({ method: "POST", path: "/api/set", headers: { Referer: `${own(s)}/`, ...json }, body: setting(2200) }), 200, null, 2200],
  ["a click from a foreign Origin", () => loop, () => ({ method: "POST", path: "/api/click", headers: { Origin: "http://evil.example", ...json }, body: '{"gauge": 10, "x": 239, "y": 239}' }), 403, /may not change/],

  // Listening on 127.0.0.2: a token on every request.
  ["token missing", () => remote, () => ({}), 401, /wants its token/],
  ["token missing, for the page", () => remote, () => ({ path: "/" }), 401, /wants its token/],
  ["token wrong, in the query", () => remote, () => ({ path: `/api/state?token=${"0".repeat(64)}` }), 401, /wants its token/],
  ["token wrong, in the cookie", () => remote, (s) => ({ headers: cookie(s, s.token.replace(/.$/, (c) => (c === "0" ? "1" : "0"))) }), 401, /wants its token/],
  ["token cut short", () => remote, (s) => ({ headers: cookie(s, s.token.slice(0, 32)) }), 401, /wants its token/],
  ["token right, in the query", () => remote, (s) => ({ path: `/api/state?token=${s.token}` }), 200],
  ["token right, in the cookie", () => remote, (s) => ({ headers: cookie(s, s.token) }), 200],
  ["token right, Host 127.0.0.1", () => remote, (s) => ({ headers: { Host: `127.0.0.1:${s.port}`, ...cookie(s, s.token) } }), 403, /is not this server/],
  ["a post with no token", () => remote, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s), ...json }, body: setting(9013) }), 401, /wants its token/],
  ["a post with the token, no Origin", () => remote, (s) => ({ method: "POST", path: "/api/set", headers: { ...cookie(s, s.token), ...json }, body: setting(9014) }), 403, /must say where/],
  ["a post with the token, own Origin", () => remote, (s) => ({ method: "POST", path: "/api/set", headers: { Origin: own(s), ...cookie(s, s.token), ...json }, body: setting(2300) }), 200, null, 2300],
];

test("each request gets its answer, and only the ones let in change anything", async () => {
  for (const [what, serverOf, request, status, reason, sets] of cases) {
    const server = serverOf();
    const before = await stateOf(server);
    const r = await send(server, request(server));
    assert.equal(r.status, status, `${what}: status (${r.text})`);
    if (reason) {
      const body = JSON.parse(r.text);
      assert.match(body.error, reason, `${what}: the reason`);
      assert.doesNotMatch(body.error, /[\r\n]/, `${what}: one line`);
      assert.ok(!server.token || !body.error.includes(server.token), `${what}: the token is not given away`);
    }
    const now = await stateOf(server);
    if (sets === undefined) assert.deepEqual(now.values, before.values, `${what}: nothing changed`);
    else assert.equal(now.values["390"], sets, `${what}: the value set`);
    assert.equal(now.events_sent, 0, `${what}: no event sent`);
  }
});

test("the page: its own scripts only, nothing sniffed, no referrer; the token kept in a strict cookie", async () => {
  for (const server of [loop, remote]) {
    const page = await send(server, { path: server.token ? `/?token=${server.token}` : "/" });
    assert.equal(page.status, 200);
    const csp = page.headers["content-security-policy"];
    assert.match(csp, /default-src 'none'/);
    assert.match(csp, /script-src 'self'(;|$)/);
    assert.match(csp, /img-src 'self'(;|$)/);
    assert.equal(page.headers["x-content-type-options"], "nosniff");
    assert.equal(page.headers["referrer-policy"], "no-referrer");
    // Nothing inline for the policy to refuse: the script is a file of its own.
    assert.doesNotMatch(page.text, /<script>/);
    assert.match(page.text, /<script src="\/page\.js"><\/script>/);
    const script = await send(server, { path: "/page.js", headers: server.headers });
    assert.equal(script.status, 200);
    assert.match(script.headers["content-type"], /^text\/javascript/);
    assert.match(script.text, /EventSource|fetch\(/);
    if (server.token) {
      const [set] = page.headers["set-cookie"];
      assert.match(set, new RegExp(`^gaugehost_token_${server.port}=${server.token};`));
      assert.match(set, /; HttpOnly/);
      assert.match(set, /; SameSite=Strict/);
      // The printed address is the way in.
      assert.match(server.output().out, new RegExp(`http://127\\.0\\.0\\.2:${server.port}/\\?token=${server.token}`));
    } else {
      assert.equal(page.headers["set-cookie"], undefined);
    }
  }
});
