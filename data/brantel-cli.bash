# bash completion for brantel-cli: subcommands, options, model labels and
# page classes, and each model's control keys (asked from brantel-cli
# itself, so they always match the installed version).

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

_brantel_cli() {
  local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $prev in
    --port | --record)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --interval | --count | --duration | --label) return ;;
    --data-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --factory-code | --new-factory-code) return ;;
  esac

  # The subcommand and its arguments so far, skipping options and their values.
  local -a positional=()
  local i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --port | --data-dir | --factory-code | --new-factory-code | --format | --record | \
        --interval | --count | --duration | --label) ((i++)) ;;
      -*) ;;
      *) positional+=("$(_brantel_cli_unquote "$word")") ;;
    esac
  done
  local command=${positional[0]-}

  _bc_quote=""
  _bc_match=$cur
  case $cur in
    \"* | \'*)
      _bc_quote=${cur:0:1}
      _bc_match=${cur:1}
      ;;
    *) _bc_match=${cur//\\/} ;;
  esac

  if [[ $prev == --format ]]; then
    # Each subcommand has its own output forms.
    local forms="tsv json"
    if [[ $command == monitor && ${positional[1]-} == export ]]; then
      forms="csv jsonl"
    elif [[ $command == monitor ]]; then
      forms="table csv jsonl"
    fi
    COMPREPLY=($(compgen -W "$forms" -- "$cur"))
    return
  fi

  if [[ $cur == -* ]]; then
    local options="--port --data-dir --factory-code --new-factory-code --verbose --trace --help"
    options+=" --version"
    [[ $command == write ]] && options+=" --dry-run"
    [[ $command == scan ]] && options+=" --format"
    [[ $command == monitor ]] &&
      options+=" --format --interval --count --duration --record --label"
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "models fields show write read report scan profile monitor help" -- "$cur"))
    return
  fi

  local cli
  cli=$(type -P -- "$program") || cli=$program
  case $command in
    help)
      ((${#positional[@]} == 1)) &&
        COMPREPLY=($(compgen -W "models fields show write read report scan profile monitor" -- "$cur"))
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
    fields | show | write)
      if ((${#positional[@]} == 1)); then
        # Tree labels (column 2) and page classes (column 3), one per line.
        local -a models=()
        local line
        while IFS=$'\t' read -r _ label page _; do
          models+=("$label" "$page")
        done < <("$cli" models 2>/dev/null)
        _brantel_cli_add "${models[@]}"
      elif [[ $command == write && $cur != *=* ]]; then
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
