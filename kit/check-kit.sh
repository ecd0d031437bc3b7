#!/usr/bin/env bash
# Checks a laid-out kit: the SDK's files, a client built from the SDK folder
# alone (include/ and lib/libORV31T.dll.a with the MinGW compiler) running
# under Wine with the SDK's simulated ftd2xx.dll beside it, a client linked
# with lld-link against lib/ORV31T.lib, and the driver kit's layout. Every
# check is made: a missing tool or a missing kit is a failure.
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

for file in bin/ORV31T.dll include/ORV31T.h lib/ORV31T.def lib/libORV31T.dll.a lib/ORV31T.lib \
    sim/ftd2xx.dll sim/demo.ini examples/acquire.c; do
    [ -f "$sdk/$file" ] || fail "SDK lacks $file"
done

# The .NET binding: assembly, source, example and its documentation.
for file in dotnet/ORV31T.Net.dll dotnet/ORV31T.Net.xml dotnet/ORV31T.Net/Instrument.cs \
    dotnet/ORV31T.Net/Native.cs dotnet/ORV31T.Net/ORV31T.Net.csproj examples/dotnet/Acquire.cs docs/dotnet.md; do
    [ -f "$sdk/$file" ] || fail "SDK lacks $file"
done
if command -v mcs >/dev/null 2>&1; then
    mcs -nologo -warnaserror+ -r:"$sdk/dotnet/ORV31T.Net.dll" -out:"$work/Acquire.exe" \
        "$sdk/examples/dotnet/Acquire.cs" >"$work/dotnet-build.txt" 2>&1 ||
        fail "examples/dotnet/Acquire.cs does not build against the SDK's assembly: $(cat "$work/dotnet-build.txt")"
else
    fail "mcs is missing (Debian package mono-mcs)"
fi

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

# The SDK's import library for MSVC: COFF i386 imports of the decorated names.
if [ -n "$nm_tool" ]; then
    symbols=$("$nm_tool" "$sdk/lib/ORV31T.lib" 2>/dev/null | grep -c ' T __imp__ORV31T_.*@[0-9]*$')
    [ "$symbols" -eq 13 ] || fail "ORV31T.lib has $symbols decorated imports, expected 13"
fi

# MinGW client from the SDK folder alone: the SDK's own acquire example.
run=$work/mingw
mkdir -p "$run"
cp "$sdk/bin/ORV31T.dll" "$sdk/sim/ftd2xx.dll" "$run/"
if i686-w64-mingw32-gcc -Wall -Wextra -Werror -I"$sdk/include" "$sdk/examples/acquire.c" \
    "$sdk/lib/libORV31T.dll.a" -o "$run/acquire.exe" 2>"$work/mingw-build.txt"; then
    (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" acquire.exe 2.5 \
        >"$work/mingw-out.txt" 2>&1 </dev/null)
    status=$?
    [ $status -eq 0 ] || fail "acquire.exe (MinGW, SDK) exit status $status: $(cat "$work/mingw-out.txt")"
    grep -q "trigger valid 1, trigger index 167, 2167 samples" "$work/mingw-out.txt" ||
        fail "acquire.exe (MinGW, SDK) output: $(cat "$work/mingw-out.txt")"
else
    fail "acquire.c does not build against the SDK: $(cat "$work/mingw-build.txt")"
fi

# Microsoft-style link against ORV31T.lib.
if [ -n "$clang_tool" ] && [ -n "$lld_link" ]; then
    run=$work/msvc
    mkdir -p "$run"
    cp "$sdk/bin/ORV31T.dll" "$sdk/sim/ftd2xx.dll" "$run/"
    if "$clang_tool" --target=i686-pc-windows-msvc -ffreestanding -O1 -Wall -Werror -I"$sdk/include" \
        -c "$root/kit/msvc_client.c" -o "$work/msvc_client.obj" 2>"$work/msvc-build.txt" &&
        "$lld_link" /nologo /entry:Start /subsystem:console /nodefaultlib "$work/msvc_client.obj" \
            "$sdk/lib/ORV31T.lib" /out:"$run/msvc_client.exe" 2>>"$work/msvc-build.txt"; then
        (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" msvc_client.exe \
            >"$work/msvc-out.txt" 2>&1 </dev/null)
        status=$?
        [ $status -eq 0 ] || fail "msvc_client.exe (ORV31T.lib) exit status $status"
    else
        fail "msvc_client does not link against ORV31T.lib: $(cat "$work/msvc-build.txt")"
    fi
fi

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
