#!/usr/bin/env python3
"""Record one triggered acquisition and print a summary of it.

Try it on the simulator, from a checkout after `make native`:

    ORV31T_SIM_CONFIG=examples/sim/demo.ini python3 examples/python/acquire.py

On Windows, with the ORV31T.dll of the Python's architecture (x86 or x64)
beside the package or on the PATH: ``py examples\\python\\acquire.py --serial 1001``.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

import orv31t  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of ORV31T.dll or libORV31T.so (default: see docs/python.md)")
    parser.add_argument("--serial", type=int, help="serial number of the instrument (default: the first found)")
    parser.add_argument("--interval", type=int, default=100, help="sampling interval (default 100)")
    parser.add_argument("--count", type=int, default=5000, help="samples to record from the trigger on (default 5000)")
    parser.add_argument("--kind", type=int, default=0, help="trigger kind 0..5 (default 0)")
    parser.add_argument("--level", type=float, default=1.0, help="trigger level, calibrated units (default 1.0)")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for the recording (default 10)")
    parser.add_argument("--save", metavar="FILE", help="write the samples to FILE, one value per line")
    args = parser.parse_args()

    try:
        library = orv31t.load_library(args.library)
        print(f"library: {library.path}")
        print(f"instruments: {orv31t.serial_numbers(library)}")
        with orv31t.Instrument(args.serial, library=library) as instrument:
            print(f"opened: {instrument!r}, device type {instrument.device_type}")
            instrument.trigger_start(
                clock_mode=0,
                interval=args.interval,
                count=args.count,
                trigger_kind=args.kind,
                trigger_level=args.level,
                trigger_setting=1,
            )
            instrument.wait_until_done(timeout=args.timeout)
            trigger = instrument.trigger_index()
            written = instrument.write_count()
            samples = instrument.read(0, written)
    except (orv31t.Orv31tError, OSError) as error:  # OSError: library not loaded, time-out
        print(f"error: {error}", file=sys.stderr)
        return 1

    values = list(samples)
    print(f"samples: {written}, trigger at index {trigger}")
    print(f"min {min(values):.4f}  max {max(values):.4f}  mean {sum(values) / len(values):.4f}")
    around = values[max(trigger - 2, 0) : trigger + 3]
    print("around the trigger: " + ", ".join(f"{v:.4f}" for v in around))
    if args.save:
        with open(args.save, "w", encoding="ascii") as out:
            out.writelines(f"{v!r}\n" for v in values)
        print(f"saved to {args.save}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
