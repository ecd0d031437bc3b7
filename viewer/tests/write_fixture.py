"""Writes a capture page for the browser tests with the Python writer:
    write_fixture.py FILE COUNT TRIGGER_INDEX|none SAMPLE_PERIOD|none
Values as in fixture.mjs. The template is found as orv31t looks for it."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

from orv31t._html import write_html  # noqa: E402

SPECIALS = {3: float("nan"), 4: float("inf"), 5: float("-inf"), 6: -0.0, 7: 5e-324, 8: 0.1 + 0.2}


def fixture_value(k: int) -> float:
    if k in SPECIALS:
        return SPECIALS[k]
    return ((k * 40503) % 65536) * (20.0 / 65535.0) - 10.0


def main() -> int:
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    path, count, trigger, period = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    triggered = trigger != "none"
    metadata = [
        ("serial", "4242"),
        ("device_type", "0"),
        ("clock_mode", "0"),
        ("interval", "100"),
        ("count", str(count)),
        ("trigger_kind", "0" if triggered else "none"),
        ("trigger_level", "2.5" if triggered else "none"),
        ("trigger_setting", "1000" if triggered else "none"),
        ("trigger_index", trigger),
        ("sample_period", period),
        ("recorded_utc", "2026-12-17T02:30:00Z"),
        ("library_version", "1.0.0"),
        ("writer", 'write_fixture </script> "quoted" & <b>'),
    ]
    write_html(path, metadata, [fixture_value(k) for k in range(count)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
