"""Writes the two-tone capture page of the spectrum tests with the Python writer:
    write_fft_fixture.py FILE
1 V at 1 kHz and 0.01 V (-40 dB) at 7.3 kHz, 50,000 samples 10 us apart,
neither tone on a bin of the page's FFT."""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

from orv31t._html import write_html  # noqa: E402

SAMPLE_PERIOD = 1e-05
COUNT = 50000
TONES = [(1.0, 1000.0), (0.01, 7300.0)]  # (amplitude in V, frequency in Hz)


def two_tone():
    return [
        sum(amplitude * math.sin(2 * math.pi * frequency * k * SAMPLE_PERIOD) for amplitude, frequency in TONES)
        for k in range(COUNT)
    ]


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    metadata = [
        ("count", str(COUNT)),
        ("trigger_kind", "none"),
        ("trigger_level", "none"),
        ("trigger_index", "none"),
        ("sample_period", repr(SAMPLE_PERIOD)),
        ("unit", "V"),
        ("writer", "write_fft_fixture"),
    ]
    write_html(sys.argv[1], metadata, two_tone())
    return 0


if __name__ == "__main__":
    sys.exit(main())
