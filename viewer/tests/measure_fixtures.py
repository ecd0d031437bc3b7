"""Captures of known signals for the page's measurements, and what numpy says
the page must measure on them:
    measure_fixtures.py DIR
DIR holds sine.csv, square.csv and noise.csv, recorded from the simulated
instruments of viewer/tests/signals/. This writes, with the Python writer,
pulse.csv (a pulse train of known levels, duty cycle and edges) and
single.csv (one such pulse, without a sample period), then for each capture
NAME.csv the page NAME-python.html and NAME.json: the ranges to measure
(the view, or cursors A and B) and each measurement's expected value with
its tolerance, or "-" where the page must show a dash. Levels and
statistics come from numpy over the same samples; times, duty cycles and
levels of the pulses from how the signals are made (docs/viewer.md gives
the tolerances)."""

import json
import math
import os
import sys
from pathlib import Path

import numpy

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

import orv31t  # noqa: E402

DASH = "-"
# Pulses: sample period, levels, and per period (in samples) a linear rise,
# the top, a linear fall and the base.
PULSE_PERIOD_S = 1e-6
PULSE_BASE, PULSE_TOP = 0.5, 3.3
PULSE_RISE, PULSE_HIGH, PULSE_FALL, PULSE_CYCLE = 40, 270, 20, 1000
# Simulated instruments (viewer/tests/signals/*.ini), recorded at this sample period.
SIM_PERIOD_S = 1e-05
SINE_CYCLE, SQUARE_CYCLE = 2000, 500


def pulse_values(count: int, shift: int) -> numpy.ndarray:
    phase = (numpy.arange(count) + shift) % PULSE_CYCLE
    span = PULSE_TOP - PULSE_BASE
    fall_start = PULSE_RISE + PULSE_HIGH
    values = numpy.full(count, PULSE_BASE)
    rising = phase < PULSE_RISE
    values[rising] = PULSE_BASE + span * phase[rising] / PULSE_RISE
    values[(phase >= PULSE_RISE) & (phase < fall_start)] = PULSE_TOP
    falling = (phase >= fall_start) & (phase < fall_start + PULSE_FALL)
    values[falling] = PULSE_TOP - span * (phase[falling] - fall_start) / PULSE_FALL
    return values


def write_pulses(folder: Path) -> None:
    common = dict(trigger_index=None, serial=4242, device_type=0, clock_mode=0, interval=100, unit="V")
    train = pulse_values(20000, PULSE_CYCLE // 2)
    orv31t.Capture(values=train, count=len(train), sample_period=PULSE_PERIOD_S, **common).to_csv(folder / "pulse.csv")
    single = pulse_values(800, PULSE_CYCLE - 200)  # one pulse, rising at sample 200
    orv31t.Capture(values=single, count=len(single), **common).to_csv(folder / "single.csv")


def value_statistics(values: numpy.ndarray) -> dict:
    """Each statistic to within 1e-9 of the largest magnitude (summation order)."""
    scale = 1e-9 * max(1.0, float(numpy.max(numpy.abs(values))))
    return {
        "samples": [len(values), 0],
        "min": [float(numpy.min(values)), 0],
        "max": [float(numpy.max(values)), 0],
        "peakToPeak": [float(numpy.ptp(values)), scale],
        "mean": [float(numpy.mean(values)), scale],
        "dcRms": [float(numpy.sqrt(numpy.mean(values**2))), scale],
        "acRms": [float(numpy.std(values)), scale],
        "std": [float(numpy.std(values, ddof=1)), scale],
    }


def timing(cycle: float, high: float, rise: float, fall: float, period, tolerance: float) -> dict:
    """Times of a signal of `cycle` samples, high for `high` of them at the mid
    level, each to within `tolerance` samples; in seconds with a sample period."""
    unit = period if period is not None else 1.0
    return {
        "period": [cycle * unit, tolerance * unit],
        "frequency": [1 / (cycle * unit), tolerance / cycle / (cycle * unit)],
        "duty": [high / cycle, tolerance / cycle],
        "positiveWidth": [high * unit, tolerance * unit],
        "negativeWidth": [(cycle - high) * unit, tolerance * unit],
        "rise": [rise * unit, tolerance * unit],
        "fall": [fall * unit, tolerance * unit],
    }


def levels(top: float, base: float, values: numpy.ndarray) -> dict:
    scale = 1e-9 * max(1.0, float(numpy.max(numpy.abs(values))))
    return {"top": [top, scale], "base": [base, scale], "amplitude": [top - base, scale]}


def first_crossing(values: numpy.ndarray, rising: bool) -> int:
    """Index of the first sample past a crossing of the middle of the values."""
    mid = (numpy.max(values) + numpy.min(values)) / 2
    above = values >= mid
    change = numpy.flatnonzero(above[1:] & ~above[:-1] if rising else ~above[1:] & above[:-1])
    return int(change[0]) + 1


def checks_for(name: str, values: numpy.ndarray) -> list:
    count = len(values)
    whole = {"what": "whole capture", **value_statistics(values)}
    if name == "pulse":
        whole.update(levels(PULSE_TOP, PULSE_BASE, values))
        high = PULSE_RISE / 2 + PULSE_HIGH + PULSE_FALL / 2
        whole.update(timing(PULSE_CYCLE, high, 0.8 * PULSE_RISE, 0.8 * PULSE_FALL, PULSE_PERIOD_S, 0.01))
        a, b = 1234, 7777
        between = {"what": f"between cursors on {a} and {b}", "cursors": [a, b], **value_statistics(values[a : b + 1])}
        between.update(levels(PULSE_TOP, PULSE_BASE, values))
        between.update(timing(PULSE_CYCLE, high, 0.8 * PULSE_RISE, 0.8 * PULSE_FALL, PULSE_PERIOD_S, 0.01))
        return [whole, between]
    if name == "single":
        # One pulse: no whole cycle, no pulse below, times in samples.
        high = PULSE_RISE / 2 + PULSE_HIGH + PULSE_FALL / 2
        whole.update(levels(PULSE_TOP, PULSE_BASE, values))
        whole.update({key: DASH for key in ("period", "frequency", "duty", "negativeWidth")})
        whole.update({"positiveWidth": [high, 0.01], "rise": [0.8 * PULSE_RISE, 0.01], "fall": [0.8 * PULSE_FALL, 0.01]})
        return [whole]
    if name == "sine":
        # Levels are the extremes (no flat top); 10 % to 90 % of a sine is
        # asin(0.8) / pi of its period. Codes of 0.3 mV move each crossing
        # by a few hundredths of a sample.
        whole.update(levels(float(numpy.max(values)), float(numpy.min(values)), values))
        whole.update(timing(SINE_CYCLE, SINE_CYCLE / 2, SINE_CYCLE * math.asin(0.8) / math.pi,
                            SINE_CYCLE * math.asin(0.8) / math.pi, SIM_PERIOD_S, 0.1))
        # From just after a rising crossing, over one falling one only: too few periods.
        start = first_crossing(values, True) + SINE_CYCLE // 20
        part = values[start : start + 1200]
        few = {"what": "1200 samples: less than a whole cycle", "view": [start, start + 1199], **value_statistics(part)}
        few.update({key: DASH for key in ("period", "frequency", "duty", "positiveWidth", "negativeWidth", "rise")})
        return [whole, few]
    if name == "square":
        # Two levels; an edge within one sample reads 0.8 of a sample period.
        whole.update(levels(float(numpy.max(values)), float(numpy.min(values)), values))
        whole.update(timing(SQUARE_CYCLE, SQUARE_CYCLE / 2, 0.8, 0.8, SIM_PERIOD_S, 0.01))
        start = first_crossing(values, False) - 100  # two whole cycles, zoomed
        part = values[start : start + 1100]
        zoomed = {"what": "zoomed to 1100 samples", "view": [start, start + 1099], **value_statistics(part)}
        zoomed.update(timing(SQUARE_CYCLE, SQUARE_CYCLE / 2, 0.8, 0.8, SIM_PERIOD_S, 0.01))
        return [whole, zoomed]
    if name == "noise":
        # No flat level: the extremes.
        whole.update(levels(float(numpy.max(values)), float(numpy.min(values)), values))
        return [whole]
    raise SystemExit(f"measure_fixtures.py: no signal known as {name}")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = Path(sys.argv[1])
    write_pulses(folder)
    for name in ("pulse", "single", "sine", "square", "noise"):
        capture = orv31t.load(folder / f"{name}.csv")
        capture.to_html(folder / f"{name}-python.html")
        checks = checks_for(name, capture.values)
        target = folder / f"{name}.json"
        temporary = folder / f".{name}.json.partial"
        temporary.write_text(json.dumps({"signal": name, "count": len(capture), "checks": checks}))
        os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
