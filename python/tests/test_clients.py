"""docs/clients.md walked row by row: each operation of its table does in
Python what the Python column says, on the simulator."""

from __future__ import annotations

import asyncio
import io
import re
from pathlib import Path
from typing import Callable, Dict, List

import pytest

import orv31t
from simcontrol import SIGNAL_SINE, Sim

ROOT = Path(__file__).resolve().parents[2]


def table_rows() -> List[str]:
    text = (ROOT / "docs" / "clients.md").read_text(encoding="utf-8")
    section = text.split("## Behaviour by operation", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| ")][1:]
    return [row.split("|")[1].strip() for row in rows if not row.startswith("|---")]


CHECKS: Dict[str, Callable[..., None]] = {}


def check(operation: str):
    def register(function: Callable[..., None]) -> Callable[..., None]:
        CHECKS[operation] = function
        return function

    return register


def test_every_row_has_its_check() -> None:
    assert table_rows() == list(CHECKS)


@check("Find")
def find(sim: Sim, library: orv31t.Library, **_) -> None:
    sim.attach_instrument("5005")
    sim.attach("Some other FTDI device", "9")
    sim.attach_instrument("5006", 1)
    assert orv31t.device_count(library) == 2 and orv31t.serial_numbers(library) == [5005, 5006]


@check("Open the first")
def open_first(sim: Sim, library: orv31t.Library, **_) -> None:
    only = sim.attach_instrument("5005")
    sim.SetSamplesPerRead(only, 0)
    with orv31t.Instrument(library=library) as instrument:
        assert instrument.record(10).serial == 5005
    sim.attach_instrument("5006")
    with orv31t.Instrument(library=library) as instrument:
        assert instrument.record(10).serial is None


@check("Open by serial")
def open_by_serial(sim: Sim, library: orv31t.Library, **_) -> None:
    sim.attach_instrument("5005")
    sim.attach_instrument("5006", 1)
    with orv31t.Instrument(5006, library=library) as instrument:
        assert instrument.device_type == 1
    with pytest.raises(orv31t.CallError) as caught:
        orv31t.Instrument(5007, library=library)
    assert (caught.value.code, caught.value.call) == (orv31t.ResultCode.DEVICE_NOT_FOUND, "ORV31T_OpenBySerialNumber")


@check("Arguments outside the limits")
def outside_limits(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005", 1)
    with orv31t.Instrument(library=library) as instrument:
        with pytest.raises(orv31t.ArgumentError, match="^interval 39 is outside 40..2097152, the range of this type-1 instrument$"):
            instrument.record(10, interval=39)
        with pytest.raises(ValueError, match="^count 524289 is outside 1..524288, the sample memory of this type-1 instrument$"):
            instrument.record(0x80001, trigger=0)
    assert sim.state(device).framesReceived == 0


@check("Non-finite trigger level")
def non_finite_level(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    with orv31t.Instrument(library=library) as instrument:
        for level in (float("nan"), float("inf")):
            with pytest.raises(orv31t.ArgumentError, match=f"^level {level!r} is not a finite number$"):
                instrument.record(10, trigger=0, level=level)
    assert sim.state(device).framesReceived == 0


@check("Start untriggered")
def start_untriggered(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    sim.SetSamplesPerRead(device, 0)
    with orv31t.Instrument(library=library) as instrument:
        capture = instrument.record(500, interval=250, clock_mode=0)
        assert sim.state(device).interval == 250
        instrument.start(1, 0, 20)
        assert instrument.wait_until_done() == 20
    assert len(capture) == 500 and not capture.triggered and capture.interval == 250


@check("Start triggered")
def start_triggered(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    sim.set_signal(device, SIGNAL_SINE, amplitude=4.0, offset=0.0, period=1000.0)
    with orv31t.Instrument(library=library) as instrument:
        capture = instrument.record(1500, trigger=0, level=1.0, setting=3)
    assert capture.trigger_index is not None and len(capture) == capture.trigger_index + 1500
    assert (capture.trigger_kind, capture.trigger_level, capture.trigger_setting) == (0, 1.0, 3)
    assert sim.state(device).triggerSetting == 3


@check("Wait")
def wait(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    sim.SetRealtime(device, 1, 1e9)  # nothing is written unless forced
    with orv31t.Instrument(library=library) as instrument:
        instrument.start(0, 100, 10)
        sim.ForceRegister(device, 0x48, 10)  # the write count at the count
        assert instrument.wait_until_done(timeout=1.0, poll_interval=0.001) == 10


@check("Time-out")
def time_out(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    sim.SetRealtime(device, 1, 1e9)
    with orv31t.Instrument(library=library) as instrument:
        with pytest.raises(TimeoutError, match=r"\(stopped\)"):
            instrument.record(10, trigger=4, timeout=0.05)
        assert not sim.state(device).recording
        with pytest.raises(TimeoutError, match=r"\(not stopped\)"):
            instrument.record(10, timeout=0.05, stop_on_timeout=False)
        assert sim.state(device).recording


@check("Interrupt")
def interrupt(sim: Sim, library: orv31t.Library, monkeypatch: pytest.MonkeyPatch, **_) -> None:
    device = sim.attach_instrument("5005")
    sim.SetRealtime(device, 1, 1e9)

    def ctrl_c(seconds: float) -> None:
        raise KeyboardInterrupt

    monkeypatch.setattr(orv31t._instrument.time, "sleep", ctrl_c)
    with orv31t.Instrument(library=library) as instrument:
        with pytest.raises(KeyboardInterrupt):
            instrument.record(10, trigger=4)
        assert not sim.state(device).recording


@check("Read back")
def read_back(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    sim.SetRealtime(device, 1, 1e9)
    # Registers of a triggered recording that wrote round its ring: trigger
    # valid, write count 2M + 2M - 1, twice the sample memory less one.
    sim.ForceRegister(device, 0x41, 0x08)
    sim.ForceRegister(device, 0x43, 0)
    sim.ForceRegister(device, 0x4C, 0x400000 | 0x800000 | 5)
    sim.ForceRegister(device, 0x48, 0x200000 | 5)
    with orv31t.Instrument(library=library) as instrument:
        capture = instrument.record(10, trigger=4)
        assert instrument.write_count() == 2 * orv31t.MEMORY_SIZE[0] - 1
    assert len(capture) == orv31t.MEMORY_SIZE[0]


def a_capture(library: orv31t.Library, sim: Sim) -> orv31t.Capture:
    device = sim.attach_instrument("5005")
    sim.set_signal(device, SIGNAL_SINE, amplitude=4.0, offset=0.0, period=1000.0)
    with orv31t.Instrument(library=library) as instrument:
        return instrument.record(2000, trigger=0, level=1.0, sample_period=1e-6, unit="V")


@check("Write CSV")
def write_csv(sim: Sim, library: orv31t.Library, tmp_path: Path, **_) -> None:
    capture = a_capture(library, sim)
    capture.to_csv(tmp_path / "c.csv")
    stream = io.StringIO()
    capture.to_csv(stream)
    assert stream.getvalue() == (tmp_path / "c.csv").read_text(encoding="ascii")
    assert "# unit: V\n" in stream.getvalue() and f"# writer: orv31t-python {orv31t.__version__}\n" in stream.getvalue()


@check("Write HTML")
def write_html(sim: Sim, library: orv31t.Library, tmp_path: Path, **_) -> None:
    a_capture(library, sim).to_html(tmp_path / "c.html")
    page = (tmp_path / "c.html").read_text(encoding="utf-8")
    assert '["unit", "V"]' in page and "<!--@CAPTURE@-->" not in page


@check("Write .sr")
def write_sr(sim: Sim, library: orv31t.Library, tmp_path: Path, **_) -> None:
    capture = a_capture(library, sim)
    capture.to_sr(tmp_path / "c.sr")
    assert (tmp_path / "c.sr").read_bytes()[:4] == b"PK\x03\x04"


@check("Load a capture")
def load_capture(sim: Sim, library: orv31t.Library, tmp_path: Path, **_) -> None:
    capture = a_capture(library, sim)
    capture.to_csv(tmp_path / "c.csv")
    loaded = orv31t.load(tmp_path / "c.csv")
    assert loaded.values.tobytes() == capture.values.tobytes() and loaded.header() == capture.header()
    (tmp_path / "bad.csv").write_text((tmp_path / "c.csv").read_text().replace("# count: 2000", "# count: many"))
    with pytest.raises(orv31t.CaptureFormatError, match=re.escape(f"{tmp_path / 'bad.csv'}: line 6: count")):
        orv31t.load(tmp_path / "bad.csv")


STOP_FRAME = bytes([0x20, 0x01, 0x00, 0x00, 0xDF])


@check("Series")
def series(sim: Sim, library: orv31t.Library, **_) -> None:
    device = sim.attach_instrument("5005")
    with orv31t.Instrument(library=library) as instrument:
        assert [c.sequence for c in instrument.captures(100, n=2)] == [1, 2]
        assert not sim.state(device).recording  # nothing started after the last
        for capture in instrument.captures(10000):
            assert capture.gap is None and capture.started_utc is not None
            break
    assert sim.written_frames()[-1] == STOP_FRAME


@check("Async")
def async_forms(sim: Sim, library: orv31t.Library, **_) -> None:
    sim.attach_instrument("5005")

    async def main() -> "tuple[int, orv31t.Capture]":
        async with await orv31t.Instrument.open_async(library=library) as instrument:
            return sim.ThreadTag(), await instrument.record_async(100)

    sim.ClearLog()
    loop_thread, capture = asyncio.run(main())
    assert len(capture) == 100 and loop_thread not in {tag for _, _, tag in sim.log()}


@check("Several instruments")
def several(sim: Sim, library: orv31t.Library, **_) -> None:
    sim.attach_instrument("5005")
    sim.attach_instrument("5006", 1)
    captures = orv31t.record_all([5006, 5005], 100, library=library)
    assert [(c.serial, c.device_type) for c in captures] == [(5006, 1), (5005, 0)]
    assert all(c.started_utc is not None for c in captures)


@pytest.mark.parametrize("operation", list(CHECKS))
def test_operation(operation: str, sim: Sim, library: orv31t.Library, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    CHECKS[operation](sim=sim, library=library, tmp_path=tmp_path, monkeypatch=monkeypatch)
