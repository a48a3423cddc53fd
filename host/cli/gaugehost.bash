# bash completion for gaugehost: verbs, each verb's options, the gauge names
# of the module already typed and the variable names after --set. Everything
# it offers comes from gaugehost itself (--help, list, vars), so new verbs,
# options, gauges and variables complete without a change here.

# The word as the program would get it, for the simple quoting people type
# ("a b", 'a b', a\ b, ~/x). Never eval'd: a typed $(...) stays text.
_gaugehost_unquote() {
  local w=$1
  case $w in
    \"*) w=${w#\"}; w=${w%\"} ;;
    \'*) w=${w#\'}; w=${w%\'} ;;
    *) w=${w//\\/} ;;
  esac
  [[ $w == "~/"* ]] && w=$HOME/${w#"~/"}
  printf '%s' "$w"
}

# Runs gaugehost quietly and for a few seconds at most, so a slow disk or an
# odd file never holds up the prompt for long.
_gaugehost_run() {
  local host=$1
  shift
  if command -v timeout >/dev/null 2>&1; then
    timeout 5 "$host" "$@" 2>/dev/null
  else
    "$host" "$@" 2>/dev/null
  fi
}

# Offers each line of $1 that begins with $2 (case-insensitively when
# nothing matches as typed), quoted for the shell.
_gaugehost_offer() {
  local candidates=$1 cur=$2 line
  local -a exact=() any=()
  while IFS= read -r line; do
    [[ -z $line ]] && continue
    [[ $line == "$cur"* ]] && exact+=("$(printf '%q' "$line")")
    [[ ${line,,} == "${cur,,}"* ]] && any+=("$(printf '%q' "$line")")
  done <<<"$candidates"
  if ((${#exact[@]})); then COMPREPLY=("${exact[@]}"); else COMPREPLY=("${any[@]}"); fi
}

_gaugehost() {
  local host=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  local help verbs
  verbs=$(_gaugehost_run "$host" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [^ ]/ { print $1 }')

  # The verb: the first word after the program.
  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$verbs" -- "$cur"))
    fi
    return
  fi
  local verb=${COMP_WORDS[1]}
  grep -qx -- "$verb" <<<"$verbs" || return
  help=$(_gaugehost_run "$host" "$verb" --help)

  # From the verb's --help: its positionals in order, its options, and the
  # options that take a value (an upper-case word after the name).
  local positionals options valued
  positionals=$(awk '/^Positionals:/ { on = 1; next } /^[^ ]/ { on = 0 } on && /^  [^ ]/ { print $1 }' <<<"$help")
  options=$(awk '/^Options:/ { on = 1; next } /^[^ ]/ { on = 0 }
                 on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' <<<"$help")
  valued=$(awk '/^Options:/ { on = 1; next } /^[^ ]/ { on = 0 }
                on && /^  -/ && $2 ~ /^[A-Z]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' <<<"$help")

  # Walk the words before the cursor: an option's value is skipped (bash
  # splits "--set rpm=2600" into rpm, =, 2600 at the = and :), every other
  # word is the next positional.
  local i=2 word module="" gauge="" count=0 pending=""
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    if [[ -n $pending ]]; then
      pending=""
      [[ $word == = ]] && ((i += 1))  # --output=FILE
      while ((i + 1 < COMP_CWORD)) && [[ ${COMP_WORDS[i + 1]} == [=:] ]]; do ((i += 2)); done
    elif [[ $word == -* ]]; then
      grep -qx -- "$word" <<<"$valued" && pending=$word
    else
      local name
      name=$(sed -n "$((count + 1))p" <<<"$positionals")
      [[ $name == MODULE ]] && module=$(_gaugehost_unquote "$word")
      [[ $name == GAUGE ]] && gauge=$(_gaugehost_unquote "$word")
      ((count += 1))
    fi
    ((i += 1))
  done

  # Past the = or : inside an option's value: nothing to offer.
  ((i > COMP_CWORD)) && return
  [[ -z $pending && $cur == [=:] ]] && return
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  if [[ -n $pending ]]; then
    # The cursor is on an option's value, or past its = or :.
    if [[ $pending == --set && $prev == --set ]]; then
      local names
      [[ -n $module ]] && names=$(_gaugehost_run "$host" vars "$module" ${gauge:+"$gauge"} |
        awk 'NR > 1 && $2 != "-" { print $2 }')
      COMPREPLY=($(compgen -W "$names" -S = -- "$cur"))
      compopt -o nospace 2>/dev/null
    elif [[ $pending == -o || $pending == --output ]]; then
      compopt -o default 2>/dev/null
      COMPREPLY=()
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $(sed -n "$((count + 1))p" <<<"$positionals") in
    MODULE | FILE | PANEL.CFG)
      compopt -o default 2>/dev/null
      COMPREPLY=()
      ;;
    GAUGE)
      [[ -n $module ]] && _gaugehost_offer "$(_gaugehost_run "$host" list "$module")" "$(_gaugehost_unquote "$cur")"
      ;;
  esac
}

complete -F _gaugehost gaugehost
