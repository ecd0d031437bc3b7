"""Every command block of the documents, and how it is run (tests/doc-commands/run.py).

A command block is an indented block, or a fenced block marked sh, bat, cmd or
powershell, of a Markdown document: the repository's README.md and docs/*.md
(as they render: HTML comments left out), and the SDK's documents as the kit
lays them out. Each block is an entry below, keyed by its text (@VERSION@
stands for the version); a block that no entry names, or an entry that no
document shows any more, fails the run. "where" says how it runs:

- "clone": with bash, verbatim, from the clone root as the repository's
  documents have it (the work tree with its builds, under an overlay that
  keeps whatever the block writes), in a private mount namespace with an
  empty /usr/local, and in a clean environment (Debian's default PATH, a home
  of its own, nothing else). "installed": the same after linux.md's install
  (INSTALL below) into that /usr/local. As root, `sudo` runs its command
  (a stand-in where sudo itself is not installed).
- "sdk": with bash in a fresh copy of the SDK folder; "sdk-wine": as a batch
  file with Wine's cmd, in a fresh copy of the SDK at C:\\ORV31T-SDK-<version>
  of the Wine prefix (the folder the documents name).
- "elsewhere": not run here, with the reason.

"setup" runs first with bash in the same folder, for what a document says in
words (put a DLL beside a program, have a capture). "folder" is the subfolder
that setup and block run in. "replace" substitutes a document's placeholder,
"skip" leaves out lines of a block, with the reason. A block must exit with
status 0, or with "status"; "expect" is a text its output must contain, and
"after" a check of what it did.
"""

import os
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
WINE_RUN = str(ROOT / "scripts" / "wine-run")
MINGW32_TOOLCHAIN = str(ROOT / "cmake" / "i686-w64-mingw32.cmake")

# docs/linux.md's install: what every "installed" entry finds done.
INSTALL = "make native\ncmake --install build/native --prefix /usr/local --strip\nsudo ldconfig"
SIMULATED_CAPTURE = "trigger valid 1, trigger index 167, 2167 samples"
NO_D2XX = "ORV31T_GetNumberOfDevices failed: ORV31T_DEVICE_NOT_FOUND (2)"

TRIGGERED_CAPTURE = (
    f"{WINE_RUN} bin/orv31t.exe --simulator sim/demo.ini record --trigger 0 "
    "--level 2.5 --count 4000 --out capture.csv </dev/null >/dev/null 2>&1"
)
# What the documents say to do before running a fault example: its DLLs of
# its architecture beside it, in its folder. It must see the injected fault.
SIM_FAULT_RUNS = (
    f"cp bin/ORV31T.dll sim/ftd2xx.dll x86/ && (cd x86 && {WINE_RUN} sim_fault.exe </dev/null 2>&1) "
    "| grep -q 'short read during the readout: ORV31T_TRANSFER_INCOMPLETE'"
)
SIM_FAULT_RUNS_X64 = (
    f"cp bin/x64/ORV31T.dll sim/x64/ftd2xx.dll x64/ && (cd x64 && {WINE_RUN} sim_fault.exe </dev/null 2>&1) "
    "| grep -q 'short read during the readout: ORV31T_TRANSFER_INCOMPLETE'"
)
BUILD_X86 = "mkdir x86 && i686-w64-mingw32-gcc -Iinclude examples/acquire.c lib/libORV31T.dll.a -o x86/acquire.exe"
BUILD_X64 = "mkdir x64 && x86_64-w64-mingw32-gcc -Iinclude examples/acquire.c lib/x64/libORV31T.dll.a -o x64/acquire.exe"
MAKE_TEST_IS_THIS_RUN = "make test is the run that this check is part of"
PYTHON_VENV = "python3 -m venv --system-site-packages venv\nvenv/bin/python -m pip install --no-build-isolation --no-index ./python"

BLOCKS = [
    # --- the clone root: README.md, quickstart.md, building.md ------------------
    {
        "block": "make demo    # builds, lists the simulated instrument, records a triggered capture into out/demo/ "
        "(CSV, PNG, and capture.html to open in a browser)\n"
        "make test    # all builds and every test: native, sanitizers, fuzzing, threads, Python, 32- and 64-bit "
        "Windows under Wine",
        "where": "clone",
        "skip": {"make test": MAKE_TEST_IS_THIS_RUN},
        "after": "test -s out/demo/capture.csv && test -s out/demo/capture.png && test -s out/demo/capture.html",
    },
    {
        "block": "make demo      # installs what is missing (as root), builds, records a capture\n"
        "make test      # builds both targets and runs every test (Windows ones under Wine)",
        "where": "clone",
        "skip": {"make test": MAKE_TEST_IS_THIS_RUN},
        "after": "test -s out/demo/capture.html",
    },
    {
        "block": "build/native/bin/orv31t --simulator examples/sim/demo.ini list\n"
        "build/native/bin/orv31t --simulator examples/sim/demo.ini record --count 5000 --out sine.csv\n"
        "build/native/bin/orv31t --simulator examples/sim/demo.ini record --trigger 1 --level -2 --count 3000 "
        "--out kind1.csv --plot kind1.png\n"
        "build/native/bin/orv31t --simulator examples/sim/demo.ini status --serial 1001\n"
        "build/native/bin/orv31t convert kind1.csv --html kind1.html --sr kind1.sr",
        "where": "clone",
        "after": "test -s sine.csv && test -s kind1.png && test -s kind1.html && unzip -tq kind1.sr",
    },
    {
        "block": "build/native/bin/orv31t --simulator examples/sim/demo.ini record --repeat 10 --count 4096 "
        "--out 'run-{n:04}.csv' --html 'run-{n:04}.html'\n"
        "build/native/bin/orv31t --simulator examples/sim/two-devices.ini record --serial 2001 --serial 2002 "
        "--repeat 5 --out '{serial}-{n:04}.csv' --index two.csv",
        "where": "clone",
        "after": "test -s run-0010.csv && test -s run-0010.html && test -s 2001-0005.csv && test -s 2002-0005.csv "
        "&& test \"$(wc -l <series.csv)\" -eq 11 && test \"$(wc -l <two.csv)\" -eq 11",
    },
    {
        "block": "cmake --preset native && cmake --build build/native -j8 && ctest --test-dir build/native\n"
        "cmake --preset win32 && cmake --build build/win32 -j8 && scripts/wine-prefix && ctest --test-dir build/win32\n"
        "cmake --preset win64 && cmake --build build/win64 -j8 && scripts/wine-prefix && ctest --test-dir build/win64",
        "where": "elsewhere",
        "why": "the three whole suites one after the other (minutes): make test's steps test-native, test-win32 "
        "and test-win64 build the same presets and run the same suites side by side",
    },
    {
        "block": "ctest --test-dir build/native -R 'cli_|example_'\nctest --test-dir build/win32 -R 'wine_|cli_|example_'",
        "where": "clone",
    },
    {
        "block": "make bench                      # builds natively, runs build/native/bin/orv31t_bench\n"
        "build/native/bin/orv31t_bench --benchmark_min_time=0.5",
        "where": "elsewhere",
        "why": "benchmarks measure for minutes and check nothing; make bench runs them",
    },
    # --- installing.md and linux.md: the install and its clients ----------------
    {
        "block": "make native\n"
        "cmake --install build/native --prefix /usr/local --strip   # or any prefix\n"
        "sudo ldconfig                                              # for /usr/local (the loader's cache)",
        "where": "clone",
        "after": "test -x /usr/local/bin/orv31t && /sbin/ldconfig -p | grep -qF 'libORV31T.so.1 '",
    },
    {
        "block": INSTALL,
        "where": "clone",
        "after": "orv31t --version && test -f /usr/local/share/man/man1/orv31t.1",
    },
    {
        "block": "cmake -S . -B build -DCMAKE_PREFIX_PATH=/usr/local\ncmake --build build",
        "where": "installed",
        # A project of one's own: examples/client is one.
        "folder": "examples/client",
        "after": f"ORV31T_SIM_CONFIG=/usr/local/share/orv31t/sim/demo.ini build/acquire_simulated 2.5 "
        f"| grep -qF '{SIMULATED_CAPTURE}'",
    },
    {
        "block": "cc my_program.c $(pkg-config --cflags --libs orv31t) -o my_program",
        "where": "installed",
        "setup": "cp examples/acquire.c my_program.c",
        # The first hour: no D2XX library, so no instrument.
        "after": f"! ./my_program >out.txt 2>&1 && grep -qF '{NO_D2XX}' out.txt",
    },
    {
        "block": "export PKG_CONFIG_PATH=PREFIX/lib/pkgconfig\n"
        "cc my_program.c $(pkg-config --cflags --libs orv31t) -Wl,-rpath,$(pkg-config --variable=libdir orv31t) "
        "-o my_program",
        # Not /usr/local: a prefix that the loader does not search.
        "where": "clone",
        "setup": "cp examples/acquire.c my_program.c && cmake --install build/native --prefix $PWD/prefix >/dev/null",
        "replace": {"PREFIX": "$PWD/prefix"},
        "after": f"! ./my_program >out.txt 2>&1 && grep -qF '{NO_D2XX}' out.txt",
    },
    {
        "block": "cc my_test.c $(pkg-config --cflags --libs orv31t-simulator) -o my_test     "
        "# plus -Wl,-rpath as above for other prefixes\n"
        "ORV31T_SIM_CONFIG=/usr/local/share/orv31t/sim/demo.ini ./my_test",
        "where": "installed",
        "setup": "cp examples/acquire.c my_test.c",
        "expect": SIMULATED_CAPTURE,
    },
    {
        "block": "orv31t --simulator /usr/local/share/orv31t/sim/demo.ini list\n"
        "orv31t --simulator /usr/local/share/orv31t/sim/demo.ini record --count 5000 --out sine.csv",
        "where": "installed",
        "after": "test -s sine.csv",
    },
    {
        "block": "build/native/bin/orv31t --simulator examples/sim/demo.ini list\n"
        "orv31t --simulator /usr/local/share/orv31t/sim/demo.ini record --count 5000 --out sine.csv",
        "where": "installed",
        "after": "test -s sine.csv",
    },
    {
        "block": "cmake -S examples/client -B build -DCMAKE_PREFIX_PATH=C:/ORV31T-SDK-@VERSION@\ncmake --build build",
        "where": "sdk",
        # A MinGW cross compiler needs its toolchain file, as the document says.
        "replace": {"C:/ORV31T-SDK-@VERSION@": "$PWD -DCMAKE_TOOLCHAIN_FILE=" + MINGW32_TOOLCHAIN},
    },
    # --- python.md and scope.md ----------------------------------------------------
    {
        "block": PYTHON_VENV,
        "where": "clone",
        "after": "cd / && \"$OLDPWD\"/venv/bin/python -c 'import orv31t'",
    },
    {
        "block": "ORV31T_WHEEL_LIBRARY=$PWD/build/win32/bin/ORV31T.dll venv/bin/python -m pip wheel --no-deps "
        "--no-build-isolation --no-index -w dist ./python",
        "where": "clone",
        "setup": "python3 -m venv --system-site-packages venv",
        "after": "test -f dist/orv31t-*-py3-none-win32.whl",
    },
    {
        "block": "ORV31T_LIBRARY=build/native/bin/libORV31T.so \\\n"
        "    venv/bin/python examples/python/acquire.py --simulator examples/sim/demo.ini",
        "where": "clone",
        "setup": PYTHON_VENV,
    },
    {
        "block": "venv/bin/python examples/python/acquire.py --simulator /usr/local/share/orv31t/sim/demo.ini",
        "where": "installed",
        "setup": PYTHON_VENV,
        "expect": "samples: ",
    },
    {
        "block": "make test-python      # part of `make test`",
        "where": "elsewhere",
        "why": MAKE_TEST_IS_THIS_RUN,
    },
    {
        "block": "py -m pip install --find-links python orv31t",
        "where": "elsewhere",
        "why": "no Windows Python here; the Linux form of the same command runs in the SDK folder",
    },
    {
        "block": "python3 -m venv --system-site-packages venv\n"
        "venv/bin/python -m pip install --no-index --find-links python orv31t",
        "where": "sdk",
        "after": "cd / && \"$OLDPWD\"/venv/bin/python -c 'import orv31t; print(orv31t.library_candidates()[0])' "
        "| grep -q '/site-packages/orv31t/libORV31T.so$'",
    },
    {
        "block": "venv/bin/python examples/python/acquire.py --simulator sim/demo.ini",
        "where": "sdk",
        # The Linux install of python.md, the block before it; the simulator
        # is the one the Linux wheel carries.
        "setup": "python3 -m venv --system-site-packages venv "
        "&& venv/bin/python -m pip install -q --no-index --find-links python orv31t",
    },
    {
        "block": "venv/bin/python -m orv31t scope                      # or: venv/bin/orv31t-scope\n"
        "venv/bin/python -m orv31t scope --serial 1001\n"
        "venv/bin/python -m orv31t scope --simulator examples/sim/demo.ini --no-browser",
        "where": "elsewhere",
        "why": "the first two need an instrument, the third serves until Ctrl-C; test-python runs it "
        "(python -m orv31t scope --simulator examples/sim/demo.ini --no-browser) until Ctrl-C and SIGTERM",
    },
    {
        "block": "ORV31T_LIBRARY=build/native/bin/libORV31T.so \\\n"
        "    build/python/venv/bin/orv31t-scope --simulator examples/sim/demo.ini",
        "where": "elsewhere",
        "why": "serves until Ctrl-C and opens a browser; test-python runs the same command line until "
        "Ctrl-C (with --no-browser), test-scope drives the live view's page in Chromium",
    },
    # --- dotnet.md -----------------------------------------------------------------
    {
        "block": 'nuget install ORV31T.Net -Source "$PWD/build/nuget/feed" -OutputDirectory build/nuget/packages',
        "where": "clone",
        "after": "test -f build/nuget/packages/ORV31T.Net.*/lib/net45/ORV31T.Net.dll",
    },
    {
        "block": "make dotnet\n"
        "mcs examples/dotnet/Acquire.cs -r:build/dotnet/ORV31T.Net.dll -out:build/dotnet/Acquire.exe\n"
        "mono build/dotnet/Acquire.exe",
        "where": "installed",
        # No D2XX library: no instrument, as the document says.
        "status": 1,
        "expect": "ORV31T_GetNumberOfDevices failed with result 2",
    },
    {
        "block": "ORV31T_SIM_CONFIG=/usr/local/share/orv31t/sim/demo.ini "
        "LD_PRELOAD=/usr/local/lib/orv31t/simulator/libftd2xx.so mono build/dotnet/Acquire.exe",
        "where": "installed",
        # The block before it built the program.
        "setup": "mcs examples/dotnet/Acquire.cs -r:build/dotnet/ORV31T.Net.dll -out:build/dotnet/Acquire.exe",
        "expect": SIMULATED_CAPTURE,
    },
    {
        "block": "nuget install ORV31T.Net -Source C:\\ORV31T-SDK-@VERSION@\\dotnet -OutputDirectory packages",
        "where": "sdk",
        "replace": {"C:\\ORV31T-SDK-@VERSION@\\dotnet": "$PWD/dotnet"},
        "after": "test -f packages/ORV31T.Net.@VERSION@/runtimes/win-x64/native/ORV31T.dll",
    },
    {
        "block": "Add-Type -Path C:\\ORV31T-SDK-@VERSION@\\dotnet\\ORV31T.Net.dll\n"
        '$env:PATH = "C:\\folder\\of\\the\\matching\\ORV31T.dll;$env:PATH"   # see the next section\n'
        "[Orv31t.Instrument]::Count\n"
        "$instrument = [Orv31t.Instrument]::Open()\n"
        "try {\n"
        "    $capture = $instrument.Record(0, 100, 5000, [TimeSpan]::FromSeconds(5), $null, $null, $true)\n"
        "    $capture.Values.Length\n"
        "} finally {\n"
        "    $instrument.Dispose()\n"
        "}",
        "where": "elsewhere",
        "why": "no PowerShell here",
    },
    # --- the SDK: its README, kit.md, simulator.md -----------------------------------
    {
        "block": "msiexec /i ORV31T-SDK-@VERSION@.msi",
        "where": "elsewhere",
        "why": "kit/check-msi.sh installs, upgrades and removes the package under Wine (with /qn)",
    },
    {
        "block": "msiexec /i ORV31T-SDK-<version>.msi          (as administrator; /qn: without a window)\n"
        "msiexec /x ORV31T-SDK-<version>.msi          (or Settings → Apps)",
        "where": "elsewhere",
        "why": "kit/check-msi.sh installs, upgrades and removes the package under Wine (with /qn)",
    },
    {
        "block": "mkdir x86 x64\n"
        "i686-w64-mingw32-gcc -Iinclude examples/acquire.c lib/libORV31T.dll.a -o x86/acquire.exe\n"
        "x86_64-w64-mingw32-gcc -Iinclude examples/acquire.c lib/x64/libORV31T.dll.a -o x64/acquire.exe",
        "where": "sdk",
        # Two programs, one of each architecture: neither overwrote the other.
        "after": "i686-w64-mingw32-objdump -f x86/acquire.exe | grep -q pei-i386 && "
        "x86_64-w64-mingw32-objdump -f x64/acquire.exe | grep -q pei-x86-64",
    },
    {
        "block": "cmake -S examples/client -B build -DCMAKE_PREFIX_PATH=<this folder>\ncmake --build build",
        "where": "sdk",
        "replace": {"<this folder>": "$PWD -DCMAKE_TOOLCHAIN_FILE=" + MINGW32_TOOLCHAIN},
    },
    {
        "block": "copy bin\\ORV31T.dll x86\\\ncopy sim\\ftd2xx.dll x86\\\n"
        "set ORV31T_SIM_CONFIG=C:\\ORV31T-SDK-@VERSION@\\sim\\demo.ini\nx86\\acquire.exe",
        "where": "sdk-wine",
        "setup": BUILD_X86,
        "expect": "trigger valid 1",
    },
    {
        "block": "copy bin\\x64\\ORV31T.dll x64\\\ncopy sim\\x64\\ftd2xx.dll x64\\\n"
        "set ORV31T_SIM_CONFIG=C:\\ORV31T-SDK-@VERSION@\\sim\\demo.ini\nx64\\acquire.exe",
        "where": "sdk-wine",
        "setup": BUILD_X64,
        "expect": "trigger valid 1",
    },
    {
        "block": "i686-w64-mingw32-gcc -Iinclude -Isim/include examples/sim_fault.c lib/libORV31T.dll.a "
        "sim/lib/libftd2xx.dll.a -o x86/sim_fault.exe\n"
        "x86_64-w64-mingw32-gcc -Iinclude -Isim/include examples/sim_fault.c lib/x64/libORV31T.dll.a "
        "sim/lib/x64/libftd2xx.dll.a -o x64/sim_fault.exe",
        "where": "sdk",
        # The folders that the README's linking block made.
        "setup": "mkdir x86 x64",
        "after": SIM_FAULT_RUNS + " && " + SIM_FAULT_RUNS_X64,
    },
    {
        "block": "bin\\orv31t.exe --simulator sim\\demo.ini list\n"
        "bin\\orv31t.exe --simulator sim\\demo.ini record --count 5000 --out capture.csv --html capture.html",
        "where": "sdk-wine",
        # Nothing copied: the simulator stays in sim, and the tool records.
        "after": "test ! -e bin/ftd2xx.dll && test -s capture.csv && test -s capture.html",
    },
    {
        "block": "mkdir x86\n"
        "i686-w64-mingw32-gcc -Iinclude -Isim/include examples/sim_fault.c lib/libORV31T.dll.a \\\n"
        "    sim/lib/libftd2xx.dll.a -o x86/sim_fault.exe",
        "where": "sdk",
        "after": SIM_FAULT_RUNS,
    },
    {
        "block": "mkdir x64\n"
        "x86_64-w64-mingw32-gcc -Iinclude -Isim/include examples/sim_fault.c lib/x64/libORV31T.dll.a \\\n"
        "    sim/lib/x64/libftd2xx.dll.a -o x64/sim_fault.exe",
        "where": "sdk",
        "after": SIM_FAULT_RUNS_X64,
    },
    # --- capture-format.md: sigrok ------------------------------------------------------
    {
        "block": "sigrok-cli -I csv:column_formats=-,-,a15:comment_leader=# -i capture.csv -O analog",
        "where": "sdk",
        "setup": TRIGGERED_CAPTURE,
        # Debian's sigrok-cli 0.7.2 ends -O analog with status 1 (documented).
        "status": None,
        "expect": "value: ",
    },
    {
        "block": "pulseview -I csv:column_formats=-,-,a15:comment_leader=#:samplerate=1000000 -i capture.csv",
        "where": "elsewhere",
        "why": "PulseView is a desktop program",
    },
    {
        "block": "orv31t convert capture.csv --sr capture.sr\npulseview capture.sr",
        "where": "sdk",
        "setup": TRIGGERED_CAPTURE,
        # In the SDK the tool is bin/orv31t.exe, run here under Wine.
        "replace": {"orv31t convert": WINE_RUN + " bin/orv31t.exe convert"},
        "skip": {"pulseview capture.sr": "PulseView is a desktop program"},
        "after": "test -s capture.sr && unzip -tq capture.sr",
    },
]


def entries(version: str):
    """The table with the version filled in: {block text: entry}."""
    table = {}
    for number, entry in enumerate(BLOCKS, 1):
        block = entry["block"].replace("@VERSION@", version)
        if block in table:
            raise SystemExit(f"tests/doc-commands/blocks.py: entry {number} repeats a block")
        table[block] = dict(entry, number=number, block=block)
    return table


def wine_prefix() -> Path:
    return Path(os.environ.get("ORV31T_WINEPREFIX", str(ROOT / "build" / "win32" / "wineprefix")))
