# bash completion for brantel-cli: subcommands, options, output formats,
# model labels and page classes, and each model's control keys. All of them
# are asked from brantel-cli itself (its help and its listings), so they
# always match the installed version.

# Appends the words of "$@" that begin with $_bc_match to COMPREPLY, quoted
# for the shell: in the quote the user opened, else with backslashes.
_brantel_cli_add() {
  local word
  for word in "$@"; do
    [[ $word == "$_bc_match"* ]] || continue
    if [[ -n $_bc_quote ]]; then
      COMPREPLY+=("$_bc_quote$word$_bc_quote")
    else
      COMPREPLY+=("$(printf '%q' "$word")")
    fi
  done
}

# The word as the program will see it: quotes and backslashes removed
# (without eval, so nothing on the line is ever run).
_brantel_cli_unquote() {
  local word=$1
  case $word in
    \"*\") word=${word:1:${#word}-2} ;;
    \'*\') word=${word:1:${#word}-2} ;;
    \"* | \'*) word=${word:1} ;;
    *) word=${word//\\/} ;;
  esac
  printf '%s' "$word"
}

# The subcommands: the words that open the lines of the general help's list.
_brantel_cli_commands() {
  "$1" --lang en --help 2>/dev/null |
    sed -n 's/^  \([a-z][a-z]*\)\( .*\)\{0,1\}$/\1/p' | uniq
}

# The options a subcommand takes: every long option its help names.
_brantel_cli_options() {
  "$1" --lang en ${2:+"$2"} --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u
}

# The output formats of a subcommand, from "--format a|b|c" in its help.
_brantel_cli_formats() {
  "$1" --lang en "$2" --help 2>/dev/null |
    sed -n 's/.*--format \([a-z]*\(|[a-z]*\)*\).*/\1/p' | head -n 1 | tr '|' ' '
}

_brantel_cli() {
  local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The subcommand and its arguments so far, skipping options and their values.
  local -a positional=()
  local i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --port | --data-dir | --factory-code | --new-factory-code | --format | --profile | \
        --model | --label | --note | --log-db | --since | --until | --labels | --lang | --record | \
        --interval | --count | --duration | --lat | --lon | --utc-offset | --lamp-watts | \
        --led-volts | --battery-ah | --system-volts | --usable | --efficiency | --standby-ma | \
        --dusk-altitude | --min-autonomy)
        ((i++))
        ;;
      -*) ;;
      *) positional+=("$(_brantel_cli_unquote "$word")") ;;
    esac
  done
  local command=${positional[0]-}
  local cli
  cli=$(type -P -- "$program") || cli=$program

  case $prev in
    --port | --profile | --labels | --record)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --data-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --lang)
      COMPREPLY=($(compgen -W "zh en" -- "$cur"))
      return
      ;;
    --format)
      if [[ $command == monitor && ${positional[1]-} == export ]]; then
        # An export writes only the file formats.
        COMPREPLY=($(compgen -W "csv jsonl" -- "$cur"))
      elif [[ -n $command ]]; then
        COMPREPLY=($(compgen -W "$(_brantel_cli_formats "$cli" "$command")" -- "$cur"))
      fi
      return
      ;;
    --factory-code | --new-factory-code | --model | --label | --note | --log-db | --since | --until | \
      --interval | --count | --duration | --lat | --lon | --utc-offset | --lamp-watts | \
      --led-volts | --battery-ah | --system-volts | --usable | --efficiency | --standby-ma | \
      --dusk-altitude | --min-autonomy)
      return
      ;;
  esac

  _bc_quote=""
  _bc_match=$cur
  case $cur in
    \"* | \'*)
      _bc_quote=${cur:0:1}
      _bc_match=${cur:1}
      ;;
    *) _bc_match=${cur//\\/} ;;
  esac

  if [[ $cur == -* ]]; then
    local options
    if [[ -n $command && $command != help ]]; then
      options=$(_brantel_cli_options "$cli" "$command")
    else
      options=$(_brantel_cli_options "$cli")
    fi
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$(_brantel_cli_commands "$cli") help" -- "$cur"))
    return
  fi

  case $command in
    help)
      ((${#positional[@]} == 1)) &&
        COMPREPLY=($(compgen -W "$(_brantel_cli_commands "$cli")" -- "$cur"))
      ;;
    monitor)
      # "monitor export FILE": the word export, then the recording.
      if ((${#positional[@]} == 1)); then
        COMPREPLY=($(compgen -W "export" -- "$cur"))
      elif ((${#positional[@]} == 2)) && [[ ${positional[1]} == export ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    profile)
      if ((${#positional[@]} == 1)); then
        COMPREPLY=($(compgen -W "save show pull" -- "$cur"))
      elif [[ ${positional[1]} == show || ${positional[1]} == pull ]] && ((${#positional[@]} == 2)); then
        # The profile file.
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    fields | show | write | plan)
      if ((${#positional[@]} == 1)); then
        # Tree labels (column 2) and page classes (column 3), one per line.
        local -a models=()
        local line
        while IFS=$'\t' read -r _ label page _; do
          models+=("$label" "$page")
        done < <("$cli" models 2>/dev/null)
        _brantel_cli_add "${models[@]}"
      elif [[ ($command == write || $command == plan) && $cur != *=* ]]; then
        # KEY= for every control of that model: its id and its name.
        local -a keys=()
        local id name
        while IFS=$'\t' read -r id name _; do
          [[ -n $id ]] && keys+=("$id=")
          [[ -n $name ]] && keys+=("$name=")
        done < <("$cli" fields "${positional[1]}" 2>/dev/null)
        _brantel_cli_add "${keys[@]}"
        compopt -o nospace 2>/dev/null
      fi
      ;;
  esac
}

complete -F _brantel_cli brantel-cli
