#!/bin/sh
# `cmake --install` into an empty prefix leaves a gaugehost that runs on its
# own there, its manual page that `man` finds and its bash completion, and
# nothing of the build tree.
#   tests/install_test.sh NATIVE_BUILD_DIR MODULE
set -eu
build=$1 module=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*"; exit 1; }
[ -x "$prefix/bin/gaugehost" ] || fail "no bin/gaugehost under the prefix"
"$prefix/bin/gaugehost" --version | grep -Eq '^gaugehost [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version printed no version"
[ "$("$prefix/bin/gaugehost" list "$module" | head -n 1)" = Tachometer ] || fail "the installed gaugehost cannot list the module"
"$prefix/bin/gaugehost" render "$module" Tachometer --set 390=2600 -o "$prefix/t.png" || fail "the installed gaugehost cannot render"
rm "$prefix/t.png"
# The program, its manual page and its completion, and nothing else.
installed=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
[ "$installed" = "./bin/gaugehost ./share/bash-completion/completions/gaugehost ./share/man/man1/gaugehost.1 " ] ||
  fail "installed: $installed"
MANWIDTH=200 MANPATH="$prefix/share/man" man gaugehost | grep -q '^VERBS$' || fail "man gaugehost shows no verbs"
for verb in $("$prefix/bin/gaugehost" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [^ ]/ { print $1 }'); do
  MANWIDTH=200 MANPATH="$prefix/share/man" man gaugehost | grep -q "^   $verb\$" || fail "man gaugehost shows no $verb"
done
bash -c '. "$1" && complete -p gaugehost' sh "$prefix/share/bash-completion/completions/gaugehost" >/dev/null ||
  fail "the installed completion registers nothing for gaugehost"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
