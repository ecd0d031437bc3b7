#!/usr/bin/env python3
"""Record one triggered acquisition and print a summary of it.

Needs the orv31t package installed (``pip install ./python`` from the source
tree, or the wheel of the SDK). Try it on the simulator, from a checkout after
`make native`:

    ORV31T_LIBRARY=build/native/bin/libORV31T.so \\
        python3 examples/python/acquire.py --simulator examples/sim/demo.ini

On Windows, with the ORV31T.dll of the Python's architecture (x86 or x64)
beside the package or on the DLL search path:
``py examples\\python\\acquire.py --serial 1001``.
"""

from __future__ import annotations

import argparse
import sys

import orv31t


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of ORV31T.dll or libORV31T.so (default: see docs/python.md)")
    parser.add_argument("--simulator", metavar="FILE.ini", help="use the simulated instrument so configured")
    parser.add_argument("--serial", type=int, help="serial number of the instrument (default: the first found)")
    parser.add_argument("--interval", type=int, default=100, help="sampling interval (default 100)")
    parser.add_argument("--count", type=int, default=5000, help="samples to record from the trigger on (default 5000)")
    parser.add_argument("--kind", type=int, default=0, help="trigger kind 0..5 (default 0)")
    parser.add_argument("--level", type=float, default=1.0, help="trigger level, calibrated units (default 1.0)")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for the recording (default 10)")
    parser.add_argument("--save", metavar="FILE", help="write the capture to FILE (CSV, as `orv31t record`)")
    args = parser.parse_args()

    try:
        if args.simulator:
            orv31t.use_simulator(args.simulator)
        library = orv31t.load_library(args.library)
        print(f"library: {library.path}")
        print(f"instruments: {orv31t.serial_numbers(library)}")
        with orv31t.Instrument(args.serial, library=library) as instrument:
            print(f"opened: {instrument!r}, device type {instrument.device_type}")
            capture = instrument.record(
                args.count, trigger=args.kind, level=args.level, timeout=args.timeout, interval=args.interval
            )
    except (orv31t.Orv31tError, OSError) as error:  # OSError: library not loaded, time-out
        print(f"error: {error}", file=sys.stderr)
        return 1

    values, trigger = capture.values, capture.trigger_index
    print(f"samples: {len(values)}, trigger at index {trigger}")
    print(f"min {values.min():.4f}  max {values.max():.4f}  mean {values.mean():.4f}")
    around = values[max(trigger - 2, 0) : trigger + 3]
    print("around the trigger: " + ", ".join(f"{v:.4f}" for v in around))
    if args.save:
        capture.to_csv(args.save)
        print(f"saved to {args.save}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
