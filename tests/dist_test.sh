#!/bin/sh
# The release archive: its members, Windows line endings in the texts, and
# every gauge the sample panel.cfg places present in the module.
set -eu
src="$1"
module="$2"
gaugehost="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$src/tools/make-dist" "$module" "$work/out" >/dev/null
mkdir "$work/x"
(cd "$work/x" && unzip -q "$work/out/KVL_TUREN.zip")
members="$(cd "$work/x" && ls | sort | tr '\n' ' ')"
[ "$members" = "KVL_TUREN.GAU README.txt panel.cfg " ] || fail "archive holds: $members"
cmp -s "$work/x/KVL_TUREN.GAU" "$module" || fail "archived module differs from the built one"

for f in README.txt panel.cfg; do
  lines=$(wc -l < "$work/x/$f")
  crlf=$(grep -c "$(printf '\r')\$" "$work/x/$f" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$f: $crlf of $lines lines end in CRLF"
done

# Two packings of one module are byte-identical.
"$src/tools/make-dist" "$module" "$work/again" >/dev/null
cmp -s "$work/out/KVL_TUREN.zip" "$work/again/KVL_TUREN.zip" || fail "two packings differ"

"$gaugehost" list "$module" > "$work/names" || fail "gaugehost list failed"
placed=0
tr -d '\r' < "$work/x/panel.cfg" | sed -n 's/^gauge[0-9]*=KVL_TUREN!\([^,]*\),.*/\1/p' > "$work/placed"
while IFS= read -r name; do
  placed=$((placed + 1))
  grep -Fxq "$name" "$work/names" || fail "panel.cfg places \"$name\", which the module does not carry"
done < "$work/placed"
[ "$placed" -eq 12 ] || fail "panel.cfg places $placed gauges, want 12"
module_count=$(wc -l < "$work/names")
[ "$module_count" -eq 12 ] || fail "the module carries $module_count gauges, want 12"
echo "dist ok: $members"
