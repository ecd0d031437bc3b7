#!/usr/bin/env bash
# Version texts that are written out in source files besides ORV31T.h (the
# .NET assembly's attributes) must say the header's version.
set -euo pipefail
root=$1
version=$("$root/scripts/version")
fail() { echo "FAIL: $*"; exit 1; }
info=$root/dotnet/ORV31T.Net/AssemblyInfo.cs
if [ -f "$info" ]; then
    for attribute in "AssemblyVersion(\"$version.0\")" "AssemblyFileVersion(\"$version.0\")" \
        "AssemblyInformationalVersion(\"$version\")"; do
        grep -qF "[assembly: $attribute]" "$info" || fail "$info lacks [assembly: $attribute]"
    done
fi
echo "version $version agrees"
