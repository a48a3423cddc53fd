#!/bin/sh
# The host's layers include downwards only: format/ the standard library
# alone, panel/ (the panel.cfg) adds POSIX's file calls and the cabinet
# reader, sim/ the emulator,
# check/ the format's rules on format/ and sim/ alone, draw/ the imaging
# libraries, serve/ the HTTP server, cli/ everything. Prints every include
# that breaks the rule.
#   tests/host_layers.sh SOURCE_DIR
host="$1/host"
status=0

# check FOLDER ALLOWED_QUOTED_FOLDERS FORBIDDEN_SYSTEM_REGEX
check() {
  folder=$1 allowed=$2 forbidden=$3
  for f in "$host/$folder"/*.h "$host/$folder"/*.cpp; do
    [ -e "$f" ] || continue
    grep -n '^[[:space:]]*#[[:space:]]*include' "$f" | while IFS= read -r line; do
      target=$(printf '%s\n' "$line" | sed -n 's/.*#[[:space:]]*include[[:space:]]*\([<"][^>"]*[>"]\).*/\1/p')
      case $target in
        \"*)
          dir=$(printf '%s\n' "$target" | sed 's/^"\([^/]*\)\/.*/\1/')
          case " $allowed " in
            *" $dir "*) ;;
            *) echo "$f: $line: $folder/ may include only from $allowed"; echo x >>"$marks" ;;
          esac ;;
        \<*)
          if printf '%s\n' "$target" | grep -Eq "$forbidden"; then
            echo "$f: $line: $folder/ may not include $target"; echo x >>"$marks"
          fi ;;
      esac
    done
  done
}

marks=$(mktemp)
trap 'rm -f "$marks"' EXIT
# format/: nothing but the C++ standard library, whose headers carry no
# ".h" and no folder.
check format "format" '[./]'
check panel "format panel" '^<(cairo|png|zlib|gif_lib|libimagequant|boost|httplib|nlohmann|CLI|fontconfig|unicorn)'
check sim "format sim" '^<(cairo|png|zlib|gif_lib|libimagequant|boost|httplib|nlohmann|CLI|fontconfig)'
check check "format sim check" '^<(cairo|png|zlib|gif_lib|libimagequant|boost|httplib|nlohmann|CLI|fontconfig|unicorn)'
check draw "format panel sim draw" '^<(boost|httplib|nlohmann|CLI)'
check serve "format panel sim draw serve" '^<(CLI)'
if [ -s "$marks" ]; then status=1; else echo "every include runs downwards"; fi
exit $status
