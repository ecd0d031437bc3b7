#!/usr/bin/env bash
# Checks a laid-out kit: the SDK's files, a client built from the SDK folder
# alone (include/ and lib/libORV31T.dll.a with the MinGW compiler) running
# under Wine with the SDK's simulated ftd2xx.dll beside it, a client linked
# with lld-link against lib/ORV31T.lib, a client configured with CMake's
# find_package from the SDK folder, the simulator fault example built from the
# SDK alone, the Python wheel installed offline, every command the SDK's
# documents show (tests/doc-commands/run.py), the links of the shipped
# documents, stripped binaries with their debug information in the symbols
# kit, and the driver kit's layout; and for the x64 build (bin/x64, lib/x64,
# sim/x64) its DLL's export table, a MinGW, an lld-link and a CMake client and
# the fault example run under Wine. Every check is made: a missing tool or a
# missing kit is a failure.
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

symbols_kit=$dest/ORV31T-Symbols-$version
for file in bin/ORV31T.dll include/ORV31T.h lib/ORV31T.def lib/libORV31T.dll.a lib/ORV31T.lib \
    lib/cmake/ORV31T/ORV31TConfig.cmake sim/ftd2xx.dll sim/demo.ini sim/include/orv31t_sim.h \
    sim/lib/libftd2xx.dll.a examples/acquire.c examples/sim_fault.c examples/client/CMakeLists.txt \
    examples/python/acquire.py python/orv31t-$version-py3-none-any.whl python/orv31t-$version-py3-none-win32.whl \
    python/orv31t-$version-py3-none-win_amd64.whl \
    dotnet/ORV31T.Net.$version.nupkg README.md LICENSE CHANGELOG.md THIRD-PARTY-NOTICES.txt; do
    [ -f "$sdk/$file" ] || fail "SDK lacks $file"
done
# The Linux wheel's tag names the glibc its libraries need (manylinux_2_X).
linux_wheels=("$sdk/python/orv31t-$version-py3-none-manylinux_2_"*"_x86_64.whl")
[ -f "${linux_wheels[0]}" ] || fail "SDK lacks python/orv31t-$version-py3-none-manylinux_2_X_x86_64.whl"

# The .NET binding: assembly, source, example and its documentation.
for file in dotnet/ORV31T.Net.dll dotnet/ORV31T.Net.xml dotnet/ORV31T.Net/Instrument.cs \
    dotnet/ORV31T.Net/Native.cs dotnet/ORV31T.Net/ORV31T.Net.csproj examples/dotnet/Acquire.cs docs/dotnet.md; do
    [ -f "$sdk/$file" ] || fail "SDK lacks $file"
done
if command -v mcs >/dev/null 2>&1; then
    mcs -nologo -warnaserror+ -r:"$sdk/dotnet/ORV31T.Net.dll" -out:"$work/Acquire.exe" \
        "$sdk/examples/dotnet/Acquire.cs" >"$work/dotnet-build.txt" 2>&1 ||
        fail "examples/dotnet/Acquire.cs does not build against the SDK's assembly: $(cat "$work/dotnet-build.txt")"
    # The source builds from the SDK alone, with the template the project embeds.
    grep -qF "Exists('capture-template.html')\">capture-template.html<" "$sdk/dotnet/ORV31T.Net/ORV31T.Net.csproj" ||
        fail "the SDK's ORV31T.Net.csproj does not embed the template beside it"
    mcs -nologo -warnaserror+ -target:library -r:System.Numerics.dll -out:"$work/ORV31T.Net.dll" \
        -resource:"$sdk/dotnet/ORV31T.Net/capture-template.html",capture-template.html \
        "$sdk"/dotnet/ORV31T.Net/*.cs >"$work/dotnet-source-build.txt" 2>&1 ||
        fail "the SDK's ORV31T.Net source does not build from the SDK folder: $(cat "$work/dotnet-source-build.txt")"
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

# For each architecture, from the SDK folder alone: a MinGW client (the SDK's
# own acquire example) and a Microsoft-style client (clang and lld-link
# against ORV31T.lib), both run under Wine beside the simulated ftd2xx.dll.
check_mingw_client() { # arch compiler bin-dir lib-dir sim-dir
    local arch=$1 compiler=$2 bin=$3 lib=$4 sim=$5
    local run=$work/mingw-$arch log=$work/mingw-$arch-build.txt out=$work/mingw-$arch-out.txt status
    mkdir -p "$run"
    cp "$sdk/$bin/ORV31T.dll" "$sdk/$sim/ftd2xx.dll" "$run/"
    if "$compiler" -Wall -Wextra -Werror -I"$sdk/include" "$sdk/examples/acquire.c" \
        "$sdk/$lib/libORV31T.dll.a" -o "$run/acquire.exe" 2>"$log"; then
        (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" acquire.exe 2.5 \
            >"$out" 2>&1 </dev/null)
        status=$?
        [ $status -eq 0 ] || fail "acquire.exe (MinGW, SDK, $arch) exit status $status: $(cat "$out")"
        grep -q "trigger valid 1, trigger index 167, 2167 samples" "$out" ||
            fail "acquire.exe (MinGW, SDK, $arch) output: $(cat "$out")"
    else
        fail "acquire.c does not build against the SDK ($arch): $(cat "$log")"
    fi
}
check_msvc_client() { # arch clang-target bin-dir lib-dir sim-dir
    local arch=$1 target=$2 bin=$3 lib=$4 sim=$5
    local run=$work/msvc-$arch log=$work/msvc-$arch-build.txt object=$work/msvc_client-$arch.obj status
    [ -n "$clang_tool" ] && [ -n "$lld_link" ] || return 0 # already reported missing
    mkdir -p "$run"
    cp "$sdk/$bin/ORV31T.dll" "$sdk/$sim/ftd2xx.dll" "$run/"
    if "$clang_tool" --target="$target" -ffreestanding -O1 -Wall -Werror -I"$sdk/include" \
        -c "$root/kit/msvc_client.c" -o "$object" 2>"$log" &&
        "$lld_link" /nologo /entry:Start /subsystem:console /nodefaultlib "$object" \
            "$sdk/$lib/ORV31T.lib" /out:"$run/msvc_client.exe" 2>>"$log"; then
        (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" msvc_client.exe \
            >"$work/msvc-$arch-out.txt" 2>&1 </dev/null)
        status=$?
        [ $status -eq 0 ] || fail "msvc_client.exe ($lib/ORV31T.lib, $arch) exit status $status"
    else
        fail "msvc_client does not link against $lib/ORV31T.lib ($arch): $(cat "$log")"
    fi
}
check_mingw_client x86 i686-w64-mingw32-gcc bin lib sim
check_msvc_client x86 i686-pc-windows-msvc bin lib sim

# The x64 build: its DLL, the import library for Microsoft's linker (plain
# names), and a MinGW and a Microsoft-style client from the SDK folder alone.
for file in bin/x64/ORV31T.dll bin/x64/orv31t.exe lib/x64/ORV31T.def lib/x64/libORV31T.dll.a lib/x64/ORV31T.lib \
    lib/cmake/ORV31T-x64/ORV31TConfig.cmake sim/x64/ftd2xx.dll sim/lib/x64/libftd2xx.dll.a; do
    [ -f "$sdk/$file" ] || fail "SDK lacks $file"
done
"$root/tests/check_exports.sh" "$sdk/bin/x64/ORV31T.dll" x86_64-w64-mingw32-objdump x64 >"$work/x64-exports.txt" 2>&1 ||
    fail "the SDK's bin/x64/ORV31T.dll: $(cat "$work/x64-exports.txt")"
if [ -n "$nm_tool" ]; then
    symbols=$("$nm_tool" "$sdk/lib/x64/ORV31T.lib" 2>/dev/null | grep -c ' T __imp_ORV31T_[A-Za-z]*$')
    [ "$symbols" -eq 13 ] || fail "lib/x64/ORV31T.lib has $symbols plain-name imports, expected 13"
fi
check_mingw_client x64 x86_64-w64-mingw32-gcc bin/x64 lib/x64 sim/x64
check_msvc_client x64 x86_64-pc-windows-msvc bin/x64 lib/x64 sim/x64

# For each architecture: a CMake client, cross-compiled with MinGW, finding
# the package of its architecture from the SDK folder alone (both packages lie
# under lib/cmake/), and the simulator's control interface from the SDK alone
# (the fault example), both run under Wine.
check_cmake_client() { # arch toolchain package-dir bin-dir sim-dir
    local arch=$1 toolchain=$2 package=$3 bin=$4 sim=$5
    local run=$work/cmake-$arch build_dir=$work/cmake-build-$arch log=$work/cmake-$arch-build.txt
    local out=$work/cmake-$arch-out.txt status
    mkdir -p "$run"
    cp "$sdk/$bin/ORV31T.dll" "$sdk/$sim/ftd2xx.dll" "$run/"
    if cmake -S "$sdk/examples/client" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" \
        -DCMAKE_PREFIX_PATH="$sdk" >"$log" 2>&1 &&
        cmake --build "$build_dir" >>"$log" 2>&1; then
        grep -qxF "ORV31T_DIR:PATH=$sdk/$package" "$build_dir/CMakeCache.txt" ||
            fail "find_package(ORV31T) ($arch) took $(grep '^ORV31T_DIR:' "$build_dir/CMakeCache.txt"), not $package"
        cp "$build_dir/acquire.exe" "$run/"
        (cd "$run" && ORV31T_SIM_CONFIG=$sdk/sim/demo.ini timeout 120 "$root/scripts/wine-run" acquire.exe 2.5 \
            >"$out" 2>&1 </dev/null)
        status=$?
        [ $status -eq 0 ] || fail "acquire.exe (CMake, SDK, $arch) exit status $status: $(cat "$out")"
        grep -q "trigger valid 1, trigger index 167, 2167 samples" "$out" ||
            fail "acquire.exe (CMake, SDK, $arch) output: $(cat "$out")"
    else
        fail "find_package(ORV31T) from the SDK ($arch): $(cat "$log")"
    fi
}
check_sim_fault() { # arch compiler bin-dir lib-dir sim-dir sim-lib-dir
    local arch=$1 compiler=$2 bin=$3 lib=$4 sim=$5 sim_lib=$6
    local run=$work/sim-fault-$arch log=$work/sim-fault-$arch-build.txt out=$work/sim-fault-$arch-out.txt status
    mkdir -p "$run"
    cp "$sdk/$bin/ORV31T.dll" "$sdk/$sim/ftd2xx.dll" "$run/"
    if "$compiler" -Wall -Wextra -Werror -I"$sdk/include" -I"$sdk/sim/include" "$sdk/examples/sim_fault.c" \
        "$sdk/$lib/libORV31T.dll.a" "$sdk/$sim_lib/libftd2xx.dll.a" -o "$run/sim_fault.exe" 2>"$log"; then
        (cd "$run" && timeout 120 "$root/scripts/wine-run" sim_fault.exe >"$out" 2>&1 </dev/null)
        status=$?
        [ $status -eq 0 ] || fail "sim_fault.exe (SDK, $arch) exit status $status: $(cat "$out")"
        grep -q "short read during the readout: ORV31T_TRANSFER_INCOMPLETE" "$out" ||
            fail "sim_fault.exe (SDK, $arch) output: $(cat "$out")"
    else
        fail "sim_fault.c does not build against the SDK ($arch): $(cat "$log")"
    fi
}
check_cmake_client x86 i686-w64-mingw32 lib/cmake/ORV31T bin sim
check_cmake_client x64 x86_64-w64-mingw32 lib/cmake/ORV31T-x64 bin/x64 sim/x64
check_sim_fault x86 i686-w64-mingw32-gcc bin lib sim sim/lib
check_sim_fault x64 x86_64-w64-mingw32-gcc bin/x64 lib/x64 sim/x64 sim/lib/x64

# The Python wheel: installs offline into a fresh environment, with the version.
if /usr/bin/python3 -m venv --system-site-packages "$work/venv" >"$work/wheel.txt" 2>&1 &&
    env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL PIP_CONFIG_FILE=/dev/null \
        "$work/venv/bin/python" -m pip install -q --no-index "$sdk/python/orv31t-$version-py3-none-any.whl" \
        >>"$work/wheel.txt" 2>&1; then
    wheel_version=$(cd "$work" && venv/bin/python -c 'import orv31t; print(orv31t.__version__)' 2>>"$work/wheel.txt")
    [ "$wheel_version" = "$version" ] || fail "the wheel's package has version '$wheel_version': $(cat "$work/wheel.txt")"
    # It carries the capture page template: it writes a page.
    (cd "$work" && venv/bin/python -c 'from orv31t._html import write_html; write_html("p.html", [], [1.0])') \
        >>"$work/wheel.txt" 2>&1 && grep -q 'codeChunks.push("AAA=")' "$work/p.html" ||
        fail "the wheel's package writes no capture page: $(cat "$work/wheel.txt")"
else
    fail "the Python wheel does not install: $(cat "$work/wheel.txt")"
fi

# Every command the SDK's documents show is run from a copy of the SDK, or
# listed with the reason it cannot run here.
"$root/tests/doc-commands/run.py" sdk "$sdk" "$version" "$work/commands" || fail "the SDK documents' commands (above)"
# The SDK's documents are rendered for it: no passage of the repository's,
# so no make command and no path of a build tree, and one name for the folder
# the SDK is unzipped to: the zip's own. (CHANGELOG.md is the project's
# record, shipped as it is.)
if grep -l -E '<!-- */?(repo|sdk)' -r "$sdk" --include='*.md' >"$work/markers.txt"; then
    fail "block markers left in $(tr '\n' ' ' <"$work/markers.txt")"
fi
if grep -n -E '(^ *|`|\$ )make [a-z]|(^|[^A-Za-z0-9_.-])build/' -r "$sdk/README.md" "$sdk/docs" >"$work/repo-text.txt"; then
    fail "the SDK's documents show the repository's make commands or build tree: $(cat "$work/repo-text.txt")"
fi
if grep -n -o -E 'C:[\\/]ORV31T-SDK[^\\/ `]*' -r "$sdk/README.md" "$sdk/docs" | grep -v -F "ORV31T-SDK-$version" \
    >"$work/folder-names.txt"; then
    fail "the SDK's documents name the SDK's folder otherwise than C:\\ORV31T-SDK-$version: $(cat "$work/folder-names.txt")"
fi

# docs/kit.md's batch block is the SDK README's, which the commands check
# above runs: each of its lines must be one of the README's, for this version.
while IFS= read -r line; do
    grep -qxF "    ${line%$'\r'}" "$sdk/README.md" ||
        fail "docs/kit.md's batch line '$line' is not in the SDK's README.md (of version $version)"
done < <(sed -n '/^```bat$/,/^```$/{/^```/d;p}' "$root/docs/kit.md")

# The tool without any ftd2xx.dll (no driver, no --simulator): Windows would
# end it before main without a word; it loads ORV31T.dll itself and says why.
for tool in bin/orv31t.exe bin/x64/orv31t.exe; do
    (cd "$sdk" && timeout 120 "$root/scripts/wine-run" "$tool" list >"$work/no-d2xx.txt" 2>&1 </dev/null)
    status=$?
    [ $status -eq 1 ] && grep -q 'no D2XX library could be loaded (ftd2xx.dll' "$work/no-d2xx.txt" ||
        fail "$tool list without an ftd2xx.dll: exit status $status: $(cat "$work/no-d2xx.txt")"
done

# On Linux, without a MinGW toolchain file, the SDK's CMake package refuses
# the project when it is configured, naming the toolchain file, instead of
# letting it fail to link.
if cmake -S "$sdk/examples/client" -B "$work/cmake-linux" -DCMAKE_PREFIX_PATH="$sdk" >"$work/cmake-linux.txt" 2>&1; then
    fail "find_package(ORV31T) from the SDK accepts a Linux project"
elif ! grep -q 'CMAKE_TOOLCHAIN_FILE' "$work/cmake-linux.txt"; then
    fail "find_package(ORV31T) from the SDK refuses a Linux project without naming the toolchain file: $(cat "$work/cmake-linux.txt")"
fi

# docs/kit.md's table of sizes against the kit just made, within 10 %: the
# stripped column against the kit's files, the other against the build's.
check_size() { # table-label column files...
    local label=$1 column=$2 row documented file actual i
    shift 2
    row=$(grep -F "| \`$label\` |" "$root/docs/kit.md" | head -1)
    [ -n "$row" ] || row=$(grep -F "| $label |" "$root/docs/kit.md" | head -1)
    read -r -a documented <<<"$(cut -d'|' -f"$column" <<<"$row" | grep -o -E '[0-9][0-9,]*' | tr -d , | tr '\n' ' ')"
    [ ${#documented[@]} -eq $# ] || { fail "docs/kit.md's size table: no $# sizes for $label"; return; }
    i=0
    for file in "$@"; do
        actual=$(stat -c %s "$file" 2>/dev/null || echo 0)
        if [ $((actual * 10)) -lt $((documented[i] * 9)) ] || [ $((actual * 10)) -gt $((documented[i] * 11)) ]; then
            fail "docs/kit.md's size table: ${file#"$root"/} is $actual bytes, the table says ${documented[i]}"
        fi
        i=$((i + 1))
    done
}
check_size bin/ORV31T.dll 3 "$root/build/win32/bin/ORV31T.dll"
check_size bin/ORV31T.dll 4 "$sdk/bin/ORV31T.dll"
check_size bin/orv31t.exe 3 "$root/build/win32/bin/orv31t.exe"
check_size bin/orv31t.exe 4 "$sdk/bin/orv31t.exe"
check_size sim/ftd2xx.dll 3 "$root/build/win32/bin/ftd2xx.dll"
check_size sim/ftd2xx.dll 4 "$sdk/sim/ftd2xx.dll"
check_size 'bin/x64/ORV31T.dll' 3 "$root/build/win64/bin/ORV31T.dll"
check_size 'bin/x64/ORV31T.dll' 4 "$sdk/bin/x64/ORV31T.dll"
check_size '`setup.exe`, `update.exe`, `elevate.exe`' 3 "$root/build/win32/bin/setup.exe" \
    "$root/build/win32/bin/update.exe" "$root/build/win32/bin/elevate.exe"
check_size '`setup.exe`, `update.exe`, `elevate.exe`' 4 "$driver/setup.exe" "$driver/update.exe" "$driver/elevate.exe"
check_size 'SDK zip (x86 and x64, wheels, .NET)' 4 "$dest/ORV31T-SDK-$version.zip"
check_size 'driver kit zip' 4 "$dest/ORV31T-DriverKit-$version.zip"
check_size 'symbols zip' 4 "$dest/ORV31T-Symbols-$version.zip"
check_size 'SDK installer' 4 "$dest/ORV31T-SDK-$version.msi"

# Every relative link of a shipped Markdown document names a file of the kit.
while IFS= read -r -d '' doc; do
    links=$(grep -o '\]([^)]*)' "$doc" | sed 's/^](//; s/)$//' || true)
    while IFS= read -r link; do
        [ -n "$link" ] || continue
        case $link in http://* | https://* | mailto:* | '#'*) continue ;; esac
        target=${link%%#*}
        [ -e "$(dirname "$doc")/$target" ] || fail "${doc#"$dest"/} links to $link, which the kit lacks"
    done <<<"$links"
done < <(find "$sdk" "$driver" -name '*.md' -print0 2>/dev/null)

# Binaries stripped, their debug information in the symbols kit, and their
# version resources (what the win32 build tests) kept by the stripping.
binaries=()
while IFS= read -r -d '' binary; do binaries+=("$binary"); done < <(find "$sdk" "$driver" -type f \( -name '*.dll' -o -name '*.exe' \) -not -path '*/dotnet/*' -print0 2>/dev/null)
[ ${#binaries[@]} -gt 0 ] || fail "no binaries in the kits"
for binary in "${binaries[@]}"; do
    relative=${binary#"$dest"/}
    objdump=i686-w64-mingw32-objdump
    [[ $relative != */x64/* ]] || objdump=x86_64-w64-mingw32-objdump
    headers=$("$objdump" -h "$binary")
    if grep -q ' \.debug_' <<<"$headers"; then fail "$relative keeps debug sections"; fi
    grep -q ' \.gnu_debuglink ' <<<"$headers" || fail "$relative names no debug file"
    debug=$symbols_kit/$relative.debug
    if [ -f "$debug" ]; then
        grep -q ' \.debug_info ' <<<"$("$objdump" -h "$debug")" || fail "${debug#"$dest"/} holds no debug information"
    else
        fail "the symbols kit lacks ${debug#"$dest"/}"
    fi
done
[ -f "$dest/ORV31T-Symbols-$version.zip" ] || fail "no ORV31T-Symbols-$version.zip"
version_test=$root/build/win32/bin/version_resource_test.exe
if [ -f "$version_test" ]; then
    (cd "$sdk" && timeout 120 "$root/scripts/wine-run" "$version_test" bin/ORV31T.dll bin/orv31t.exe sim/ftd2xx.dll \
        bin/x64/ORV31T.dll bin/x64/orv31t.exe sim/x64/ftd2xx.dll \
        >"$work/version-out.txt" 2>&1 </dev/null) || fail "version resources of the SDK: $(cat "$work/version-out.txt")"
else
    fail "$version_test is missing (make win32)"
fi
"$root/tests/check_exports.sh" "$sdk/bin/ORV31T.dll" i686-w64-mingw32-objdump x86 >"$work/exports.txt" 2>&1 ||
    fail "the SDK's ORV31T.dll: $(cat "$work/exports.txt")"

# Driver kit layout.
if [ -d "$driver" ]; then
    for file in setup.exe update.exe elevate.exe setup.ini README.txt LICENSE CHANGELOG.md THIRD-PARTY-NOTICES.txt; do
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
