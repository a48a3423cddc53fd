#!/bin/sh
# The release archive as a pilot unpacks it: its members, Windows line
# endings in the texts, every gauge the sample panel.cfg places present in
# the module (through `gaugehost list`) and placed once, on its own patch of
# the panel, and a read-me that describes every gauge the module carries
# and names the version the module says it is.
#
#   dist_test.sh SRC MODULE GAUGEHOST
set -eu
src="$1"
module="$2"
gaugehost="$3"
export LC_ALL=C  # one sort order and one character set wherever it runs
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# `make dist` is tools/make-dist writing into the build's dist/ folder.
make -s -n -C "$src" dist BUILD="$work/build" | grep -Fqx "tools/make-dist $work/build/KVL_TUREN.GAU $work/build/dist" \
  || fail "make dist does not run tools/make-dist on the build's module into its dist/ folder"

"$src/tools/make-dist" "$module" "$work/out" >/dev/null
mkdir "$work/x"
(cd "$work/x" && unzip -q "$work/out/KVL_TUREN.zip")
members="$(cd "$work/x" && ls -A | sort | tr '\n' ' ')"
[ "$members" = "KVL_TUREN.GAU README.txt panel.cfg " ] || fail "archive holds: $members"
cmp -s "$work/x/KVL_TUREN.GAU" "$module" || fail "archived module differs from the built one"

cr="$(printf '\r')"
for f in README.txt panel.cfg; do
  lines=$(wc -l < "$work/x/$f")
  crlf=$(grep -c "$cr\$" "$work/x/$f" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$f: $crlf of $lines lines end in CRLF"
  [ -z "$(tail -c 1 "$work/x/$f" | tr -d '\n')" ] || fail "$f: the last line has no line ending"
  # Windows' own editors and the simulator read these as ANSI text.
  ! LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/x/$f" || fail "$f: holds bytes outside plain ASCII"
done

# Two packings of one module are byte-identical.
"$src/tools/make-dist" "$module" "$work/again" >/dev/null
cmp -s "$work/out/KVL_TUREN.zip" "$work/again/KVL_TUREN.zip" || fail "two packings differ"

"$gaugehost" list "$module" > "$work/names" || fail "gaugehost list failed"
module_count=$(wc -l < "$work/names")
[ "$module_count" -eq 12 ] || fail "the module carries $module_count gauges, want 12"

# Every gauge line: gaugeNN=KVL_TUREN!<name>, x, y, width, height.
tr -d '\r' < "$work/x/panel.cfg" | grep '^gauge' > "$work/lines" || fail "panel.cfg places no gauge"
n=0
while IFS= read -r line; do
  echo "$line" | grep -Eq '^gauge[0-9]{2}=KVL_TUREN![^,]+(, *[0-9]+){4}$' \
    || fail "panel.cfg: \"$line\" is not gaugeNN=KVL_TUREN!<name>, x, y, width, height"
  [ "${line%%=*}" = "$(printf 'gauge%02d' "$n")" ] || fail "panel.cfg: \"$line\" should be gauge$(printf '%02d' "$n")"
  n=$((n + 1))
done < "$work/lines"
sed 's/^gauge[0-9]*=KVL_TUREN!\([^,]*\),.*/\1/' "$work/lines" > "$work/placed"
while IFS= read -r name; do
  grep -Fxq "$name" "$work/names" || fail "panel.cfg places \"$name\", which the module does not carry"
done < "$work/placed"
[ "$(wc -l < "$work/placed")" -eq 12 ] || fail "panel.cfg places $(wc -l < "$work/placed") gauges, want 12"
[ "$(sort -u "$work/placed" | wc -l)" -eq 12 ] || fail "panel.cfg places a gauge twice"
# No two gauges on one patch of the panel, none of no size.
sed 's/^[^,]*,//; s/,/ /g' "$work/lines" | awk '
  { x[NR] = $1; y[NR] = $2; w[NR] = $3; h[NR] = $4
    if ($3 <= 0 || $4 <= 0) { print "gauge line " NR " has no size"; bad = 1 } }
  END {
    for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++)
      if (x[i] < x[j] + w[j] && x[j] < x[i] + w[i] && y[i] < y[j] + h[j] && y[j] < y[i] + h[i]) {
        print "gauge lines " i " and " j " overlap"; bad = 1 }
    exit bad }' || fail "panel.cfg: gauges overlap or have no size"

# The read-me: a section for every gauge the module carries, headed by its
# name as panel.cfg spells it, and the version the module's version block gives.
tr -d '\r' < "$work/x/README.txt" > "$work/readme"
while IFS= read -r name; do
  grep -Fxq "$name" "$work/readme" || fail "README.txt has no section headed \"$name\""
done < "$work/names"
version="$("$gaugehost" dump --json "$module" | sed -n 's/.*"FileVersion": "\([^"]*\)".*/\1/p' | head -n 1)"
[ -n "$version" ] || fail "the module's version block has no FileVersion"
grep -Eq "^Version $version[.,]" "$work/readme" || fail "README.txt does not say \"Version $version\""
echo "dist ok: $members"
