#!/bin/sh
# The fuzzers, built and run against the main build's module and fixtures.
#
#   run_fuzz.sh build SRC OUT CROSS          configure and build the fuzz tree in
#                                            OUT/fuzz/tree, write the seeds
#   run_fuzz.sh run OUT TARGET SECONDS       run one target (reader, records, dib,
#                                            panel_cfg, bmp)
#   run_fuzz.sh all SRC OUT CROSS SECONDS    build, then run every target at once
#
# OUT is the main build's output folder (the module lands there), CROSS the
# cross build (the fixture modules). Each target keeps the corpus it grows in
# OUT/fuzz/corpus/TARGET, so later runs start where earlier ones stopped; an
# input that crashes, leaks, breaks a sanitizer's rule or runs longer than
# 10 s is written to OUT/fuzz/findings/ and fails the run.
set -eu

targets="reader records dib panel_cfg bmp"

build() {
  src="$1" out="$2" cross="$3"
  tree="$out/fuzz/tree"
  cmake -S "$src/tests/fuzz" -B "$tree" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$tree" -j2 >/dev/null
  rm -rf "$out/fuzz/seeds"
  # The built module, every crafted fixture module, the bitmap fixture, and
  # every input a fuzzer ever found (kept beside the reader's tests).
  set -- "$out/KVL_TUREN.GAU"
  for f in "$cross"/tests/fixtures/*.GAU "$cross"/tests/fixtures/*.dll "$src"/tests/fixtures/*.bmp; do
    [ -f "$f" ] && set -- "$@" "$f"
  done
  "$tree/make_seeds" "$out/fuzz/seeds" "$@"
  # The panel targets start from the sample panel.cfg, the panel fixtures
  # and the bitmap fixtures as whole files.
  mkdir -p "$out/fuzz/seeds/panel_cfg" "$out/fuzz/seeds/bmp"
  cp "$src/dist/panel.cfg" "$src"/tests/fixtures/panel/*.cfg "$out/fuzz/seeds/panel_cfg/"
  cp "$src"/tests/fixtures/*.bmp "$src"/tests/fixtures/panel/*.bmp "$out/fuzz/seeds/bmp/"
  for t in $targets; do
    if [ -d "$src/tests/host/fuzz_findings/$t" ]; then
      cp "$src/tests/host/fuzz_findings/$t"/* "$out/fuzz/seeds/$t/" 2>/dev/null || true
    fi
  done
}

run() {
  out="$1" target="$2" seconds="$3"
  corpus="$out/fuzz/corpus/$target"
  findings="$out/fuzz/findings"
  log="$out/fuzz/$target.log"
  mkdir -p "$corpus" "$findings"
  status=0
  # Leaks are looked for too: a reader that leaks on a broken file is one
  # a host could not keep open for long.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/fuzz/tree/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$corpus" "$out/fuzz/seeds/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz_$target: FINDING after ${runs:-?} executions (exit status $status); input in $findings, log $log"
    return 1
  fi
  echo "fuzz_$target: ${runs:-?} executions in $seconds s, no finding; corpus $(ls "$corpus" | wc -l) inputs"
}

mode="${1:-}"
shift || true
case "$mode" in
  build) build "$@" ;;
  run) run "$@" ;;
  all)
    src="$1" out="$2" cross="$3" seconds="$4"
    build "$src" "$out" "$cross"
    pids=""
    for t in $targets; do
      run "$out" "$t" "$seconds" &
      pids="$pids $!"
    done
    failed=0
    for p in $pids; do wait "$p" || failed=1; done
    exit $failed
    ;;
  *)
    echo "usage: run_fuzz.sh build SRC OUT CROSS | run OUT TARGET SECONDS | all SRC OUT CROSS SECONDS" >&2
    exit 1
    ;;
esac
