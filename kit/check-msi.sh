#!/usr/bin/env bash
# Checks the SDK's Windows Installer package under Wine, in a Wine prefix of
# its own made fresh for the check (DEST/check-msi/wineprefix):
# - msiexec /i ... /qn installs every file of the SDK zip, byte for byte and
#   nothing else, under Program Files (x86)\ORV31T SDK; a Start-menu
#   shortcut to the documents; one uninstall entry; nothing in the system
#   folders;
# - a client builds against the installed folder (MinGW x86 and x64, and
#   CMake's find_package with the folder as prefix) and runs on the
#   installed simulator;
# - the package replaces an older version in place (a package of version
#   0.0.0 with one more file, installed first: its file and its entry go),
#   and the older package refuses to go over the newer;
# - msiexec /x removes every file, the shortcut, the entry and the registry
#   values.
# Usage: kit/check-msi.sh DEST VERSION
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$(cd "$1" && pwd) version=$2
sdk_name=ORV31T-SDK-$version
msi=$dest/$sdk_name.msi
zip=$dest/$sdk_name.zip
work=$dest/check-msi
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
if [ ! -f "$msi" ] || [ ! -f "$zip" ]; then
    echo "FAIL: $msi or $zip is missing (scripts/kit)"
    exit 1
fi
rm -rf "$work" && mkdir -p "$work"

export ORV31T_WINEPREFIX=$work/wineprefix
"$root/scripts/wine-prefix" start >/dev/null || { echo "FAIL: cannot make the Wine prefix $ORV31T_WINEPREFIX"; exit 1; }
trap '"$root/scripts/wine-prefix" stop' EXIT
drive_c=$ORV31T_WINEPREFIX/drive_c
installed=$drive_c/Program\ Files\ \(x86\)/ORV31T\ SDK
installed_win='C:\Program Files (x86)\ORV31T SDK'
wine_run() { timeout 300 "$root/scripts/wine-run" "$@" </dev/null; }
msiexec() { # log-name args...
    local log=$1
    shift
    (cd "$work" && wine_run msiexec "$@" /qn >"$work/$log.txt" 2>&1)
}
system_files() { find "$drive_c/windows/system32" "$drive_c/windows/syswow64" | LC_ALL=C sort; }
uninstall_entries() { # the DisplayName values of the machine's uninstall entries that name the SDK
    wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *DisplayName *REG_SZ *\(ORV31T SDK.*\)$/\1/p'
}
shortcuts() { find "$drive_c" -path '*/Start Menu/Programs/ORV31T SDK/*' 2>/dev/null; }
system_files >"$work/system-before.txt"

# The older package: the same files and one more, version 0.0.0.
mkdir -p "$work/old"
cp -r "$dest/$sdk_name" "$work/old/"
echo "only in the older package" >"$work/old/$sdk_name/old-only.txt"
"$root/kit/msi/make-msi" "$work/old/$sdk_name" 0.0.0 "$work/old.msi" || fail "the older package does not build"
msiexec old-install /i old.msi || fail "msiexec /i old.msi: $(cat "$work/old-install.txt")"
[ -f "$installed/old-only.txt" ] || fail "the older package installed no old-only.txt"

# The package itself, over the older one.
cp "$msi" "$work/sdk.msi"
msiexec install /i sdk.msi || fail "msiexec /i $sdk_name.msi: $(cat "$work/install.txt")"
mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
diff -r "$work/zip/$sdk_name" "$installed" >"$work/diff.txt" 2>&1 ||
    fail "the installed folder differs from the SDK zip: $(head -20 "$work/diff.txt")"
entries=$(uninstall_entries)
[ "$entries" = "ORV31T SDK $version" ] || fail "uninstall entries after the upgrade: '$entries'"
shortcuts | grep -q 'ORV31T SDK documents.lnk$' || fail "no Start-menu shortcut to the documents"
system_files >"$work/system-after.txt"
diff "$work/system-before.txt" "$work/system-after.txt" >"$work/system-diff.txt" ||
    fail "the system folders changed: $(head -20 "$work/system-diff.txt")"
registered=$(wine_run reg query 'HKLM\Software\ORV31T\SDK' /v InstallDir 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *InstallDir *REG_SZ *//p')
[ "$registered" = "$installed_win\\" ] || fail "HKLM\\Software\\ORV31T\\SDK InstallDir is '$registered'"

# The older package does not go over the newer one.
if msiexec downgrade /i old.msi; then fail "the older package installed over the newer one"; fi
[ ! -e "$installed/old-only.txt" ] || fail "the older package's file is back after the refused downgrade"

# Clients against the installed folder, run on the installed simulator.
run_acquire() { # label program-dir
    local label=$1 dir=$2 out=$work/$1-out.txt
    (cd "$dir" && ORV31T_SIM_CONFIG="$installed_win\\sim\\demo.ini" wine_run acquire.exe 2.5 >"$out" 2>&1)
    grep -q "trigger valid 1, trigger index 167, 2167 samples" "$out" || fail "acquire.exe ($label): $(cat "$out")"
}
build_mingw() { # arch compiler bin lib sim
    local arch=$1 compiler=$2 bin=$3 lib=$4 sim=$5 run=$work/mingw-$1
    mkdir -p "$run"
    cp "$installed/$bin/ORV31T.dll" "$installed/$sim/ftd2xx.dll" "$run/"
    if "$compiler" -Wall -Wextra -Werror -I"$installed/include" "$installed/examples/acquire.c" \
        "$installed/$lib/libORV31T.dll.a" -o "$run/acquire.exe" 2>"$work/mingw-$arch-build.txt"; then
        run_acquire "mingw-$arch" "$run"
    else
        fail "acquire.c against the installed SDK ($arch): $(cat "$work/mingw-$arch-build.txt")"
    fi
}
build_mingw x86 i686-w64-mingw32-gcc bin lib sim
build_mingw x64 x86_64-w64-mingw32-gcc bin/x64 lib/x64 sim/x64
mkdir -p "$work/cmake-run"
cp "$installed/bin/ORV31T.dll" "$installed/sim/ftd2xx.dll" "$work/cmake-run/"
if cmake -S "$installed/examples/client" -B "$work/cmake-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DCMAKE_PREFIX_PATH="$installed" \
    >"$work/cmake.txt" 2>&1 && cmake --build "$work/cmake-build" >>"$work/cmake.txt" 2>&1; then
    cp "$work/cmake-build/acquire.exe" "$work/cmake-run/"
    run_acquire cmake "$work/cmake-run"
else
    fail "find_package(ORV31T) from the installed SDK: $(tail -20 "$work/cmake.txt")"
fi

# Uninstalled: nothing of it is left.
msiexec uninstall /x sdk.msi || fail "msiexec /x: $(cat "$work/uninstall.txt")"
[ ! -e "$installed" ] || fail "left after msiexec /x: $(find "$installed" | head -10)"
[ -z "$(shortcuts)" ] || fail "Start-menu entries left after msiexec /x: $(shortcuts)"
entries=$(uninstall_entries)
[ -z "$entries" ] || fail "uninstall entries left after msiexec /x: $entries"
if wine_run reg query 'HKLM\Software\ORV31T\SDK' >/dev/null 2>&1; then
    fail "HKLM\\Software\\ORV31T\\SDK left after msiexec /x"
fi
left=$(find "$drive_c" -iname '*orv31t*' -not -path "$drive_c/windows/Installer/*" 2>/dev/null)
[ -z "$left" ] || fail "left after msiexec /x: $left"

[ $failures -eq 0 ] && echo "PASS: SDK installer ($sdk_name.msi under Wine)" || exit 1
