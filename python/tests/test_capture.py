"""Instrument.record and the capture file it writes."""

from __future__ import annotations

import datetime
from pathlib import Path
from typing import Dict, List, Tuple

import numpy
import pytest

import orv31t
from conftest import SIGNAL_SINE, Sim


def read_capture(path: Path) -> Tuple[Dict[str, str], List[str], List[List[str]]]:
    text = path.read_bytes().decode("ascii")
    assert "\r" not in text and text.endswith("\n")
    lines = text.split("\n")[:-1]
    assert lines[0] == "# ORV31T capture"
    comments = [line for line in lines if line.startswith("# ")][1:]
    settings = dict(line[2:].split(": ", 1) for line in comments)
    rows = [line.split(",") for line in lines[len(comments) + 1 :]]
    return settings, rows[0], rows[1:]


KEYS = [
    "serial", "device_type", "clock_mode", "interval", "count", "trigger_kind", "trigger_level",
    "trigger_setting", "trigger_index", "sample_period", "recorded_utc", "library_version", "writer",
]  # fmt: skip


def test_triggered_record_and_its_file(sim: Sim, library: orv31t.Library, tmp_path: Path) -> None:
    device = sim.attach_instrument("3003")
    sim.set_signal(device, SIGNAL_SINE, amplitude=4.0, offset=0.5, period=1000.0)
    with orv31t.Instrument(3003, library=library) as instrument:
        capture = instrument.record(2000, trigger=0, level=2.5, timeout=5.0)
        assert capture.values.tolist() == instrument.read(0, len(capture.values)).tolist()
    trigger = capture.trigger_index
    assert trigger is not None and 0 < trigger < 1000 and len(capture.values) == trigger + 2000
    assert capture.values[trigger - 1] < 2.5 <= capture.values[trigger]
    assert capture.from_trigger is not None and capture.from_trigger[trigger] == 0
    assert capture.from_trigger[0] == -trigger
    assert (capture.serial, capture.device_type, capture.clock_mode, capture.interval, capture.count) == (
        3003, 0, 0, 100, 2000,
    )  # fmt: skip
    assert (capture.trigger_kind, capture.trigger_level, capture.trigger_setting) == (0, 2.5, 1)

    path = tmp_path / "capture.csv"
    capture.to_csv(path)
    settings, header, rows = read_capture(path)
    assert list(settings) == KEYS
    assert settings["trigger_index"] == str(trigger) and settings["trigger_level"] == "2.5"
    assert settings["sample_period"] == "none" and settings["writer"] == f"orv31t-python {orv31t.__version__}"
    datetime.datetime.strptime(settings["recorded_utc"], "%Y-%m-%dT%H:%M:%SZ")
    assert header == ["index", "from_trigger", "value"]
    assert [int(row[0]) for row in rows] == list(range(len(capture.values)))
    assert [int(row[1]) for row in rows] == capture.from_trigger.tolist()
    # Shortest round-trip text: the same doubles, bit for bit.
    assert [float(row[2]) for row in rows] == capture.values.tolist()
    assert [row[2] for row in rows] == [repr(v) for v in capture.values.tolist()]
    loaded = numpy.loadtxt(path, delimiter=",", skiprows=len(KEYS) + 2)
    numpy.testing.assert_array_equal(loaded[:, 2], capture.values)


def test_untriggered_record_with_a_time_axis(sim: Sim, device: int, instrument: orv31t.Instrument, tmp_path: Path) -> None:
    sim.SetSamplesPerRead(device, 0)
    began = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    capture = instrument.record(300, clock_mode=1)
    assert capture.trigger_index is None and capture.from_trigger is None and len(capture.values) == 300
    assert capture.serial == 1001  # opened as the first found, and the only one attached
    assert began <= capture.recorded_utc <= datetime.datetime.now(datetime.timezone.utc)
    path = tmp_path / "free.csv"
    capture.to_csv(path, sample_period=1e-6)
    settings, header, rows = read_capture(path)
    assert settings["serial"] == "1001"
    assert [settings[key] for key in ("trigger_kind", "trigger_level", "trigger_setting", "trigger_index")] == [
        "none"
    ] * 4
    assert (settings["clock_mode"], settings["count"], settings["sample_period"]) == ("1", "300", "1e-06")
    assert header == ["index", "time", "value"]
    assert [row[1] for row in rows[:3]] == ["0.0", "1e-06", "2e-06"]
    assert [float(row[2]) for row in rows] == capture.values.tolist()
    with pytest.raises(ValueError):
        capture.to_csv(path, sample_period=0.0)


def test_serial_unknown_among_several_and_level_none_for_kinds_without_one(
    sim: Sim, library: orv31t.Library, tmp_path: Path
) -> None:
    first = sim.attach_instrument("5005")
    sim.attach_instrument("5006")
    sim.SetSamplesPerRead(first, 0)
    with orv31t.Instrument(library=library) as instrument:
        capture = instrument.record(100, trigger=4, level=3.0, setting=7)
    assert capture.serial is None and capture.trigger_level is None
    assert (capture.trigger_kind, capture.trigger_setting) == (4, 7)
    capture.to_csv(tmp_path / "c.csv")
    settings, _, _ = read_capture(tmp_path / "c.csv")
    assert (settings["serial"], settings["trigger_kind"], settings["trigger_level"]) == ("unknown", "4", "none")


def test_record_times_out_and_stops(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    sim.SetRealtime(device, 1, 1e9)
    with pytest.raises(TimeoutError):
        instrument.record(10, trigger=4, timeout=0.05)
    assert not sim.state(device).recording


def test_record_refuses_bad_settings_before_sending(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    for settings in ({"trigger": 6}, {"trigger": 0, "setting": 0}, {"interval": 9}):
        with pytest.raises(orv31t.Orv31tError):
            instrument.record(10, **settings)
    assert sim.state(device).framesReceived == 0
