#!/bin/sh
# The bash completion, run as bash runs it: the function `complete -p`
# names for gaugehost, called with COMP_WORDS and COMP_CWORD set as bash
# sets them for a command line, with gaugehost on PATH and the module at
# build/KVL_TUREN.GAU as people type it.
#   tests/completion_test.sh COMPLETION_SCRIPT GAUGEHOST MODULE
set -eu
absolute() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
script=$(absolute "$1") host=$(absolute "$2") module=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/build" "$dir/bin"
cp "$module" "$dir/build/KVL_TUREN.GAU"
ln -s "$host" "$dir/bin/gaugehost"
cd "$dir"
export PATH="$dir/bin:$PATH"

# What the completion offers for a line; the words are given as bash splits
# them, the last one the word under the cursor.
offered() {
  bash -c '
    . "$0"
    registered=$(complete -p gaugehost) || exit 1
    fn=${registered#*-F }; fn=${fn%% *}
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$fn"
    for w in "${COMPREPLY[@]}"; do printf "%s\n" "$w"; done
  ' "$script" "$@"
}

failures=0
expect() {
  want=$1; shift
  # In any order: bash sorts what it shows.
  want=$(printf '%s\n' "$want" | sort)
  got=$(offered "$@" | sort)
  if [ "$got" != "$want" ]; then
    printf 'completion of "%s":\n  wanted: %s\n  got:    %s\n' "$*" "$(echo "$want" | tr '\n' ' ')" "$(echo "$got" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
}

# Spaces escaped, as the shell needs them on the command line.
gauges=$(gaugehost list build/KVL_TUREN.GAU | sed 's/ /\\ /g')
verbs=$(gaugehost --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [^ ]/ { print $1 }' | sort)
names=$(gaugehost vars build/KVL_TUREN.GAU | awk 'NR > 1 { print $2 "=" }' | sort)
[ "$(echo "$gauges" | wc -l)" = 12 ] || { echo "the module lists no twelve gauges"; exit 1; }

expect "$gauges" gaugehost render build/KVL_TUREN.GAU ""
expect "$gauges" gaugehost needles --set rpm = 2600 build/KVL_TUREN.GAU ""
expect "$gauges" gaugehost render -o out.png build/KVL_TUREN.GAU ""
expect "$(printf '%s\n' 'Fuel\ Quantity' Fuel-Selector)" gaugehost render build/KVL_TUREN.GAU Fu
expect "$(printf '%s\n' 'Vertical\ Speed\ Indicator')" gaugehost sheet build/KVL_TUREN.GAU vert
expect "$(printf '%s\n' 'Engine\ Temp/Press')" gaugehost sheet build/KVL_TUREN.GAU '"Engine T'
expect "" gaugehost render build/KVL_TUREN.GAU Tachometer ""
expect "" gaugehost render nowhere.gau ""
expect "$verbs" gaugehost ""
expect "$(printf '%s\n' render)" gaugehost ren
expect "$(printf '%s\n' --set --scale)" gaugehost render build/KVL_TUREN.GAU Tachometer --s
expect "$(printf '%s\n' --help --version)" gaugehost --
# The names of what the module shows, or with a gauge typed, what it shows.
expect "$names" gaugehost panel build/KVL_TUREN.GAU -o p.png --set ""
expect "vsi=" gaugehost render build/KVL_TUREN.GAU vert --set ""
expect "$(printf '%s\n' fuel= fuel_selector=)" gaugehost panel build/KVL_TUREN.GAU --set fu
expect "$(printf '%s\n' engine_temp= pressure_15= pressure_3=)" gaugehost sweep build/KVL_TUREN.GAU engine --set ""
expect "" gaugehost render build/KVL_TUREN.GAU vert --set vsi = ""
expect "" gaugehost sweep build/KVL_TUREN.GAU fuel-q --set fuel = 0 : ""
expect "" gaugehost fly ""

[ "$failures" = 0 ] || exit 1
echo "completion: $(echo "$gauges" | wc -l) gauges, $(echo "$verbs" | wc -l) verbs, $(echo "$names" | wc -l) names offered"
