#!/bin/sh
# gaugehost(1) as built: man renders it without a complaint, and it holds
# every verb gaugehost --help lists, each with its usage, every option its
# --help gives and its example, so the page is the program's own word.
#   tests/manpage_test.sh MANPAGE GAUGEHOST
set -eu
page=$1 host=$2
fail() { echo "manpage: $*"; exit 1; }

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
text=$(MANWIDTH=200 man --warnings -l "$page" 2>"$errors") || fail "man -l failed: $(cat "$errors")"
warnings=$(cat "$errors")
[ -z "$warnings" ] || fail "man warns: $warnings"
printf '%s\n' "$text" | grep -q '^NAME$' || fail "no NAME section"
printf '%s\n' "$text" | grep -q '^VERBS$' || fail "no VERBS section"
printf '%s\n' "$text" | grep -q "$("$host" --version)" || fail "not the version $("$host" --version)"

# EXIT STATUS gives every status gaugehost ends with, check's 3 among them.
status_section=$(printf '%s\n' "$text" | awk '/^EXIT STATUS$/ { on = 1; next } on && /^[^ ]/ { exit } on { print }')
[ -n "$status_section" ] || fail "no EXIT STATUS section"
for status in 0 1 2 3 4; do
  printf '%s\n' "$status_section" | grep -qE "^ +$status( |\$)" || fail "EXIT STATUS does not give status $status"
done
printf '%s\n' "$status_section" | grep -q "check.*breaks a rule" || fail "EXIT STATUS does not say 3 is check's"

verbs=$("$host" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [^ ]/ { print $1 }')
[ "$(echo "$verbs" | wc -l)" -ge 10 ] || fail "gaugehost --help lists too few verbs: $verbs"
for verb in $verbs; do
  # The verb's subsection: from its heading to the next heading.
  section=$(printf '%s\n' "$text" | awk -v verb="$verb" '
    $0 == "   " verb { on = 1; next }
    on && (/^   [^ ]/ || /^[^ ]/) { exit }
    on { print }')
  [ -n "$section" ] || fail "no subsection for $verb"
  printf '%s\n' "$section" | grep -q "gaugehost $verb \[OPTIONS\]" || fail "$verb: no usage line"
  example=$("$host" "$verb" --help | awk '/^Example:$/ { getline; sub(/^  /, ""); print }')
  [ -n "$example" ] || fail "$verb: --help has no example"
  printf '%s\n' "$section" | grep -qF -- "$example" || fail "$verb: the example is not in the page: $example"
  for option in $("$host" "$verb" --help | awk '/^Options:/ { on = 1; next } /^[^ ]/ { on = 0 }
      on && /^  -/ { n = split($1, names, ","); print names[n] }'); do
    [ "$option" = --help ] && continue
    printf '%s\n' "$section" | grep -qF -- "$option" || fail "$verb: option $option is not in the page"
  done
done
echo "manpage: $(echo "$verbs" | wc -l) verbs, each with its usage, options and example"
