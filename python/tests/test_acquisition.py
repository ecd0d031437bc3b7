"""Starting, stopping, status, pointers and readout: arguments and failures."""

from __future__ import annotations

import math
from typing import Tuple

import numpy
import pytest

import orv31t
from conftest import FT_READ, FT_WRITE, Sim
from orv31t import Orv31tError, ResultCode

# The fixture instrument's calibration: codes 0..65535 span -10..10.
GAIN = ((10.0 - -10.0) * 10000.0 / 65535) / 10000.0
OFFSET = (10.0 * 10000.0 - (20.0 * 10000.0 / 65535) * 65535) / 10000.0


def test_start_sends_settings(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    instrument.start(clock_mode=0, interval=100, count=1000)
    state = sim.state(device)
    assert (state.modeWord, state.interval, state.count) == (0x00, 100, 1000)
    instrument.start(clock_mode=1, interval=-5, count=0x200000)  # interval ignored
    state = sim.state(device)
    assert (state.modeWord, state.interval, state.count) == (0x20, 10, 0x200000)
    instrument.stop()
    assert not sim.state(device).recording


@pytest.mark.parametrize("level", [1.0, -9.99, 0.123456789])
def test_trigger_start_passes_level_as_double(
    sim: Sim, device: int, instrument: orv31t.Instrument, level: float
) -> None:
    instrument.trigger_start(
        clock_mode=2, interval=0, count=77, trigger_kind=1, trigger_level=level, trigger_setting=65536
    )
    state = sim.state(device)
    assert state.levelCode == math.trunc((level - OFFSET) / GAIN) & 0xFFFF
    assert (state.modeWord, state.interval, state.count, state.triggerSetting) == (0x39, 10, 77, 65536)


BAD_ARGUMENTS = [
    ("ORV31T_Start", lambda i: i.start(3, 100, 10)),
    ("ORV31T_Start", lambda i: i.start(256, 100, 10)),  # would wrap to clock mode 0
    ("ORV31T_Start", lambda i: i.start(0, 9, 10)),
    ("ORV31T_Start", lambda i: i.start(0, 2**32 + 100, 10)),
    ("ORV31T_Start", lambda i: i.start(0, 100, 0)),
    ("ORV31T_Start", lambda i: i.start(0, 100, 0x200001)),
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, 10, 6, 0.0, 1)),
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, 10, 256, 0.0, 1)),  # would wrap to 0
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, 10, 0, 0.0, 0)),
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, 10, 0, 0.0, 65537)),
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, 10, 0, 0.0, 2**32 + 1)),  # would wrap to 1
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, -1, 0, 0.0, 1)),
    ("ORV31T_ReadMemory", lambda i: i.read(-1, 1)),
    ("ORV31T_ReadMemory", lambda i: i.read(0x200000, 1)),
    ("ORV31T_ReadMemory", lambda i: i.read(0, 0)),
    ("ORV31T_ReadMemory", lambda i: i.read(0, 0x200001)),
    ("ORV31T_ReadMemory", lambda i: i.read(0, 2**32 + 1)),
]


@pytest.mark.parametrize("call, action", BAD_ARGUMENTS)
def test_bad_arguments_send_nothing(sim: Sim, device: int, instrument: orv31t.Instrument, call: str, action) -> None:
    with pytest.raises(Orv31tError) as caught:
        action(instrument)
    assert (caught.value.code, caught.value.call) == (ResultCode.INVALID_PARAMETER, call)
    assert sim.state(device).framesReceived == 0


def test_non_integer_arguments_are_type_errors(instrument: orv31t.Instrument) -> None:
    with pytest.raises(TypeError):
        instrument.start(0, 100.0, 10)  # type: ignore[arg-type]


EVERY_DEVICE_CALL = [
    ("ORV31T_Start", lambda i: i.start(0, 100, 10), False),
    ("ORV31T_TriggerStart", lambda i: i.trigger_start(0, 100, 10, 4, 0.0, 1), False),
    ("ORV31T_Stop", lambda i: i.stop(), False),
    ("ORV31T_GetStatus", lambda i: i.status(), True),
    ("ORV31T_GetMemoryWriteCount", lambda i: i.write_count(), True),
    ("ORV31T_GetTriggerAddr", lambda i: i.trigger_index(), True),
    ("ORV31T_ReadMemory", lambda i: i.read(0, 16), True),
]


WRITE_FAULTS = [
    ("write fails", ResultCode.IO_ERROR),
    ("write fails, not found", ResultCode.DEVICE_NOT_FOUND),
    ("short write", ResultCode.TRANSFER_INCOMPLETE),
]
READ_FAULTS = [("read fails", ResultCode.IO_ERROR), ("short read", ResultCode.TRANSFER_INCOMPLETE)]


@pytest.mark.parametrize(
    "call, action, fault, code",
    [
        (call, action, fault, code)
        for call, action, reads in EVERY_DEVICE_CALL
        for fault, code in WRITE_FAULTS + (READ_FAULTS if reads else [])
    ],
)
def test_transfer_failures_raise_with_call_name(
    sim: Sim, instrument: orv31t.Instrument, call: str, action, fault: str, code: ResultCode
) -> None:
    if fault == "write fails":
        sim.FailCall(FT_WRITE, 4, 1)
    elif fault == "write fails, not found":
        sim.FailCall(FT_WRITE, 2, 1)
    elif fault == "short write":
        sim.LimitNextWrite(4)
    elif fault == "read fails":
        sim.FailCall(FT_READ, 7, 1)
    else:
        sim.LimitNextRead(2)
    with pytest.raises(Orv31tError) as caught:
        action(instrument)
    assert (caught.value.code, caught.value.call) == (code, call)
    action(instrument)  # the fault was one-off: the same call now succeeds


@pytest.mark.parametrize(
    "register, expected",
    [
        (0x01, (True, False, False, False)),
        (0x08, (False, True, False, False)),
        (0x40, (False, False, True, False)),
        (0x80, (False, False, False, True)),
        (0xC9, (True, True, True, True)),
        (0xFFFF36, (False, False, False, False)),  # bits 1, 2, 4, 5 and above count for nothing
    ],
)
def test_status_flags_in_order(
    sim: Sim, device: int, instrument: orv31t.Instrument, register: int, expected: Tuple[bool, ...]
) -> None:
    sim.ForceRegister(device, 0x41, register)
    status = instrument.status()
    assert tuple(status) == expected


def test_pointer_registers_reach_full_unsigned_range(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    # Triggered, wrapped: count M + (M - N) with N = 1, the largest write count there is.
    sim.ForceRegister(device, 0x42, 0x08)
    sim.ForceRegister(device, 0x43, 0)
    sim.ForceRegister(device, 0x4C, 0x400000 | 0x800000 | 5)
    sim.ForceRegister(device, 0x48, 0x200000 | 5)
    assert instrument.trigger_index() == 0x200000 - 1
    assert instrument.write_count() == 0x200000 + 0x200000 - 1


def test_read_gives_float64_array_and_refuses_count_zero(sim: Sim, device: int, instrument: orv31t.Instrument) -> None:
    sim.SetSamplesPerRead(device, 0)
    instrument.start(1, 0, 64)
    assert instrument.wait_until_done(timeout=5) == 64
    values = instrument.read(0, 64)
    assert isinstance(values, numpy.ndarray) and values.dtype == numpy.float64 and values.shape == (64,)
    with pytest.raises(Orv31tError) as caught:
        instrument.read(0, 0)
    assert caught.value.code == ResultCode.INVALID_PARAMETER
