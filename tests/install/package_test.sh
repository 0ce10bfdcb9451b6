#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its dependencies and
# contents, unpacks it into a scratch directory and runs the unpacked
# brantel-cli from there.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(find "$scratch/out" -maxdepth 1 -name "brantel_${version}_*.deb" -print -quit)
[[ -n $deb ]] || { echo "no .deb made"; ls -l "$scratch/out"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

# Dependencies found from the linked libraries (dpkg-shlibdeps).
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in \
  ./usr/bin/brantel ./usr/bin/brantel-cli ./usr/bin/brantel-sim \
  ./usr/libexec/brantel/brantel-central \
  ./usr/share/applications/org.brantel.Brantel.desktop \
  ./usr/share/metainfo/org.brantel.Brantel.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/brantel.svg \
  ./usr/share/icons/hicolor/16x16/apps/brantel.png \
  ./usr/share/icons/hicolor/256x256/apps/brantel.png \
  ./usr/share/man/man1/brantel.1 ./usr/share/man/man1/brantel-cli.1 \
  ./usr/share/man/man1/brantel-sim.1 \
  ./usr/share/man/zh_CN/man1/brantel.1 ./usr/share/man/zh_CN/man1/brantel-cli.1 \
  ./usr/share/man/zh_CN/man1/brantel-sim.1 \
  ./usr/share/bash-completion/completions/brantel-cli \
  ./usr/share/doc/brantel/60-brantel-serial.rules.example \
  ./usr/share/doc/brantel/copyright; do
  grep -qxF -- "$file" <<<"$contents" || fail "package lacks $file"
done
if grep -q '_test$\|/lib.*\.a$' <<<"$contents"; then fail "package carries test or build files"; fi

dpkg-deb -x "$deb" "$scratch/root"
# The libraries' licences, and no licence made up for the project itself.
copyright=$scratch/root/usr/share/doc/brantel/copyright
for licence in "LGPL-3" "public domain" "License: PostgreSQL" "BSD-3-clause" "License: Expat"; do
  grep -qF -- "$licence" "$copyright" || fail "copyright lacks $licence"
done
cli=$scratch/root/usr/bin/brantel-cli
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
out=$("$cli" --version)
[[ $out == "brantel-cli $version" ]] || fail "--version said [$out]"
models=$("$cli" models)
grep -q $'^2\tKT-4810\tUserDlg_LD_ShengYa\t6\t' <<<"$models" || fail "models: [$models]"
# The English catalogue is built into the program: nothing else to install.
english=$(LC_ALL=en_US.UTF-8 "$cli" models)
grep -q $'^2\tKT-4810\tUserDlg_LD_ShengYa\t6\t' <<<"$english" || fail "English models: [$english]"
if grep -qP '[\x{4e00}-\x{9fff}]' <<<"$english"; then fail "English models hold Chinese text"; fi
# The unpacked tool finds its central log sender in the package's place for
# it (the sender's verdict on the address shows it ran), and links no libpq.
sync=$("$cli" log sync --log-db "not a connection string" --data-dir "$scratch/data" 2>&1) &&
  fail "log sync with a bad address succeeded: [$sync]"
grep -q "log_db 的值无法使用" <<<"$sync" || fail "log sync did not reach the sender: [$sync]"
if ldd "$cli" | grep -q libpq; then fail "brantel-cli links libpq"; fi
echo "package: $(basename "$deb") builds, unpacks and runs"
