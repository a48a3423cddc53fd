#!/bin/sh
# tests/host_layers.sh on copies of the host with arrows upwards planted in
# them: each is refused and named, and what runs downwards is let be.
#   tests/host_layers_test.sh SOURCE_DIR
src=$1
check=$src/tests/host_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# fresh NAME: a copy of the host as it is, in $work/NAME (its files, even
# when SOURCE_DIR/host is a link, so nothing planted reaches the tree)
fresh() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1/host"
  cp -R "$src/host/." "$work/$1/host/"
}

# refused NAME WHAT PATTERN: the check fails on $work/NAME, saying PATTERN
refused() {
  out=$(sh "$check" "$work/$1" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$2: exit $status, not 1:
$out"
  printf '%s\n' "$out" | grep -q -- "$3" || fail "$2: no line saying \"$3\":
$out"
}

# accepted NAME WHAT: the check passes on $work/NAME
accepted() {
  out=$(sh "$check" "$work/$1" 2>&1) || fail "$2: refused:
$out"
}

fresh tree
accepted tree "the host as it is"

# sim/ declares by hand a function that draw/ defines: refused, with the
# file and line of the declaration.
fresh by_hand
printf '\nnamespace gaugehost {\nFaceRegion inked_part(const IndexedImage &image);\n}\n' >>"$work/by_hand/host/sim/needle.cpp"
refused by_hand "a declaration of draw/'s function in sim/" \
  "sim/needle.cpp:[0-9]*: .*sim/ declares inked_part, defined in draw/, which sim/ may not include"

# The same over two lines, as a long declaration is wrapped.
fresh wrapped
printf '\nnamespace gaugehost {\nstd::vector<FaceRegion> turned_bands(const IndexedImage &image, FacePoint pivot,\n    FacePoint position, double dial_angle, const FaceRegion *part, int band);\n}\n' \
  >>"$work/wrapped/host/format/text.cpp"
refused wrapped "a declaration wrapped over two lines" "format/ declares turned_bands, defined in draw/"

# In a header as well as in a source file.
fresh in_header
printf '\nnamespace gaugehost {\nvoid add_click_verb(CLI::App &app);\n}\n' >>"$work/in_header/host/serve/server.h"
refused in_header "a declaration of cli/'s function in a serve/ header" "serve/ declares add_click_verb, defined in cli/"

# Declaring what a folder below defines is no arrow upwards.
fresh downwards
printf '\nnamespace gaugehost {\nstd::string printable(const std::string &text);\n}\n' >>"$work/downwards/host/serve/server.cpp"
accepted downwards "serve/ declaring format/'s function"

# Nor is a name that only a folder beside it defines, when its own folder
# defines it too (two helpers of one name, each in its own file).
fresh own_too
printf '\nnamespace gaugehost {\nnamespace {\nint inked_part(int x);\nint inked_part(int x) { return x; }\n}\n}\n' \
  >>"$work/own_too/host/sim/needle.cpp"
accepted own_too "a helper of sim/ that shares draw/'s function's name"

# An include upwards is refused as before.
fresh include_up
printf '#include "draw/compose.h"\n' >>"$work/include_up/host/sim/needle.cpp"
refused include_up "an include of draw/ in sim/" "sim/ may include only from format sim"

[ $failures -eq 0 ] && echo "every planted arrow upwards was refused, and nothing else"
exit $((failures != 0))
