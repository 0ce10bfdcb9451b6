#!/usr/bin/env bash
# The Windows installer end to end under wine, on a private virtual X
# server: installed silently (/S) for the current user into a fresh prefix
# given a Chinese face, the installed brantel.exe --demo started, a write
# and a read done by clicks on its buttons, outcomes and page texts checked
# from the window's own text dump of its controls (--control-dump), a
# screenshot kept, then a silent uninstall that removes the program and
# keeps the user's data. Every wine run goes through scripts/wine-guarded.
# Usage: installer_test.sh SETUP.EXE WORK_DIR BASE_PREFIX
#   BASE_PREFIX: a booted prefix, copied so each run starts fresh.
# Prints PASS/FAIL lines; exits non-zero when any check fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$1
work=$2
base=$3
guard=$root/scripts/wine-guarded
failures=0
pass() { echo "PASS installer: $1"; }
fail() {
  echo "FAIL installer: $1" >&2
  failures=$((failures + 1))
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

export WINEPREFIX=$work/prefix
rm -rf "$work"
mkdir -p "$work"
cp -a "$base" "$WINEPREFIX"
rm -f "$WINEPREFIX"/dosdevices/com*
# The prefix reads Chinese: its UI language, and the system's Chinese UI
# faces mapped to Debian's Noto Sans CJK (linked into its Fonts folder).
# Wine takes its locale from the Unix one, which need not be installed
# here: a private copy is made from glibc's locale sources.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" || fail "no Chinese locale for wine"
export LOCPATH=$work/locale LANG=zh_CN.UTF-8
unset LC_ALL LC_MESSAGES
noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
ln -sf "$noto" "$WINEPREFIX/drive_c/windows/Fonts/NotoSansCJK-Regular.ttc"
for face in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun"; do
  "$guard" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
    /d "Noto Sans CJK SC" /f >/dev/null 2>&1
done

# A private X server for this test alone.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  "$guard" wineserver -k >/dev/null 2>&1
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export BRANTEL_WINE_DISPLAY=:$(cat "$work/display")
export DISPLAY=$BRANTEL_WINE_DISPLAY  # for xdotool and import

# ---- install -----------------------------------------------------------------
"$guard" wine "$setup" /S >"$work/setup.log" 2>&1
setup_rc=$?
"$guard" wineserver -w
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public |
  head -n 1)
local_app=$user_dir/AppData/Local
install_dir=$local_app/Programs/Brantel
start_menu=$user_dir/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
shortcut=$start_menu/Brantel\ 太阳能路灯控制器配置.lnk
if [ "$setup_rc" = 0 ] && [ -f "$install_dir/brantel.exe" ] && [ -f "$install_dir/brantel-cli.exe" ] &&
   [ -f "$install_dir/uninstall.exe" ] && [ -f "$install_dir/licences/Qt-LGPL-3.0.txt" ] &&
   [ -f "$shortcut" ] && [ ! -e "$WINEPREFIX/drive_c/Program Files/Brantel" ]; then
  pass "silent install for the current user, Start-menu entry named in Chinese"
else
  fail "install (rc=$setup_rc)"
  find "$user_dir/AppData" -iname '*brantel*' >&2
fi
exe=$install_dir/brantel.exe

# ---- the installed window: a write and a read by clicks ---------------------
dump=$work/controls.txt
"$guard" wine "$exe" --demo --control-dump "$(winpath "$dump")" >"$work/window.log" 2>&1 &
window=$!
# Waits until the dump has a line matching the pattern (awk), up to $2 s.
wait_dump() {
  local pattern=$1 seconds=${2:-60}
  for _ in $(seq $((seconds * 10 + 1))); do
    if [ -f "$dump" ] && awk -F'\t' "$pattern { found = 1 } END { exit !found }" "$dump"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Clicks the middle of the control named $1 (its first visible line).
click() {
  local geometry
  geometry=$(awk -F'\t' -v n="$1" '$1 == n { print $3; exit }' "$dump")
  [ -n "$geometry" ] || return 1
  IFS=, read -r x y w h <<<"$geometry"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}
field() { awk -F'\t' -v n="$1" '$1 == n { print $4; exit }' "$dump"; }

if wait_dump '$1 == "MainWindow" && $4 == "Brantel user v2018.7"' 120 &&
   wait_dump '$1 == "write_button"' 10; then
  sleep 1  # the first paint
  import -window root "$work/window-start.png" 2>/dev/null
  cp "$dump" "$work/controls-start.txt"
  title=$(field page_title)
  if [ "$title" = "铅酸胶体系列-通用防水型单路" ] && [ "$(field write_button)" = "写入设备" ] &&
     [ "$(field read_button)" = "读取参数" ] &&
     grep -q $'\t开灯电压' "$dump"; then
    pass "window: the Chinese page of the simulated type with its texts"
  else
    fail "window texts (title \"$title\", write \"$(field write_button)\", read \"$(field read_button)\")"
  fi
  click write_button
  if wait_dump '$1 == "1039" && $4 == "写入成功!"' 30; then
    import -window root "$work/window-written.png" 2>/dev/null
    click 1
    pass "write by a click: 写入成功!"
  else
    fail "write by a click"
    cat "$dump" >&2
  fi
  # The message box gone (clicked, or closed by its own countdown).
  for _ in $(seq 300); do
    wait_dump '$1 == "1039"' 0 || break
    sleep 0.1
  done
  sleep 0.5
  click read_button
  if wait_dump '$1 == "report_box" && index($4, "当前控制器型号为：通用防水型单路")' 30 &&
     wait_dump '$1 == "status" && index($4, "demo")' 5; then
    sleep 0.5
    import -window root "$work/window-read.png" 2>/dev/null
    cp "$dump" "$work/controls-read.txt"
    pass "read by a click: the report names the model, the status line the demo port"
  else
    fail "read by a click"
    cat "$dump" >&2
  fi
else
  fail "the installed window did not show (see $work/window.log)"
  cat "$work/window.log" >&2
fi
kill "$window" 2>/dev/null
"$guard" wineserver -k >/dev/null 2>&1
wait "$window" 2>/dev/null

# The write kept its values in the data root, and the window its state.
data_file=$WINEPREFIX/drive_c/scdata_user_qs_ch/1.data
[ -f "$data_file" ] || fail "the write left no data file"

# ---- uninstall: the program goes, the data stays ----------------------------
"$guard" wine "$install_dir/uninstall.exe" /S >"$work/uninstall.log" 2>&1
"$guard" wineserver -w
for _ in $(seq 100); do
  [ -e "$install_dir/brantel.exe" ] || break
  sleep 0.2
done
if [ ! -e "$install_dir/brantel.exe" ] && [ ! -e "$install_dir/brantel-cli.exe" ] &&
   [ ! -e "$shortcut" ] && [ -f "$data_file" ]; then
  pass "silent uninstall: program and Start-menu entry gone, the data kept"
else
  fail "uninstall"
  ls -la "$install_dir" "$start_menu" >&2
fi

echo "installer: screenshots and control dumps in $work"
exit $((failures > 0))
