#!/usr/bin/env bash
# The shipped DLL: a PE32 i386 (x86) or PE32+ x86-64 (x64) image, thirteen
# plain-named exports at ordinals 1-13, the D2XX calls imported from
# ftd2xx.dll under their plain names, and no other imports than Windows
# system DLLs.
# Usage: check_exports.sh DLL [OBJDUMP] [x86|x64]
set -euo pipefail
dll=$1
objdump=${2:-i686-w64-mingw32-objdump}
arch=${3:-x86}
fail() { echo "FAIL: $*"; exit 1; }
case $arch in
x86) format=pei-i386 magic='010b (PE32)' ;;
x64) format=pei-x86-64 magic='020b (PE32+)' ;;
*) fail "unknown architecture $arch (x86 or x64)" ;;
esac
dump=$($objdump -p "$dll")

grep -q "file format $format\$" <<<"$dump" || fail "not a $format image"
[ "$(awk '$1 == "Magic" {print $2, $3}' <<<"$dump")" = "$magic" ] || fail "optional header is not $magic"

expected="1 ORV31T_GetNumberOfDevices
2 ORV31T_GetSerialNumber
3 ORV31T_Open
4 ORV31T_OpenBySerialNumber
5 ORV31T_Close
6 ORV31T_GetDeviceType
7 ORV31T_Start
8 ORV31T_TriggerStart
9 ORV31T_Stop
10 ORV31T_GetStatus
11 ORV31T_GetMemoryWriteCount
12 ORV31T_GetTriggerAddr
13 ORV31T_ReadMemory"
# The name pointer table lists "[index] name"; the ordinal is base + index.
base=$(sed -n 's/^Ordinal Base\s*\([0-9]*\)$/\1/p' <<<"$dump")
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
         sed -n 's/^\s*\[\s*\([0-9]*\)\] \(\S*\)$/\1 \2/p' |
         awk -v base="$base" '{print $1 + base, $2}' | sort -n)
[ "$actual" = "$expected" ] || fail "export table differs:
$actual"

allowed='^(kernel32|user32|advapi32|msvcrt|ntdll|ftd2xx)\.dll$'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
for name in $imports; do
    [[ $name =~ $allowed || $name == api-ms-win-* ]] || fail "unexpected import $name"
done
grep -qx ftd2xx.dll <<<"$imports" || fail "ftd2xx.dll not imported"

# From ftd2xx.dll: the ten D2XX calls, by plain name (no @n, no underscore).
d2xx_expected="FT_Close
FT_EE_UARead
FT_ListDevices
FT_OpenEx
FT_Purge
FT_Read
FT_ResetDevice
FT_SetLatencyTimer
FT_SetTimeouts
FT_Write"
d2xx=$(sed -n '/DLL Name: ftd2xx\.dll/I,/^$/p' <<<"$dump" |
       sed -n 's/^\s*[0-9a-f]\+\s\+[0-9]\+\s\+\(\S\+\)$/\1/p' | sort)
[ "$d2xx" = "$d2xx_expected" ] || fail "D2XX imports differ:
$d2xx"
echo "$format: export table and imports OK: $(echo $imports)"
