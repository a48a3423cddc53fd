#!/bin/sh
# The fuzzers, built and run against the main build's module and fixtures.
#
#   run_fuzz.sh build SRC OUT CROSS          configure and build the fuzz tree in
#                                            OUT/fuzz/tree, write the seeds
#   run_fuzz.sh run OUT TARGET SECONDS [WORKERS]
#                                            run one target (reader, records, dib,
#                                            panel_cfg, bmp) in WORKERS processes
#                                            (default 1) sharing one corpus
#   run_fuzz.sh all SRC OUT CROSS SECONDS [JOBS]
#                                            build, then run every target at once,
#                                            JOBS processes in all (default: one a core)
#   run_fuzz.sh coverage SRC OUT             replay each target's corpus and seeds
#                                            through a build for llvm-cov: a summary
#                                            over host/format and, line by line,
#                                            OUT/fuzz/coverage/html/index.html
#
# OUT is the main build's output folder (the module lands there), CROSS the
# cross build (the fixture modules). Each target keeps the corpus it grows in
# OUT/fuzz/corpus/TARGET, so later runs start where earlier ones stopped; an
# input that crashes, leaks, breaks a sanitizer's rule or runs longer than
# 10 s is written to OUT/fuzz/findings/ and fails the run.
set -eu

targets="reader records dib bmp panel_cfg"
# The targets that run slowest (a few thousand executions a second, against
# tens of thousands for the two bitmap readers), the slowest first: past one
# process each, the rest of the processes go to these in turn, so that every
# target gets through about as many inputs in a run.
slow_targets="reader records panel_cfg"

# The longest input each target is given, a little over its largest seed
# (a fixture module; the sections the built module's records lie in; a
# bitmap cut to 16 x 16; a window background; a panel.cfg): libFuzzer's
# speed falls with the length it may try, and longer inputs reach no code
# that these do not.
max_len() {
  case "$1" in
    reader) echo 16384 ;;
    records) echo 14336 ;;
    dib) echo 2048 ;;
    bmp) echo 4096 ;;
    panel_cfg) echo 3072 ;;
  esac
}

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
  out="$1" target="$2" seconds="$3" workers="${4:-1}"
  corpus="$out/fuzz/corpus/$target"
  findings="$out/fuzz/findings"
  mkdir -p "$corpus" "$findings"
  # Each process of a target grows the one corpus; libFuzzer rereads the
  # folder as it changes, so what one finds the others start from.
  pids="" logs=""
  k=1
  while [ "$k" -le "$workers" ]; do
    log="$out/fuzz/$target.log"
    [ "$k" -eq 1 ] || log="$out/fuzz/$target.$k.log"
    logs="$logs $log"
    # Leaks are looked for too: a reader that leaks on a broken file is one
    # a host could not keep open for long. Each allocation keeps the 8
    # innermost frames of its stack, not 30: enough to tell where a block
    # that is misused or leaked came from, and taking 30 on every allocation
    # was a large part of the targets that allocate a string a line or a
    # field.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0:malloc_context_size=8 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$out/fuzz/tree/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$target")" -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "$corpus" "$out/fuzz/seeds/$target" >"$log" 2>&1 &
    pids="$pids $!"
    k=$((k + 1))
  done
  status=0
  for p in $pids; do wait "$p" || status=$?; done
  runs=0 rates=""
  for log in $logs; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    runs=$((runs + ${n:-0}))
    rates="$rates${rates:+, }${r:-?}"
  done
  if [ "$status" -ne 0 ]; then
    for log in $logs; do
      grep -q '^==[0-9]*==\|^fuzz finding\|^SUMMARY\|deadly signal\|ALARM' "$log" && tail -n 60 "$log"
    done
    echo "fuzz_$target: FINDING after $runs executions (exit status $status); input in $findings, logs$logs"
    return 1
  fi
  echo "fuzz_$target: $runs executions in $seconds s, no finding; $rates a second in $workers process(es); corpus $(ls "$corpus" | wc -l) inputs"
}

coverage() {
  src="$1" out="$2"
  tree="$out/fuzz/coverage/tree" profiles="$out/fuzz/coverage/profiles"
  cmake -S "$src/tests/fuzz" -B "$tree" -DCMAKE_CXX_COMPILER=clang++ -DKVL_FUZZ_COVERAGE=ON >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$tree" -j2 $(for t in $targets; do echo "--target fuzz_$t"; done) >/dev/null
  rm -rf "$profiles" "$out/fuzz/coverage/html"
  mkdir -p "$profiles"
  objects=""
  for t in $targets; do
    mkdir -p "$out/fuzz/corpus/$t"
    # -runs=0: every input once, nothing new tried.
    LLVM_PROFILE_FILE="$profiles/$t.profraw" "$tree/fuzz_$t" -runs=0 -max_len="$(max_len "$t")" \
      "$out/fuzz/corpus/$t" "$out/fuzz/seeds/$t" >"$profiles/$t.log" 2>&1 || {
      tail -n 20 "$profiles/$t.log"
      echo "fuzz-coverage: fuzz_$t stopped on its corpus; log $profiles/$t.log"
      return 1
    }
    objects="$objects${objects:+ -object }$tree/fuzz_$t"
  done
  llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
  # shellcheck disable=SC2086
  llvm-cov show $objects -instr-profile="$profiles/all.profdata" -format=html \
    -output-dir="$out/fuzz/coverage/html" "$src/host/format" >/dev/null
  # shellcheck disable=SC2086
  llvm-cov report $objects -instr-profile="$profiles/all.profdata" "$src/host/format"
  echo "line by line: $out/fuzz/coverage/html/index.html"
}

mode="${1:-}"
shift || true
case "$mode" in
  build) build "$@" ;;
  run) run "$@" ;;
  all)
    src="$1" out="$2" cross="$3" seconds="$4" jobs="${5:-$(nproc)}"
    build "$src" "$out" "$cross"
    # The processes shared among the targets: one each, and those left
    # over to the slow targets, one at a time in turn.
    count=$(echo $targets | wc -w) slow=$(echo $slow_targets | wc -w)
    spare=$((jobs - count))
    [ "$spare" -ge 0 ] || spare=0
    each=$((spare / slow)) extra=$((spare % slow))
    pids=""
    for t in $targets; do
      workers=1 i=0
      for s in $slow_targets; do
        if [ "$s" = "$t" ]; then
          workers=$((1 + each))
          [ "$i" -ge "$extra" ] || workers=$((workers + 1))
        fi
        i=$((i + 1))
      done
      run "$out" "$t" "$seconds" "$workers" &
      pids="$pids $!"
    done
    failed=0
    for p in $pids; do wait "$p" || failed=1; done
    exit $failed
    ;;
  coverage) coverage "$@" ;;
  *)
    echo "usage: run_fuzz.sh build SRC OUT CROSS | run OUT TARGET SECONDS [WORKERS] | all SRC OUT CROSS SECONDS [JOBS] | coverage SRC OUT" >&2
    exit 1
    ;;
esac
