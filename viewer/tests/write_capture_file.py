"""Writes a capture file of fixture values with the Python writer, for the
page to save back:
    write_capture_file.py FILE KIND COUNT SAMPLE_PERIOD|none
KIND as in write_fixture.py, or decades: a few mantissas at every power of
ten a double reaches (where fixed and scientific notation trade places);
untriggered, with a plain header."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

import orv31t  # noqa: E402
from write_fixture import KINDS  # noqa: E402


MANTISSAS = [1.0, 1.5, 9.999999999999999, 0.1 + 0.2, 1 / 3, 2.0**0.5, 7.0, 123456789.012]


def decades(count: int) -> list:
    return [MANTISSAS[k % len(MANTISSAS)] * 10.0 ** ((k // len(MANTISSAS)) % 632 - 323) for k in range(count)]


KINDS = {**KINDS, "decades": decades}


def main() -> int:
    if len(sys.argv) != 5 or sys.argv[2] not in KINDS:
        print(__doc__, file=sys.stderr)
        return 2
    path, kind, count, period = sys.argv[1:]
    capture = orv31t.Capture(
        values=KINDS[kind](int(count)),
        trigger_index=None,
        serial=4242,
        device_type=0,
        clock_mode=0,
        interval=100,
        count=int(count),
        sample_period=None if period == "none" else float(period),
    )
    capture.to_csv(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
