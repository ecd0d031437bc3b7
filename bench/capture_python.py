"""The Python package's capture file reader and writer against numpy's own on
a full-memory capture: orv31t.load against numpy.loadtxt and Capture.to_csv
against numpy.savetxt of the same columns, without and with the time column.
Prints each one's time (the best of --repeat runs), its peak of traced memory
(tracemalloc, in a run of its own, as tracing slows Python code) and the
ratios: ours over numpy's time, and the peak over the values' own size.

    python3 bench/capture_python.py [--orv31t build/native/bin/orv31t] [--count 2097152]

The two files are recorded with the orv31t tool on the simulator into a
temporary folder (or --keep DIR), unless given with --files PLAIN TIMED."""

from __future__ import annotations

import argparse
import gc
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import tracemalloc
from typing import Callable, List, Tuple

import numpy

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import orv31t  # noqa: E402


def record(tool: str, ini: str, count: int, period: str, out: pathlib.Path) -> None:
    command = [tool, "--simulator", ini, "record", "--count", str(count), "--out", str(out)]
    if period:
        command += ["--sample-period", period]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def best_time(run: Callable[[], object], repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def peak_memory(run: Callable[[], object]) -> int:
    gc.collect()
    tracemalloc.start()
    try:
        run()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--orv31t", default=str(ROOT / "build" / "native" / "bin" / "orv31t"))
    parser.add_argument("--ini", default=str(ROOT / "examples" / "sim" / "demo.ini"))
    parser.add_argument("--count", type=int, default=2097152)
    parser.add_argument("--period", default="1e-06", help="the sample period of the timed file")
    parser.add_argument("--files", nargs=2, metavar=("PLAIN", "TIMED"), help="capture files to use as they are")
    parser.add_argument("--keep", metavar="DIR", help="record the files into DIR and keep them")
    parser.add_argument("--repeat", type=int, default=1)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="capture-bench-") as scratch:
        folder = pathlib.Path(options.keep or scratch)
        folder.mkdir(parents=True, exist_ok=True)
        if options.files:
            plain, timed = (pathlib.Path(name) for name in options.files)
        else:
            plain, timed = folder / "plain.csv", folder / "timed.csv"
            record(options.orv31t, options.ini, options.count, "", plain)
            record(options.orv31t, options.ini, options.count, options.period, timed)
        out = folder / "written.csv"

        rows: List[Tuple[str, float, float, int, int, int]] = []
        for label, path in (("plain", plain), ("time", timed)):
            capture = orv31t.load(path)
            size = capture.values.nbytes
            columns = [capture.indexes] + ([capture.times] if capture.times is not None else []) + [capture.values]
            table = numpy.column_stack(columns)
            jobs = (
                (f"load ({label})", lambda: orv31t.load(path), lambda: numpy.loadtxt(path, delimiter=",", skiprows=16)),
                (
                    f"to_csv ({label})",
                    lambda: capture.to_csv(out),
                    lambda: numpy.savetxt(out, table, fmt="%.17g", delimiter=","),
                ),
            )
            for name, ours, peer in jobs:
                rows.append(
                    (
                        name,
                        best_time(ours, options.repeat),
                        best_time(peer, options.repeat),
                        peak_memory(ours),
                        peak_memory(peer),
                        size,
                    )
                )
                print_row(*rows[-1])
            if out.exists():
                os.remove(out)


HEADING_PRINTED = []


def print_row(name: str, ours: float, peer: float, ours_peak: int, peer_peak: int, size: int) -> None:
    if not HEADING_PRINTED:
        HEADING_PRINTED.append(True)
        print(f"{'':16} {'ours s':>8} {'numpy s':>8} {'ratio':>6} {'ours MB':>8} {'numpy MB':>9} {'x values':>9}")
    mb = 1 << 20
    print(
        f"{name:16} {ours:8.2f} {peer:8.2f} {ours / peer:6.2f} {ours_peak / mb:8.1f} {peer_peak / mb:9.1f} "
        f"{ours_peak / size:9.2f}",
        flush=True,
    )


if __name__ == "__main__":
    main()
