#!/bin/sh
# Builds the native side a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs its native tests there, against the
# module of the main build. The real-loader probe and the slow whole-build
# checks stay in the main run.
set -eu
src="$1"
out="$2"      # the main build's output folder (module, cross build)
tree="$out/sanitize"
mkdir -p "$tree/out"
# The benchmarks are never run here, so they are not built. The bitmaps are
# the main build's: painting them again here would only repeat, without leak
# checks, what the art tests do twice with this tree's painter.
cmake -S "$src" -B "$tree/native" -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_BENCHMARKS=OFF \
  -DKVL_OUT_DIR="$tree/out" -DKVL_CROSS_DIR="$out/cross" -DKVL_PAINTED_ART="$out/art" >/dev/null
jobs=$(nproc)
# The build runs gaugehost for its manual page; what the libraries it loads
# keep until exit is theirs, so leaks are looked for in the tests only.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$tree/native" -j"$jobs" >/dev/null
cp "$out/KVL_TUREN.GAU" "$tree/out/KVL_TUREN.GAU"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export LSAN_OPTIONS="suppressions=$src/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec ctest --test-dir "$tree/native" -LE 'wine|slow|sanitizers' --output-on-failure -j"$jobs"
