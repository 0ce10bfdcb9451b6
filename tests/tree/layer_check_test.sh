#!/usr/bin/env bash
# The layer check fails on what it must refuse: a small tree per case, each
# with one offending include, must make scripts/check-layers exit 1 and name
# the file; a tree whose includes point downward passes.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# make_tree DIR FILE LINE: a tree with pages/a.h and link/b.h, and a window
# whose main_window.cpp includes its own header and follow.h, plus LINE
# appended to FILE (below src/).
make_tree() {
  mkdir -p "$1/src/core/pages" "$1/src/core/link" "$1/src/core/base" "$1/src/core/app" "$1/src/gui"
  printf '#include "link/b.h"\n#include "base/status.h"\n' >"$1/src/core/pages/a.h"
  printf '#include <vector>\n' >"$1/src/core/link/b.h"
  printf '#include <string>\n' >"$1/src/core/base/status.h"
  printf '#include "pages/a.h"\n' >"$1/src/core/app/c.h"
  printf '#include "app/c.h"\n' >"$1/src/gui/main_window.h"
  printf '#include "gui/main_window.h"\n#include "gui/follow.h"\n' >"$1/src/gui/main_window.cpp"
  printf '#include <QObject>\n' >"$1/src/gui/follow.h"
  printf '#include "gui/follow.h"\n' >"$1/src/gui/follow.cpp"
  [ -n "$2" ] && printf '%s\n' "$3" >>"$1/src/$2"
}

expect() {  # expect NAME WANT FILE LINE
  local dir=$work/$1
  make_tree "$dir" "$3" "$4"
  local out code
  out=$("$check" "$dir" 2>&1)
  code=$?
  if [ "$2" = pass ] && [ $code -ne 0 ]; then
    echo "FAIL $1: a clean tree was refused: $out"; failures=$((failures + 1))
  elif [ "$2" = fail ] && { [ $code -ne 1 ] || ! grep -q "${3%.*}" <<<"$out"; }; then
    echo "FAIL $1: exit $code, expected 1 naming $3: $out"; failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

expect clean pass "" ""
expect upward_link_to_pages fail core/link/b.h '#include "pages/a.h"'
expect upward_base_to_link fail core/base/status.h '#include "link/b.h"'
expect upward_pages_to_app fail core/pages/a.h '#include "app/c.h"'
expect sideways_pages_report fail core/pages/a.h '#include "report/r.h"'
expect qt_in_core fail core/link/b.h '#include <QString>'
expect window_in_core fail core/app/c.h '#include "gui/main_window.h"'
expect bare_name fail core/app/c.h '#include "a.h"'
# The loop is named by its parts, not by the file that closes it.
expect window_loop fail gui/follow.cpp '#include "gui/main_window.h"'
echo "$(( 9 - failures )) passed, $failures failed"
[ $failures -eq 0 ]
