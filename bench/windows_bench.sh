#!/usr/bin/env bash
# The Windows programs' size and start-up, measured side by side:
#   - the size of brantel.exe (stripped, as the packages carry it; goal
#     <= 25 MB) and of the installer (goal <= 12 MB);
#   - start-up under wine on a private Xvfb server, from exec until the
#     window is mapped, of brantel.exe --demo against bare_window.exe (the
#     plainest Qt window, linked to the same static Qt) showing its Chinese
#     label in the window's own face (goal: the window <= 1.2 x the bare one).
# Runs alternate between the two so a busy machine weighs on both alike; one
# wine server stays up for all runs, so none pays for starting it. Medians.
# Usage: bench/windows_bench.sh [--runs N]   (after scripts/package-windows)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=7
if [ "${1:-}" = --runs ] && [ -n "${2:-}" ]; then runs=$2; fi
win=$root/${BRANTEL_WIN_BUILD_DIR:-build-windows}
guard=$root/scripts/wine-guarded
stage=$win/packages/stage
setup=$(ls "$win"/packages/brantel-*-setup.exe 2>/dev/null | head -n 1)
bare=$win/bench/bare_window.exe
for f in "$stage/brantel.exe" "$setup" "$bare"; do
  [ -f "$f" ] || { echo "windows_bench: $f is missing (scripts/package-windows," \
    "scripts/build-windows bare_window)" >&2; exit 1; }
done

# The yardstick stripped like the packaged window, so both load alike.
work=$win/wine/bench
mkdir -p "$work"
x86_64-w64-mingw32-strip -o "$work/bare_window.exe" "$bare"
bare=$work/bare_window.exe

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
exe_size=$(stat -c %s "$stage/brantel.exe")
setup_size=$(stat -c %s "$setup")
echo "size: brantel.exe $(mb "$exe_size") MB (goal <= 25), $(basename "$setup")" \
  "$(mb "$setup_size") MB (goal <= 12)"

export WINEPREFIX=$win/wine/bench-prefix
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # The registry files appear once the server has ended: wait for it.
  "$guard" wineboot -i >/dev/null 2>&1
  "$guard" wineserver -w >/dev/null 2>&1
  [ -f "$WINEPREFIX/system.reg" ] || { echo "windows_bench: wineboot failed" >&2; exit 1; }
fi
ln -sf /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
  "$WINEPREFIX/drive_c/windows/Fonts/NotoSansCJK-Regular.ttc"
for face in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun"; do
  "$guard" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
    /d "Noto Sans CJK SC" /f >/dev/null 2>&1
done
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export BRANTEL_WINE_DISPLAY=:$(cat "$work/display") DISPLAY=:$(cat "$work/display")
"$guard" wineserver -p >/dev/null 2>&1 &
trap '"$guard" wineserver -k >/dev/null 2>&1; kill $xvfb 2>/dev/null' EXIT
# A first start of each fills wine's caches (fonts, registry), not measured.

# Milliseconds from exec until a window titled $1 is mapped; the program
# is then ended. Args after the title: the command. A program that exits
# before showing its window, or shows none within a minute, ends the
# benchmark with its reason instead of a figure.
time_start() {
  local title=$1
  shift
  local start end pid shown=0
  start=$(date +%s%N)
  "$guard" "$@" >"$work/last.out" 2>&1 &
  pid=$!
  while [ $((($(date +%s%N) - start) / 1000000)) -lt 60000 ]; do
    if xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then
      shown=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null
  "$guard" wine taskkill /f /im "$(basename "$2")" >/dev/null 2>&1
  wait "$pid" 2>/dev/null
  if [ "$shown" != 1 ]; then
    echo "windows_bench: $(basename "$2") showed no window titled '$title'" >&2
    tail -n 5 "$work/last.out" >&2
    return 1
  fi
  echo $(((end - start) / 1000000))
}
window=(wine "$stage/brantel.exe" --demo)
yardstick=(wine "$bare" --cjk-own-font)
time_start 'Brantel user' "${window[@]}" >/dev/null || exit 1
time_start '^bare$' "${yardstick[@]}" >/dev/null || exit 1
w_times=()
b_times=()
measure_window() { w_times+=("$(time_start 'Brantel user' "${window[@]}")") || exit 1; }
measure_bare() { b_times+=("$(time_start '^bare$' "${yardstick[@]}")") || exit 1; }
for i in $(seq "$runs"); do
  if [ $((i % 2)) = 1 ]; then
    measure_window
    measure_bare
  else
    measure_bare
    measure_window
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
w=$(median "${w_times[@]}")
b=$(median "${b_times[@]}")
echo "start-up under wine, median of $runs: brantel.exe --demo ${w} ms" \
  "(${w_times[*]}), bare_window.exe --cjk-own-font ${b} ms (${b_times[*]})"
awk -v w="$w" -v b="$b" 'BEGIN { printf "ratio: %.2fx (goal <= 1.2x)\n", w / b }'
