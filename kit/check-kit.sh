#!/usr/bin/env bash
# Checks a laid-out kit: the SDK's files and, for each architecture (x86 and
# x64), its DLL's export table, a client built from the SDK folder alone
# (include/ and lib/<arch>/libORV31T.dll.a with the MinGW compiler) and one
# linked with lld-link against lib/<arch>/ORV31T.lib, both running under Wine
# with the SDK's simulated sim/<arch>/ftd2xx.dll beside them; and the driver
# kit's layout. Every check is made: a missing tool or a missing kit is a
# failure.
# Usage: kit/check-kit.sh DEST VERSION
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$(cd "$1" && pwd) version=$2
sdk=$dest/ORV31T-SDK-$version
driver=$dest/ORV31T-DriverKit-$version
work=$dest/check
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for file in include/ORV31T.h sim/demo.ini examples/acquire.c; do
    [ -f "$sdk/$file" ] || fail "SDK lacks $file"
done

# The tools of the checks below, under their plain or Debian's versioned names.
find_tool() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then
            command -v "$name"
            return 0
        fi
    done
    return 1
}
nm_tool=$(find_tool llvm-nm llvm-nm-14) || fail "llvm-nm is missing (Debian package llvm-14)"
lld_link=$(find_tool lld-link lld-link-14) || fail "lld-link is missing (Debian package lld-14)"
clang_tool=$(find_tool clang clang-14) || fail "clang is missing (Debian package clang)"

# check_architecture ARCH MINGW_PREFIX MSVC_TARGET LIB_IMPORT
#   LIB_IMPORT: pattern of the 13 import symbols of ORV31T.lib in llvm-nm's
#   listing (x86: decorated stdcall names; x64: plain names).
check_architecture() {
    local arch=$1 mingw=$2 target=$3 lib_import=$4
    local run status symbols file
    for file in "bin/$arch/ORV31T.dll" "lib/$arch/ORV31T.def" "lib/$arch/libORV31T.dll.a" "lib/$arch/ORV31T.lib" \
        "sim/$arch/ftd2xx.dll"; do
        [ -f "$sdk/$file" ] || fail "SDK lacks $file"
    done
    "$root/tests/check_exports.sh" "$sdk/bin/$arch/ORV31T.dll" "$mingw-objdump" "$arch" >"$work/$arch-exports.txt" ||
        fail "bin/$arch/ORV31T.dll: $(cat "$work/$arch-exports.txt")"

    # The import library for Microsoft's linker.
    if [ -n "$nm_tool" ]; then
        symbols=$("$nm_tool" "$sdk/lib/$arch/ORV31T.lib" 2>/dev/null | grep -c " T $lib_import\$")
        [ "$symbols" -eq 13 ] || fail "lib/$arch/ORV31T.lib has $symbols imports like '$lib_import', expected 13"
    fi

    # MinGW client from the SDK folder alone: the SDK's own acquire example.
    run=$work/$arch-mingw
    mkdir -p "$run"
    cp "$sdk/bin/$arch/ORV31T.dll" "$sdk/sim/$arch/ftd2xx.dll" "$run/"
    if "$mingw-gcc" -Wall -Wextra -Werror -I"$sdk/include" "$sdk/examples/acquire.c" \
        "$sdk/lib/$arch/libORV31T.dll.a" -o "$run/acquire.exe" 2>"$work/$arch-mingw-build.txt"; then
        (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" acquire.exe 2.5 \
            >"$work/$arch-mingw-out.txt" 2>&1 </dev/null)
        status=$?
        [ $status -eq 0 ] || fail "acquire.exe ($arch, MinGW) exit status $status: $(cat "$work/$arch-mingw-out.txt")"
        grep -q "trigger valid 1, trigger index 167, 2167 samples" "$work/$arch-mingw-out.txt" ||
            fail "acquire.exe ($arch, MinGW) output: $(cat "$work/$arch-mingw-out.txt")"
    else
        fail "acquire.c does not build against the $arch SDK: $(cat "$work/$arch-mingw-build.txt")"
    fi

    # Microsoft-style link against ORV31T.lib.
    if [ -n "$clang_tool" ] && [ -n "$lld_link" ]; then
        run=$work/$arch-msvc
        mkdir -p "$run"
        cp "$sdk/bin/$arch/ORV31T.dll" "$sdk/sim/$arch/ftd2xx.dll" "$run/"
        if "$clang_tool" --target="$target" -ffreestanding -O1 -Wall -Werror -I"$sdk/include" \
            -c "$root/kit/msvc_client.c" -o "$work/$arch-msvc_client.obj" 2>"$work/$arch-msvc-build.txt" &&
            "$lld_link" /nologo /entry:Start /subsystem:console /nodefaultlib "$work/$arch-msvc_client.obj" \
                "$sdk/lib/$arch/ORV31T.lib" /out:"$run/msvc_client.exe" 2>>"$work/$arch-msvc-build.txt"; then
            (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" msvc_client.exe \
                >"$work/$arch-msvc-out.txt" 2>&1 </dev/null)
            status=$?
            [ $status -eq 0 ] || fail "msvc_client.exe ($arch, ORV31T.lib) exit status $status"
        else
            fail "msvc_client does not link against lib/$arch/ORV31T.lib: $(cat "$work/$arch-msvc-build.txt")"
        fi
    fi
}
check_architecture x86 i686-w64-mingw32 i686-pc-windows-msvc '__imp__ORV31T_[A-Za-z]*@[0-9]*'
check_architecture x64 x86_64-w64-mingw32 x86_64-pc-windows-msvc '__imp_ORV31T_[A-Za-z]*'

# Driver kit layout.
if [ -d "$driver" ]; then
    for file in setup.exe update.exe elevate.exe setup.ini README.txt; do
        [ -f "$driver/$file" ] || fail "driver kit lacks $file"
    done
    for folder in i386 amd64; do
        [ -d "$driver/$folder" ] && [ -z "$(ls -A "$driver/$folder")" ] || fail "driver kit: $folder is not an empty folder"
    done
    if [ -f "$dest/ORV31T-DriverKit-$version.zip" ]; then
        listing=$(unzip -l "$dest/ORV31T-DriverKit-$version.zip")
        grep -q "ORV31T-DriverKit-$version/amd64/$" <<<"$listing" ||
            fail "the driver kit's zip lacks the amd64 folder"
    fi
else
    fail "no driver kit in $dest"
fi

[ $failures -eq 0 ] && echo "PASS: kit" || exit 1
