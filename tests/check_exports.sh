#!/usr/bin/env bash
# The shipped DLL: PE32 i386, thirteen plain-named exports at ordinals 1-13,
# and imports from nothing but Windows system DLLs and ftd2xx.dll.
set -euo pipefail
dll=$1
objdump=${2:-i686-w64-mingw32-objdump}
dump=$($objdump -p "$dll")
fail() { echo "FAIL: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 image"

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
base=$(echo "$dump" | sed -n 's/^Ordinal Base\s*\([0-9]*\)$/\1/p')
actual=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
         sed -n 's/^\s*\[\s*\([0-9]*\)\] \(\S*\)$/\1 \2/p' |
         awk -v base="$base" '{print $1 + base, $2}' | sort -n)
[ "$actual" = "$expected" ] || fail "export table differs:
$actual"

allowed='^(kernel32|user32|advapi32|msvcrt|ntdll|ftd2xx)\.dll$'
imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for name in $imports; do
    [[ $name =~ $allowed || $name == api-ms-win-* ]] || fail "unexpected import $name"
done
grep -qx ftd2xx.dll <<<"$imports" || fail "ftd2xx.dll not imported"
echo "export table and imports OK: $(echo $imports)"
