"""Capture after capture on the simulated instrument: Instrument.captures,
the async forms on the instrument's own thread, and record_all."""

from __future__ import annotations

import asyncio
import datetime
import io
import signal
import threading
import time
from typing import Callable, List

import numpy
import pytest

import orv31t
from simcontrol import FT_CLOSE, FT_READ, FT_WRITE, Sim

START_FRAME = bytes([0x20, 0x02, 0x00, 0x00, 0xDF])
STOP_FRAME = bytes([0x20, 0x01, 0x00, 0x00, 0xDF])


def signal_values(sim: Sim, device: int, count: int) -> numpy.ndarray:
    # Calibration -10..10 over codes 0..65535, as the device fixture attaches it.
    codes = numpy.array([sim.SignalCode(device, i) for i in range(count)], dtype=numpy.float64)
    gain = 20.0 / 65535.0
    return codes * gain - 10.0


def assert_stopped(sim: Sim, device: int) -> None:
    """The instrument was left with nothing running, by a stop frame."""
    assert sim.written_frames()[-1] == STOP_FRAME
    assert not sim.state(device).recording


def test_series_of_n(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    # External trigger after 300 samples: each capture must be read back
    # before the next start clears the instrument's pointers, or its trigger
    # index and values would be the next recording's.
    sim.ClearLog()
    series = list(instrument.captures(2000, trigger=5, setting=300, n=3, sample_period=1e-6, unit="V"))
    assert [c.sequence for c in series] == [1, 2, 3]
    expected = signal_values(sim, device, 2300)
    for capture in series:
        assert (capture.trigger_index, capture.serial, capture.trigger_setting, capture.unit) == (300, 1001, 300, "V")
        numpy.testing.assert_array_equal(capture.values, expected)
    assert series[0].gap is None and all(c.gap >= 0 for c in series[1:])
    starts = [c.started_utc for c in series]
    assert all(s.tzinfo == datetime.timezone.utc for s in starts) and starts == sorted(starts)
    assert all(c.recorded_utc == c.started_utc.replace(microsecond=0) for c in series)
    # Three starts, and nothing left running after the last.
    assert sim.written_frames().count(START_FRAME) == 3 and not sim.state(device).recording
    # The host's attributes stay out of the file.
    text = io.StringIO()
    series[1].to_csv(text)
    assert orv31t.load(io.StringIO(text.getvalue())).sequence is None
    assert "sequence" not in text.getvalue() and "gap" not in text.getvalue()


class Leave(Exception):
    pass


@pytest.mark.parametrize("leave", ["break", Leave, KeyboardInterrupt])
def test_leaving_a_series_stops_the_instrument(sim: Sim, device: int, instrument: orv31t.Instrument, leave) -> None:
    kept: List[orv31t.Capture] = []

    def run() -> None:
        for capture in instrument.captures(10000):  # needs 3 polls: the next one is still running
            kept.append(capture)
            if capture.sequence == 2:
                if leave == "break":
                    break
                raise leave

    if leave == "break":
        run()
    else:
        with pytest.raises(leave):
            run()
    assert [c.sequence for c in kept] == [1, 2]
    assert sim.written_frames().count(START_FRAME) == 3
    assert_stopped(sim, device)


@pytest.mark.parametrize(
    "fault, expected",
    [
        # The recording started after capture 1 never completes.
        (lambda sim, device: sim.SetRealtime(device, 1, 1e9), TimeoutError),
        # Its first poll fails in the driver.
        (lambda sim, device: sim.FailCall(FT_READ, 4, 1), orv31t.CallError),
    ],
    ids=["time-out", "driver failure"],
)
def test_a_series_failing_midway_raises_after_the_finished_captures(
    sim: Sim, device: int, instrument: orv31t.Instrument, fault: Callable[[Sim, int], None], expected: type
) -> None:
    kept: List[orv31t.Capture] = []
    with pytest.raises(expected) as caught:
        for capture in instrument.captures(1000, timeout=0.2):
            kept.append(capture)
            if capture.sequence == 2:
                fault(sim, device)
    assert [c.sequence for c in kept] == [1, 2]
    if expected is orv31t.CallError:
        assert (caught.value.code, caught.value.call) == (orv31t.ResultCode.IO_ERROR, "ORV31T_GetMemoryWriteCount")
    assert_stopped(sim, device)


def test_a_series_checks_its_arguments_before_anything_is_sent(
    sim: Sim, device: int, instrument: orv31t.Instrument
) -> None:
    with pytest.raises(orv31t.ArgumentError, match="^count 2097153 is outside"):
        instrument.captures(0x200001)
    with pytest.raises(ValueError, match="^n 0 is below 1"):
        instrument.captures(10, n=0)
    with pytest.raises(orv31t.ArgumentError, match="^setting 0 is outside"):
        instrument.captures(10, trigger=0, setting=0)
    assert sim.state(device).framesReceived == 0


# Async ------------------------------------------------------------------------


def run_async(sim: Sim, main: Callable[[], "asyncio.Future[None]"]) -> int:
    """Runs ``main`` on an event loop; returns the loop thread's tag."""
    tags = []

    async def with_tag() -> None:
        tags.append(sim.ThreadTag())
        await main()

    asyncio.run(with_tag())
    return tags[0]


def test_async_forms_drive_the_instrument_from_its_own_thread(sim: Sim, device: int) -> None:
    sim.SetSamplesPerRead(device, 0)
    got: List[orv31t.Capture] = []

    async def main() -> None:
        with orv31t.Instrument(1001) as plain:
            with pytest.raises(RuntimeError, match="open_async"):
                await plain.record_async(10)
        sim.ClearLog()
        async with await orv31t.Instrument.open_async(1001) as instrument:
            got.append(await instrument.record_async(1000, trigger=0, level=1.0))
            async for capture in instrument.captures_async(500, n=2):
                got.append(capture)
            with pytest.raises(orv31t.CallError) as caught:
                instrument.status()  # the plain methods refuse the loop's thread
            assert caught.value.code == orv31t.ResultCode.INVALID_HANDLE

    loop_tag = run_async(sim, main)
    assert [len(c) for c in got] == [1000 + got[0].trigger_index, 500, 500] and got[2].sequence == 2
    calls = {call for call, _, _ in sim.log()}
    assert {FT_WRITE, FT_READ, FT_CLOSE} <= calls
    # Open, recordings and close: all from one thread, not the loop's.
    threads = {tag for _, _, tag in sim.log()}
    assert len(threads) == 1 and loop_tag not in threads


def test_cancelling_an_async_call_stops_the_instrument(sim: Sim, device: int) -> None:
    sim.SetRealtime(device, 1, 1e9)  # no recording completes

    async def cancel_soon(work: "asyncio.Future[object]") -> None:
        task = asyncio.ensure_future(work)
        await asyncio.sleep(0)  # lets it hand the recording to the instrument's thread
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        assert_stopped(sim, device)  # already when the cancellation arrives

    async def main() -> None:
        async with await orv31t.Instrument.open_async() as instrument:
            await cancel_soon(instrument.record_async(10, timeout=None))
            series = instrument.captures_async(10, timeout=None)
            await cancel_soon(series.__anext__())
            with pytest.raises(StopAsyncIteration):
                await series.__anext__()  # a cancelled series is over

    run_async(sim, main)
    assert sim.written_frames().count(START_FRAME) == 2


def test_leaving_an_async_series_stops_the_instrument(sim: Sim, device: int) -> None:
    async def main() -> None:
        async with await orv31t.Instrument.open_async() as instrument:
            async with instrument.captures_async(10000) as series:
                async for _ in series:
                    break
            assert_stopped(sim, device)
            sim.ClearLog()
            async for _ in instrument.captures_async(10000):
                break  # no close: the collected series is closed on the instrument's thread first
        # ... before the instrument is closed.
        assert [call for call, _, _ in sim.log()][-2:] == [FT_WRITE, FT_CLOSE]
        assert_stopped(sim, device)

    run_async(sim, main)


# Several instruments ---------------------------------------------------------


def test_record_all_records_each_instrument_on_a_thread_of_its_own(sim: Sim) -> None:
    first = sim.attach_instrument("1001", 0)
    second = sim.attach_instrument("1002", 1)
    caller = sim.ThreadTag()
    sim.ClearLog()
    captures = orv31t.record_all([1002, 1001], 1000, trigger=5, setting=10)
    assert [(c.serial, c.device_type, c.trigger_index) for c in captures] == [(1002, 1, 10), (1001, 0, 10)]
    numpy.testing.assert_array_equal(captures[1].values, signal_values(sim, first, 1010))
    threads = {device: {tag for _, dev, tag in sim.log() if dev == device} for device in (first, second)}
    assert all(len(tags) == 1 for tags in threads.values())
    assert threads[first] != threads[second] and caller not in threads[first] | threads[second]
    assert sim.OpenHandleCount() == 0


def test_record_all_starts_none_when_one_cannot(sim: Sim) -> None:
    device = sim.attach_instrument("1001")
    with pytest.raises(orv31t.CallError) as caught:
        orv31t.record_all([1001, 1009], 100)
    assert caught.value.code == orv31t.ResultCode.DEVICE_NOT_FOUND
    sim.attach_instrument("1002", 1)
    with pytest.raises(orv31t.ArgumentError, match="type-1"):
        orv31t.record_all([1001, 1002], 0x80001)  # too many for the type-1 one only
    assert sim.state(device).framesReceived == 0 and sim.OpenHandleCount() == 0
    with pytest.raises(ValueError, match="twice"):
        orv31t.record_all([1001, 1001], 100)


def test_ctrl_c_stops_every_instrument_of_record_all(sim: Sim) -> None:
    devices = [sim.attach_instrument("1001"), sim.attach_instrument("1002")]
    for device in devices:
        sim.SetRealtime(device, 1, 1e9)  # no recording completes
    caller = threading.get_ident()

    def ctrl_c_once_both_record() -> None:
        while not all(sim.state(device).recording for device in devices):
            time.sleep(0.001)
        signal.pthread_kill(caller, signal.SIGINT)

    threading.Thread(target=ctrl_c_once_both_record, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        orv31t.record_all([1001, 1002], 10, timeout=None)
    assert not any(sim.state(device).recording for device in devices)
    assert sim.written_frames().count(STOP_FRAME) == 2 and sim.OpenHandleCount() == 0
