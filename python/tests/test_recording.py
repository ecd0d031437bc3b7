"""Whole recordings on the simulated instrument, compared with its signal."""

from __future__ import annotations

import os
import subprocess
import sys
import time
from pathlib import Path

import numpy
import pytest

import orv31t
from conftest import FT_READ, SIGNAL_RAMP, SIGNAL_SINE, Sim
from orv31t import Orv31tError, ResultCode


def calibration(point1: "tuple[float, int]", point2: "tuple[float, int]") -> "tuple[float, float]":
    """gain and offset as the library derives them from two calibration points."""
    (value1, code1), (value2, code2) = point1, point2
    slope = ((value2 - value1) * 10000.0) / float(code2 - code1)
    return slope / 10000.0, (value2 * 10000.0 - slope * code2) / 10000.0


def expected_values(sim: Sim, device: int, first_sample: int, count: int, gain: float, offset: float) -> numpy.ndarray:
    codes = numpy.array([sim.SignalCode(device, first_sample + i) for i in range(count)], dtype=numpy.float64)
    return codes * gain + offset


def test_triggered_recording_matches_signal(sim: Sim, library: orv31t.Library) -> None:
    point1, point2 = (-5.0, 1000), (5.0, 64000)
    gain, offset = calibration(point1, point2)
    device = sim.attach_instrument("3003", 0, point1, point2)
    sim.set_signal(device, SIGNAL_SINE, amplitude=4.0, offset=0.5, period=1000.0)
    level, count = 2.5, 5000
    with orv31t.Instrument(3003, library=library) as instrument:
        instrument.trigger_start(
            clock_mode=0, interval=100, count=count, trigger_kind=0, trigger_level=level, trigger_setting=1
        )
        done = instrument.wait_until_done(timeout=5.0, poll_interval=0.001)
        assert done.trigger_valid and not done.running
        trigger = instrument.trigger_index()
        written = instrument.write_count()
        assert 0 < trigger < 1000  # the first rising crossing, within the first period
        assert written == trigger + count
        values = instrument.read(0, written)
    assert isinstance(values, numpy.ndarray) and values.dtype == numpy.float64
    numpy.testing.assert_array_equal(values, expected_values(sim, device, 0, written, gain, offset))
    assert values[trigger - 1] < level <= values[trigger]
    assert (values[:trigger] < level).sum() > 0


def test_wrapped_recording_is_read_in_recording_order(sim: Sim, library: orv31t.Library) -> None:
    # Type 1: a ring of 0x80000 samples. The external trigger fires at sample
    # 1000 and the recording runs almost a whole ring past it, so the oldest
    # pre-trigger samples are overwritten and the recording wraps.
    ring, count, fired_at = 0x80000, 0x80000 - 100, 1000
    device = sim.attach_instrument("4004", 1)
    sim.set_signal(device, SIGNAL_RAMP, amplitude=9.0, offset=0.0, period=4099.0)
    sim.SetSamplesPerRead(device, 65536)
    gain, offset = calibration((-10.0, 0), (10.0, 65535))
    with orv31t.Instrument(4004, library=library) as instrument:
        instrument.trigger_start(0, 40, count, trigger_kind=5, trigger_level=0.0, trigger_setting=fired_at)
        instrument.wait_until_done(timeout=10.0, poll_interval=0.0)
        total = sim.state(device).written
        assert total == fired_at + count
        assert instrument.trigger_index() == ring - count
        assert instrument.write_count() == ring
        values = instrument.read(0, ring)
        tail = instrument.read(ring - 10, 20)  # runs past the end, round the ring
    first = total - ring  # the oldest sample still in memory
    numpy.testing.assert_array_equal(values, expected_values(sim, device, first, ring, gain, offset))
    numpy.testing.assert_array_equal(tail, numpy.concatenate([values[-10:], values[:10]]))


def test_untriggered_fastest_recording(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    sim.SetSamplesPerRead(device, 0)  # completes at the first register read
    instrument.start(clock_mode=1, interval=0, count=3000)
    assert not instrument.wait_until_done(timeout=1.0).running
    assert instrument.write_count() == 3000
    assert instrument.trigger_index() == 0
    gain, offset = calibration((-10.0, 0), (10.0, 65535))
    numpy.testing.assert_array_equal(
        instrument.read(1000, 500), expected_values(sim, device, 1000, 500, gain, offset)
    )


def test_wait_until_done_times_out_while_recording_runs(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    sim.SetRealtime(device, 1, 1e9)  # one sample per 100 s at interval 100
    instrument.start(0, 100, 10)
    began = time.monotonic()
    with pytest.raises(TimeoutError):
        instrument.wait_until_done(timeout=0.2, poll_interval=0.05)
    assert 0.2 <= time.monotonic() - began < 2.0
    assert instrument.status().running  # a time-out does not stop it
    instrument.stop()
    assert not instrument.wait_until_done(timeout=0.0).running


def test_wait_until_done_raises_failed_poll(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    sim.SetRealtime(device, 1, 1e9)
    instrument.start(0, 100, 10)
    sim.FailCall(FT_READ, 4, 1)
    with pytest.raises(Orv31tError) as caught:
        instrument.wait_until_done(timeout=1.0)
    assert (caught.value.code, caught.value.call) == (ResultCode.IO_ERROR, "ORV31T_GetStatus")


def test_example_script_records_from_the_demo_configuration(library_path: Path, tmp_path: Path) -> None:
    root = Path(__file__).resolve().parents[2]
    env = dict(os.environ, ORV31T_SIM_CONFIG=str(root / "examples" / "sim" / "demo.ini"))
    out = tmp_path / "samples.txt"
    run = subprocess.run(
        [sys.executable, str(root / "examples" / "python" / "acquire.py"), "--library", str(library_path),
         "--serial", "1001", "--count", "2000", "--level", "2.0", "--save", str(out)],
        env=env, capture_output=True, text=True, timeout=60,
    )
    assert run.returncode == 0, run.stderr
    assert "instruments: [1001]" in run.stdout
    values = [float(line) for line in out.read_text().split()]
    assert len(values) > 2000 and max(values) < 5.01 and min(values) > -5.01
