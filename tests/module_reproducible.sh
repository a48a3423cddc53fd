#!/bin/sh
# Two builds of one commit in two different folders give the same bytes.
# Cross-builds the module afresh from the committed sources into a scratch
# folder (the bitmaps come from this checkout's build/art) and compares.
set -eu
src="$1"
module="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
art="$(dirname "$module")/art"
mkdir -p "$scratch/out/art"
if [ -d "$art" ]; then cp -r "$art/." "$scratch/out/art/"; fi
cmake -S "$src" -B "$scratch/cross" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKVL_OUT_DIR="$scratch/out" >/dev/null
cmake --build "$scratch/cross" --target kvl_turen >/dev/null
a="$(sha256sum < "$module")"
b="$(sha256sum < "$scratch/out/KVL_TUREN.GAU")"
if [ "$a" != "$b" ]; then
  echo "module differs between two builds: $a vs $b" >&2
  exit 1
fi
echo "reproducible: $a"
