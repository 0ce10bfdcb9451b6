#!/usr/bin/env bash
# The man pages are made from the programs' --help: every option the help
# lists appears in the page, and its header carries the version.
# Usage: man_pages_test.sh MAN_DIR PROGRAM_PATH...
set -uo pipefail
man_dir=$1
shift
export LC_ALL=C.UTF-8
failures=0
for program in "$@"; do
  name=$(basename "$program")
  page=$man_dir/$name.1
  [[ -f $page ]] || { echo "FAIL: no man page $page"; failures=$((failures + 1)); continue; }
  grep -qF -- "\"$("$program" --version)\"" "$page" || {
    echo "FAIL: $name.1 lacks the version"; failures=$((failures + 1)); }
  # Every long option in the help, e.g. --data-dir.
  options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  for option in $options; do
    grep -qF -- "${option//-/\\-}" "$page" || grep -qF -- "$option" "$page" || {
      echo "FAIL: $name.1 lacks $option"; failures=$((failures + 1)); }
  done
done
((failures == 0)) || exit 1
echo "man pages: in step with --help"
