"""Captures per second of the Python package's series loop on the simulator,
against a loop of plain record calls and against the simulator's own time
(the library's calls of one recording made directly: start, one poll, one
readout), and the cost per capture of the async forms.

    python3 bench/series_python.py [--library build/native/bin/libORV31T.so] [--counts 4096 2097152]

The simulated instrument has real time off and completes each recording at
the first poll, so the instrument's own time is the simulator's and every
loop waits for nothing else. Prints a Markdown table: captures per second of
each loop (the best of --repeat runs of --captures captures) and the ratios.
"""

from __future__ import annotations

import argparse
import asyncio
import gc
import os
import pathlib
import sys
import time
from typing import Callable, Dict

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "python" / "tests"))  # the simulator's control interface

import orv31t  # noqa: E402
from simcontrol import Sim  # noqa: E402


def best_rate(run: Callable[[], None], captures: int, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return captures / best


def measure(library: orv31t.Library, count: int, captures: int, repeat: int) -> Dict[str, float]:
    rates: Dict[str, float] = {}
    handle = library.open_by_serial_number(1001)
    try:

        def simulator_only() -> None:
            for _ in range(captures):
                library.start(handle, 0, 100, count)
                written = library.get_memory_write_count(handle)
                library.read_memory(handle, 0, written)

        rates["simulator"] = best_rate(simulator_only, captures, repeat)
    finally:
        library.close(handle)

    with orv31t.Instrument(1001, library=library) as instrument:

        def plain() -> None:
            for _ in range(captures):
                instrument.record(count)

        def series() -> None:
            for _ in instrument.captures(count, n=captures):
                pass

        rates["plain"] = best_rate(plain, captures, repeat)
        rates["series"] = best_rate(series, captures, repeat)

    async def series_async() -> float:
        async with await orv31t.Instrument.open_async(1001, library=library) as instrument:
            best = float("inf")
            for _ in range(repeat):
                gc.collect()
                start = time.perf_counter()
                async for _ in instrument.captures_async(count, n=captures):
                    pass
                best = min(best, time.perf_counter() - start)
            return captures / best

    async def record_async() -> float:
        async with await orv31t.Instrument.open_async(1001, library=library) as instrument:
            best = float("inf")
            for _ in range(repeat):
                gc.collect()
                start = time.perf_counter()
                for _ in range(captures):
                    await instrument.record_async(count)
                best = min(best, time.perf_counter() - start)
            return captures / best

    rates["series_async"] = asyncio.run(series_async())
    rates["record_async"] = asyncio.run(record_async())
    return rates


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", default=str(ROOT / "build" / "native" / "bin" / "libORV31T.so"))
    parser.add_argument("--counts", type=int, nargs="+", default=[4096, 2097152])
    parser.add_argument("--captures", type=int, nargs="+", default=[500, 10], help="per count")
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()

    os.environ.pop(orv31t.SIM_CONFIG_ENV, None)
    simulator = pathlib.Path(options.library).parent / "libftd2xx.so"
    orv31t.use_simulator(library=simulator)
    sim = Sim(simulator)
    library = orv31t.load_library(options.library)
    sim.reset()
    device = sim.attach_instrument("1001")
    sim.SetSamplesPerRead(device, 0)
    sim.SetLogging(0)  # the call log would copy every readout

    print("| samples | simulator only (captures/s) | plain `record` loop | `captures` series | series / plain "
          "| series / simulator | `captures_async` | async cost per capture | `record_async` loop | its cost per capture |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for count, captures in zip(options.counts, options.captures + options.captures[-1:] * len(options.counts)):
        r = measure(library, count, captures, options.repeat)
        series_cost = (1 / r["series_async"] - 1 / r["series"]) * 1e6
        record_cost = (1 / r["record_async"] - 1 / r["plain"]) * 1e6
        print(
            f"| {count} | {r['simulator']:.1f} | {r['plain']:.1f} | {r['series']:.1f} | {r['series'] / r['plain']:.3f} "
            f"| {r['series'] / r['simulator']:.3f} | {r['series_async']:.1f} | {series_cost:+.0f} µs "
            f"| {r['record_async']:.1f} | {record_cost:+.0f} µs |",
            flush=True,
        )


if __name__ == "__main__":
    main()
