#!/bin/sh
# make feed-test: FlightGear's Cessna 172 flown headless for a minute (under
# Xvfb, inside a D-Bus session, as it needs), sending its properties through
# tools/feed/kvl-turen.xml to `gaugehost feed listen` and to the live panel
# of `gaugehost serve --feed`; every two seconds the rpm, airspeed and
# altitude of both are checked against FlightGear's own values, read from
# its property server, within the protocol file's conversions. Then
# FlightGear is stopped and both feeds must fall silent with their values
# held. Outside `make test`: it needs FlightGear (about
# 1.5 GB, tools/install-feed-deps) and takes two minutes or more.
#   tests/feed/flightgear_test.sh SOURCE_DIR GAUGEHOST OUT_DIR
set -eu
src=$1 host=$2 out=$3
fly_seconds=${FLY_SECONDS:-60}
http_port=${FEED_TEST_HTTP_PORT:-5681}
fg_data=/usr/share/games/flightgear
fail() { echo "feed-test: $*" >&2; exit 1; }
[ -x /usr/games/fgfs ] || fail "no /usr/games/fgfs; tools/install-feed-deps installs it"

work=$out/feed-test
rm -rf "$work"
mkdir -p "$work/fg-root/Protocol" "$work/home"
# An FG_ROOT of the test's own: Debian's, with our protocol file laid over
# its Protocol folder, so that nothing outside the build is written.
for entry in "$fg_data"/*; do
  [ "$(basename "$entry")" = Protocol ] || ln -s "$entry" "$work/fg-root/"
done
ln -s "$fg_data"/Protocol/* "$work/fg-root/Protocol/"
cp "$src/tools/feed/kvl-turen.xml" "$work/fg-root/Protocol/"

listener="" server="" flightgear=""
# FlightGear, its X server and its D-Bus session: asked to stop, then
# killed, since FlightGear may go on for minutes after a SIGTERM.
stop_flightgear() {
  [ -n "$flightgear" ] || return 0
  kill -TERM "-$flightgear" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "-$flightgear" 2>/dev/null || break; sleep 0.5; done
  kill -KILL "-$flightgear" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "-$flightgear" 2>/dev/null || break; sleep 0.5; done
  flightgear=""
}
stop() {
  stop_flightgear
  [ -n "$listener" ] && kill "$listener" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  return 0
}
trap stop EXIT INT TERM

"$host" feed listen udp:127.0.0.1:0 --json >"$work/feed.jsonl" 2>"$work/listen.err" &
listener=$!
for _ in $(seq 50); do grep -q '^listening on' "$work/listen.err" && break; sleep 0.1; done
port=$(sed -n 's/^listening on udp:127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/listen.err")
[ -n "$port" ] || fail "the listener did not start: $(cat "$work/listen.err")"

# The live panel on the built module, its feed on a port of its own.
"$host" serve "$out/KVL_TUREN.GAU" --port 0 --feed udp:127.0.0.1:0 >"$work/serve.out" 2>"$work/serve.err" &
server=$!
for _ in $(seq 50); do grep -q 'follow the feed at' "$work/serve.err" && break; sleep 0.1; done
panel=$(sed -n 's/.* is at \(http:\/\/127\.0\.0\.1:[0-9]*\)\/ .*/\1/p' "$work/serve.out")
panel_port=$(sed -n 's/.*follow the feed at udp:127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/serve.err")
[ -n "$panel" ] && [ -n "$panel_port" ] || fail "the live panel did not start: $(cat "$work/serve.out" "$work/serve.err")"

# Its property server's port must be free: anything answering there would
# be read as FlightGear.
! curl -s -m 2 -o /dev/null "http://127.0.0.1:$http_port/" ||
  fail "port $http_port answers already; give another with FEED_TEST_HTTP_PORT"

# What makes it fly under software OpenGL: nothing drawn but the sky (the
# draw masks for terrain, models, the aircraft and clouds off), the lowest
# shader quality, a tiny window and ten frames a second; no scenery
# downloads, weather fetching, traffic or sound. tools/feed/README.md has
# what happened without them.
HOME=$work/home setsid dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" /usr/games/fgfs \
  --fg-root="$work/fg-root" --allow-nasal-read="$fg_data" \
  --aircraft=c172p --in-air --altitude=3000 --vc=100 --prop:/sim/presets/running=true --timeofday=noon \
  --generic=socket,out,30,127.0.0.1,"$port",udp,kvl-turen \
  --generic=socket,out,30,127.0.0.1,"$panel_port",udp,kvl-turen --httpd="$http_port" \
  --geometry=160x120 --max-fps=10 --disable-sound --disable-splash-screen --disable-terrasync \
  --disable-real-weather-fetch --disable-ai-traffic --disable-clouds --disable-clouds3d --fog-disable \
  --disable-random-objects --disable-random-vegetation --disable-random-buildings --disable-specular-highlight \
  --prop:/sim/rendering/draw-mask/terrain=false --prop:/sim/rendering/draw-mask/models=false \
  --prop:/sim/rendering/draw-mask/aircraft=false --prop:/sim/rendering/draw-mask/clouds=false \
  --prop:/sim/rendering/shaders/quality-level=0 --prop:/sim/rendering/shaders/skydome=false \
  >"$work/fgfs.log" 2>&1 &
flightgear=$!

# A property's value from FlightGear's property server (-g: the [0] in a
# path is no pattern), empty when it does not answer.
prop() { curl -g -s -m 3 "http://127.0.0.1:$http_port/json$1" | jq -r '.value // empty' 2>/dev/null || true; }
fgfs_cpu() { ps -o %cpu=,comm= -g "$flightgear" | awk '$2 == "fgfs" { print $1 "%" }'; }

# Flying: its clock running, which under software OpenGL waits for the
# first frame.
started=$(date +%s) elapsed=""
while :; do
  elapsed=$(prop /sim/time/elapsed-sec)
  awk -v e="${elapsed:-0}" 'BEGIN { exit !(e > 2) }' && break
  kill -0 "$flightgear" 2>/dev/null || fail "FlightGear stopped before it flew: $(tail -n 3 "$work/fgfs.log")"
  [ $(($(date +%s) - started)) -lt 180 ] ||
    fail "FlightGear did not fly within 180 s: /sim/time/elapsed-sec ${elapsed:-unanswered}," \
      "/sim/fdm-initialized $(prop /sim/fdm-initialized), fgfs at $(fgfs_cpu) CPU"
  sleep 2
done
echo "feed-test: flying $(($(date +%s) - started)) s after the start, at $(fgfs_cpu) CPU"

# The feed's newest value of a variable, from the listener's last line.
fed() { tail -n 1 "$work/feed.jsonl" | jq -r ".values.$1 // empty" 2>/dev/null || true; }
# The live panel's, by token, from its state.
panel_state() { curl -s -m 3 "$panel/api/state"; }
served() { panel_state | jq -r ".values[\"$1\"] // empty" 2>/dev/null || true; }

# One check: FlightGear's value times the conversion lies between the
# feed's values just before and just after it was read, give or take the
# rounding of the protocol file's format and what a 30 Hz feed lags.
samples=0 failures=0
report=$work/checks.txt
: >"$report"
check() {  # NAME BEFORE FG AFTER FACTOR TOLERANCE
  awk -v name="$1" -v b="$2" -v f="$3" -v a="$4" -v k="$5" -v tol="$6" 'BEGIN {
    if (b == "" || f == "" || a == "") { print name ": no value (feed " b " / " a ", FlightGear " f ")"; exit 1 }
    want = f * k; lo = (b < a ? b : a) - tol; hi = (b < a ? a : b) + tol
    off = want < lo ? lo - want : (want > hi ? want - hi : 0)
    printf "%s: FlightGear %.2f -> %.2f, feed %s .. %s, off by %.2f\n", name, f, want, b, a, off
    exit off > 0 }' >>"$report" || failures=$((failures + 1))
}
end=$(($(date +%s) + fly_seconds))
while [ "$(date +%s)" -lt "$end" ]; do
  b_rpm=$(fed rpm) b_kt=$(fed airspeed) b_ft=$(fed altitude)
  p_rpm=$(served 390) p_kt=$(served 61) p_ft=$(served 74)
  f_rpm=$(prop '/engines/engine[0]/rpm') f_kt=$(prop /velocities/airspeed-kt) f_ft=$(prop /position/altitude-ft)
  sleep 0.2  # the datagram sent after FlightGear was read
  a_rpm=$(fed rpm) a_kt=$(fed airspeed) a_ft=$(fed altitude)
  q_rpm=$(served 390) q_kt=$(served 61) q_ft=$(served 74)
  # rpm, knots and feet are the host's own units: `gaugehost vars`.
  check rpm "$b_rpm" "$f_rpm" "$a_rpm" 1 1
  check airspeed "$b_kt" "$f_kt" "$a_kt" 1 0.1
  check altitude "$b_ft" "$f_ft" "$a_ft" 1 1
  check "panel rpm" "$p_rpm" "$f_rpm" "$q_rpm" 1 1
  check "panel airspeed" "$p_kt" "$f_kt" "$q_kt" 1 0.1
  check "panel altitude" "$p_ft" "$f_ft" "$q_ft" 1 1
  samples=$((samples + 1))
  sleep 1.8
done

# A flight, not a state frozen at the start: the values moved.
moved() {  # NAME AT_LEAST
  jq -r ".values.$1 // empty" "$work/feed.jsonl" | awk -v name="$1" -v least="$2" '
    NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 }
    END { printf "%s over the flight: %s to %s\n", name, lo, hi; exit !(hi - lo >= least) }' >>"$report" ||
    failures=$((failures + 1))
}
moved altitude 50
moved airspeed 2
awk -v least=500 '/^rpm: FlightGear/ { if ($3 + 0 < least) low = 1 } END { exit low }' "$report" ||
  { echo "rpm: the engine below 500 rpm" >>"$report"; failures=$((failures + 1)); }

# FlightGear stopped: the feed falls silent two seconds after its last
# datagram and holds the values that datagram brought.
stop_flightgear
for _ in $(seq 40); do
  [ "$(tail -n 1 "$work/feed.jsonl" | jq -r .state)" = silent ] && break
  sleep 0.2
done
silent=$(tail -n 1 "$work/feed.jsonl")
last=$(tail -n 2 "$work/feed.jsonl" | head -n 1)
[ "$(echo "$silent" | jq -r .state)" = silent ] ||
  { echo "no silence after FlightGear stopped: $silent" >>"$report"; failures=$((failures + 1)); }
[ "$(echo "$silent" | jq -c .values)" = "$(echo "$last" | jq -c .values)" ] ||
  { echo "the values did not hold: $(echo "$last" | jq -c .values) then $(echo "$silent" | jq -c .values)" >>"$report"; failures=$((failures + 1)); }
bad=$(echo "$silent" | jq -r .bad_lines)
[ "$bad" = 0 ] || { echo "$bad bad lines: $(echo "$silent" | jq -c .last_refused)" >>"$report"; failures=$((failures + 1)); }
# The live panel's feed too, silent with its values held.
for _ in $(seq 20); do [ "$(panel_state | jq -r .feed.state)" = silent ] && break; sleep 0.2; done
served_state=$(panel_state)
echo "panel: feed $(echo "$served_state" | jq -c '.feed | {state, datagrams, updates, bad_lines}')" >>"$report"
[ "$(echo "$served_state" | jq -r .feed.state)" = silent ] ||
  { echo "the panel's feed not silent after FlightGear stopped" >>"$report"; failures=$((failures + 1)); }
[ "$(echo "$served_state" | jq -r .feed.bad_lines)" = 0 ] || failures=$((failures + 1))
sleep 1
held=$(panel_state)
[ "$(echo "$served_state" | jq -c .values)" = "$(echo "$held" | jq -c .values)" ] ||
  { echo "the panel's values did not hold: $(echo "$served_state" | jq -c .values) then $(echo "$held" | jq -c .values)" >>"$report"
    failures=$((failures + 1)); }

cat "$report"
datagrams=$(echo "$silent" | jq -r .datagrams) updates=$(echo "$silent" | jq -r .updates)
if [ "$failures" -gt 0 ]; then
  fail "$failures of the checks failed over $samples samples (above; FlightGear's log: $work/fgfs.log)"
fi
echo "feed-test: $samples samples over $fly_seconds s, rpm, airspeed and altitude followed by the listener and the" \
  "live panel; $datagrams datagrams, $updates updates, 0 bad lines; both silent after FlightGear stopped"
