"""Writes a capture page for the browser tests with the Python writer:
    write_fixture.py FILE KIND COUNT TRIGGER_INDEX|none SAMPLE_PERIOD|none UNIT|none
KIND and the values as in fixture.mjs and write_fixture.cpp. The template is
found as orv31t looks for it."""

import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

from orv31t._html import write_html  # noqa: E402

SPECIALS = {3: float("nan"), 4: float("inf"), 5: float("-inf"), 6: -0.0, 7: 5e-324, 8: 0.1 + 0.2}
MASK64 = (1 << 64) - 1


def specimen(k: int) -> float:
    if k in SPECIALS:
        return SPECIALS[k]
    return ((k * 40503) % 65536) * (20.0 / 65535.0) - 10.0


def noise(count: int):
    state = 1
    for _ in range(count):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        yield (state >> 16) * (20.0 / 65535.0) - 10.0


def random_bits(count: int):
    state = 88172645463325252
    for _ in range(count):
        state ^= (state << 13) & MASK64
        state ^= state >> 7
        state ^= (state << 17) & MASK64
        bits = state % 300 if state % 4 == 0 else state
        yield struct.unpack("<d", struct.pack("<Q", bits))[0]


KINDS = {
    "specimen": lambda count: [specimen(k) for k in range(count)],
    "wide": lambda count: [specimen(k) + k * 1e-9 for k in range(count)],
    "noise": lambda count: list(noise(count)),
    "bits": lambda count: list(random_bits(count)),
}


def main() -> int:
    if len(sys.argv) != 7 or sys.argv[2] not in KINDS:
        print(__doc__, file=sys.stderr)
        return 2
    path, kind, count, trigger, period, unit = sys.argv[1:]
    triggered = trigger != "none"
    metadata = [
        ("serial", "4242"),
        ("device_type", "0"),
        ("clock_mode", "0"),
        ("interval", "100"),
        ("count", count),
        ("trigger_kind", "0" if triggered else "none"),
        ("trigger_level", "2.5" if triggered else "none"),
        ("trigger_setting", "1000" if triggered else "none"),
        ("trigger_index", trigger),
        ("sample_period", period),
        ("unit", unit),
        ("recorded_utc", "2026-12-17T02:30:00Z"),
        ("library_version", "1.0.0"),
        ("writer", 'write_fixture </script> "quoted" & <b> \\ \t\x01 \u00b5'),
    ]
    write_html(path, metadata, KINDS[kind](int(count)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
