#!/bin/sh
# `cmake --install` into an empty prefix leaves a gaugehost that runs on its
# own there and nothing of the build tree.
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
extra=$(cd "$prefix" && find . -type f ! -path ./bin/gaugehost | sort)
[ -z "$extra" ] || fail "files beside the program: $extra"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
