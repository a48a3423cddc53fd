#!/bin/sh
# The host's layers include downwards only: format/ the standard library
# alone, panel/ (the panel.cfg) adds POSIX's file calls and the cabinet
# reader, sim/ the emulator,
# check/ the format's rules on format/ and sim/ alone, draw/ the imaging
# libraries, serve/ the HTTP server, cli/ everything. Prints every include
# that breaks the rule, and every function declared by hand in one folder
# and defined in a folder it may not include from: the same arrow upwards,
# hidden from the includes.
#   tests/host_layers.sh SOURCE_DIR
host="$1/host"
status=0

# check FOLDER ALLOWED_QUOTED_FOLDERS FORBIDDEN_SYSTEM_REGEX
check() {
  folder=$1 allowed=$2 forbidden=$3
  printf '%s %s\n' "$folder" "$allowed" >>"$layers"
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

marks=$(mktemp) layers=$(mktemp)
trap 'rm -f "$marks" "$layers"' EXIT
# format/: nothing but the C++ standard library, whose headers carry no
# ".h" and no folder.
check format "format" '[./]'
check panel "format panel" '^<(cairo|png|zlib|gif_lib|libimagequant|boost|httplib|nlohmann|CLI|fontconfig|unicorn)'
check sim "format sim" '^<(cairo|png|zlib|gif_lib|libimagequant|boost|httplib|nlohmann|CLI|fontconfig)'
check check "format sim check" '^<(cairo|png|zlib|gif_lib|libimagequant|boost|httplib|nlohmann|CLI|fontconfig|unicorn)'
check draw "format panel sim draw" '^<(boost|httplib|nlohmann|CLI)'
check serve "format panel sim draw serve" '^<(CLI)'

# Functions at namespace scope (the host's code is not indented inside its
# namespace): a name followed by "(" at the start of a line, up to the ";"
# that makes it a declaration or the "{" that makes it a definition. Member
# functions (Class::name) and whatever sits inside a function or class are
# indented or qualified, and left alone. A declaration is refused when no
# folder it may include defines the name and one it may not include does.
awk -v layers="$layers" '
  BEGIN {
    while ((getline line < layers) > 0) {
      n = split(line, words, " ")
      for (i = 2; i <= n; ++i) may[words[1], words[i]] = 1
      checked[words[1]] = 1
    }
  }
  function folder_of(path,   parts, n) { n = split(path, parts, "/"); return parts[n - 1] }
  function flush(   head, name, where) {
    if (text == "") return
    head = text; sub(/\(.*/, "", head)
    if (head ~ /=/ || head ~ /^(using|typedef|return|namespace|class|struct|enum|template|static_assert|if|for|while|switch)([^A-Za-z0-9_]|$)/) { text = ""; return }
    if (match(head, /[A-Za-z_][A-Za-z0-9_]*$/) && substr(head, RSTART - 2, 2) != "::") {
      name = substr(head, RSTART, RLENGTH)
      where = folder_of(FILENAME)
      if (text ~ /;[ \t]*$/) { if (!((where, name) in declared)) declared[where, name] = FILENAME ":" start ": " first }
      else defined[where, name] = 1
    }
    text = ""
  }
  FNR == 1 { text = "" }
  /^[ \t]*(\/\/|#)/ { next }
  text != "" { text = text " " $0; if ($0 ~ /[;{][ \t]*$/ || $0 ~ /^}/) flush(); next }
  /^[A-Za-z_][^(]*\(/ && !/^[A-Za-z_]+:[ \t]*$/ {
    text = $0; first = $0; start = FNR
    if ($0 ~ /[;{][ \t]*$/) flush()
    next
  }
  END {
    for (key in declared) {
      split(key, k, SUBSEP); folder = k[1]; name = k[2]
      if (!(folder in checked)) continue
      own = 0; above = ""
      for (d in defined) {
        split(d, f, SUBSEP)
        if (f[2] != name) continue
        if ((folder, f[1]) in may) own = 1; else above = above " " f[1] "/"
      }
      if (!own && above != "")
        print declared[key] ": " folder "/ declares " name ", defined in" above ", which " folder "/ may not include"
    }
  }
' "$host"/*/*.h "$host"/*/*.cpp | sort | tee -a "$marks"
if [ -s "$marks" ]; then status=1; else echo "every include and every declaration runs downwards"; fi
exit $status
