"""`orv31t record --repeat N` against a loop of plain `orv31t record` runs (one
process per capture) and against the simulator's own time: the library's
start, completion poll and read-back in one process with nothing written
(ctypes on the library). Captures per second at each count, and the ratios.

    python3 bench/series_cli.py [--build build/native] [--counts 4096 2097152]

The simulated instrument (realtime off) completes a recording at its first
poll (samples_per_read 0), so that what is measured is the host's work, not
the tool's 20 ms poll interval. Each loop writes CSV files into a temporary
folder; the simulator's loop writes nothing."""

from __future__ import annotations

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

CONFIG = """[device]
serial = 1001
type = 0
samples_per_read = 0
realtime = 0
"""

# Run in a process of its own, with the simulator as the D2XX library.
SIMULATOR_LOOP = r"""
import ctypes, sys, time
library = ctypes.CDLL(sys.argv[1])
count, captures = int(sys.argv[2]), int(sys.argv[3])
handle = ctypes.c_void_p()
assert library.ORV31T_Open(ctypes.byref(handle)) == 0
values = (ctypes.c_double * count)()
written = ctypes.c_uint32()
began = time.perf_counter()
for _ in range(captures):
    assert library.ORV31T_Start(handle, 0, 100, count) == 0
    while True:
        assert library.ORV31T_GetMemoryWriteCount(handle, ctypes.byref(written)) == 0
        if written.value >= count:
            break
    assert library.ORV31T_ReadMemory(handle, values, 0, count) == 0
print(time.perf_counter() - began)
library.ORV31T_Close(handle)
"""


def per_second(captures: int, seconds: float) -> float:
    return captures / seconds if seconds > 0 else float("inf")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "native"))
    parser.add_argument("--counts", type=int, nargs="+", default=[4096, 2097152])
    arguments = parser.parse_args()
    binaries = pathlib.Path(arguments.build) / "bin"
    tool = str(binaries / "orv31t")

    print(f"{'samples':>9} {'captures':>8} {'series/s':>9} {'plain/s':>9} {'simulator/s':>11} "
          f"{'series:plain':>12} {'series:simulator':>16}")
    with tempfile.TemporaryDirectory() as folder_name:
        folder = pathlib.Path(folder_name)
        config = folder / "bench.ini"
        config.write_text(CONFIG)
        for count in arguments.counts:
            captures = max(3, min(200, (4096 * 200) // count))
            common = [tool, "--simulator", str(config), "record", "--count", str(count)]

            began = time.perf_counter()
            subprocess.run(common + ["--repeat", str(captures), "--out", str(folder / "s-{n}.csv")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            series = per_second(captures, time.perf_counter() - began)

            began = time.perf_counter()
            for n in range(captures):
                subprocess.run(common + ["--out", str(folder / f"p-{n}.csv")], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            plain = per_second(captures, time.perf_counter() - began)

            environment = dict(os.environ, ORV31T_SIM_CONFIG=str(config), LD_LIBRARY_PATH=str(binaries))
            seconds = subprocess.run(
                [sys.executable, "-c", SIMULATOR_LOOP, str(binaries / "libORV31T.so"), str(count), str(captures)],
                check=True, capture_output=True, text=True, env=environment).stdout
            simulator = per_second(captures, float(seconds))

            for path in folder.glob("[sp]-*.csv"):
                path.unlink()
            print(f"{count:>9} {captures:>8} {series:>9.1f} {plain:>9.1f} {simulator:>11.1f} "
                  f"{series / plain:>12.2f} {series / simulator:>16.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
