#!/usr/bin/env bash
# The man pages are made from the programs' --help: every option the help
# lists appears in the page, and its header carries the version. The pages
# in MAN_DIR are the English ones, those in MAN_DIR/zh_CN the Chinese ones.
# Usage: man_pages_test.sh MAN_DIR PROGRAM_PATH...
set -uo pipefail
man_dir=$1
shift
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
for program in "$@"; do
  name=$(basename "$program")
  for lang in en zh; do
    if [[ $lang == en ]]; then page=$man_dir/$name.1; else page=$man_dir/zh_CN/$name.1; fi
    [[ -f $page ]] || { fail "no man page $page"; continue; }
    grep -qF -- "\"$("$program" --version)\"" "$page" || fail "$page lacks the version"
    # Every long option in the help, e.g. --data-dir.
    options=$("$program" --lang "$lang" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    for option in $options; do
      grep -qF -- "${option//-/\\-}" "$page" || grep -qF -- "$option" "$page" ||
        fail "$page lacks $option"
    done
    # The page is in its language: the English one holds no Chinese text, the
    # Chinese one holds the Chinese help (and no '?' left by a lost encoding).
    if [[ $lang == en ]]; then
      ! grep -qP '[\x{4e00}-\x{9fff}]' "$page" || fail "$page holds Chinese text"
      grep -qi 'usage' "$page" || fail "$page lacks the English usage line"
    else
      grep -qF '用法' "$page" || fail "$page lacks the Chinese usage line"
      ! grep -qF '???' "$page" || fail "$page has lost its encoding"
    fi
    # Each subcommand of the command-line tool has its own entry with its
    # usage lines (not folded into the entry above it).
    if [[ $name == brantel-cli ]]; then
      commands=$("$program" --lang "$lang" --help |
        sed -n 's/^  \([a-z][a-z]*\)\( .*\)\{0,1\}$/\1/p' | uniq)
      for command in $commands; do
        grep -qx -- ".B $command" "$page" || fail "$page has no entry for $command"
        grep -qF -- "brantel\-cli $command" "$page" ||
          fail "$page lacks the usage of $command"
      done
      grep -qF -- 'brantel\-cli write \-\-profile FILE' "$page" ||
        fail "$page lacks the second usage line of write"
    fi
  done
done
((failures == 0)) || exit 1
echo "man pages: English and Chinese, in step with --help"
