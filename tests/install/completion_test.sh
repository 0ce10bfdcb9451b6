#!/usr/bin/env bash
# Drives the bash completion of brantel-cli the way bash does (COMP_WORDS,
# COMP_CWORD) against the built program, and checks what it offers.
# Usage: completion_test.sh COMPLETION_FILE BUILD_DIR
set -uo pipefail
completion=$1
export PATH="$2:$PATH"
export LC_ALL=C.UTF-8
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data
# shellcheck source=/dev/null
source "$completion"
failures=0

# complete WORD... : completes the last word; sets COMPREPLY.
complete_line() {
  COMP_WORDS=(brantel-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _brantel_cli brantel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# expect DESCRIPTION WANTED -- WORD... : WANTED is among the replies.
expect() {
  local what=$1 wanted=$2
  shift 3
  complete_line "$@"
  local reply
  for reply in "${COMPREPLY[@]}"; do
    [[ $reply == "$wanted" ]] && return 0
  done
  echo "FAIL: $what: wanted [$wanted], got: $(printf '[%s] ' "${COMPREPLY[@]}")"
  failures=$((failures + 1))
}

# expect_none DESCRIPTION -- WORD... : nothing is offered.
expect_none() {
  local what=$1
  shift 2
  complete_line "$@"
  if ((${#COMPREPLY[@]} != 0)); then
    echo "FAIL: $what: wanted nothing, got: $(printf '[%s] ' "${COMPREPLY[@]}")"
    failures=$((failures + 1))
  fi
}

expect "subcommand" write -- wr
expect "profile subcommand" profile -- prof
expect "profile pull" pull -- profile pu
expect "profile show" show -- profile s
expect_none "no third word after profile pull FILE" -- profile pull a.json ''
expect "subcommand after an option" models -- --port /dev/null mo
expect "common option" --data-dir -- read --da
expect "write option" --dry-run -- write --dr
expect "version" --version -- --vers
expect "model label" 'KT-4810' -- fields KT-
expect "label with a space, escaped" 'R\ M-7741' -- show 'R'
expect "label with a space, in quotes" '"R M-7741"' -- show '"R'
expect "Chinese label" '通用防水型单路' -- write 通用防水
expect "page class" UserDlg_LD_ShengYa -- fields UserDlg_LD_Sh
expect "key by id" 1011= -- write 通用防水型单路 101
expect "key by name" lamp_on_voltage= -- write 通用防水型单路 lamp_on
expect "key of a quoted model" 1011= -- write '"R M-7741"' 10
expect "key of an escaped model" 1011= -- write 'R\ M-7741' 10
expect "help topic" scan -- help sc
expect "monitor subcommand" monitor -- mon
expect "monitor option" --interval -- monitor --inter
expect "monitor record option" --record -- monitor --rec
expect "monitor format" jsonl -- monitor --format js
expect "monitor export" export -- monitor exp
expect "export format" csv -- monitor export f.sqlite --format c
expect_none "interval value" -- monitor --interval ''
expect_none "no table for export" -- monitor export f.sqlite --format t
# Every subcommand, also as a help topic.
for command in models fields show write read report scan profile detect log batch monitor plan; do
  expect "subcommand $command" "$command" -- "${command:0:3}"
  expect "help topic $command" "$command" -- help "${command:0:3}"
done
# Each subcommand's own options, and only its own.
expect "write --profile" --profile -- write --pro
expect "write --model" --model -- write --mod
expect "batch --labels" --labels -- batch --lab
expect "batch --verify" --verify -- batch --ver
expect "log --since" --since -- log --sin
expect "log --no-simulated" --no-simulated -- log --no
expect "batch --reuse-labels" --reuse-labels -- batch --reu
expect "detect --format" --format -- detect --for
expect "common option with a subcommand" --lang -- log --la
expect_none "read has no --dry-run" -- read --dr
expect_none "read has no --labels" -- read --labels
expect_none "models has no --format" -- models --for
expect_none "read has no --interval" -- read --inter
expect "plan option" --lamp-watts -- plan --lamp
expect "plan format" csv -- plan --format c
expect "plan model" 'KT-4810' -- plan KT-
expect "plan key after a value option" 1011= -- plan 通用防水型单路 --lat 52 101
expect_none "plan latitude value" -- plan --lat ''
expect_none "read has no --lat" -- read --lat
# Each subcommand's formats.
expect "read format" kv -- read --format k
expect "scan format" tsv -- scan --format t
expect "log format" csv -- log --format c
expect "detect format" json -- detect --format j
expect_none "read does not take tsv" -- read --format ts
expect_none "detect does not take kv" -- detect --format k
expect "language" en -- read --lang e
expect_none "read takes no model" -- read K
expect_none "factory code value" -- read --factory-code ''
expect_none "unknown model has no keys" -- write no-such-model 10

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "completion: all checks passed"
