"""Fixtures: the ORV31T library of the native build and the simulator behind it.

The package under test is the installed one (``make test-python`` installs it
into a virtual environment first). The library is the file named by
ORV31T_LIBRARY (``make test-python`` sets it), else
build/native/bin/libORV31T.so of this checkout. The simulator is the
libftd2xx.so beside it, chosen with orv31t.use_simulator before the library
is loaded; its control interface (OrvSim_*) lets tests attach instruments,
inject faults and look at what reached the instrument.
"""

from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Iterator

import pytest

import orv31t

ROOT = Path(__file__).resolve().parents[2]

# D2XX calls as numbered by the simulator (SimCall).
FT_LIST_DEVICES, FT_OPEN_EX, FT_RESET_DEVICE, FT_PURGE, FT_SET_TIMEOUTS = range(5)
FT_SET_LATENCY_TIMER, FT_EE_UA_READ, FT_WRITE, FT_READ, FT_CLOSE = range(5, 10)

SIGNAL_CONSTANT, SIGNAL_SINE, SIGNAL_SQUARE, SIGNAL_RAMP, SIGNAL_NOISE = range(5)


class SimSignal(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("amplitude", ctypes.c_double),
        ("offset", ctypes.c_double),
        ("period", ctypes.c_double),
        ("phase", ctypes.c_double),
        ("seed", ctypes.c_uint32),
    ]


class SimInstrumentState(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_uint32)
        for name in (
            "modeWord",
            "interval",
            "count",
            "levelCode",
            "triggerSetting",
            "readoutAddress",
            "readoutCount",
        )
    ] + [
        ("recording", ctypes.c_int),
        ("triggered", ctypes.c_int),
        ("writePointer", ctypes.c_uint32),
        ("triggerAddress", ctypes.c_uint32),
        ("written", ctypes.c_uint32),
        ("framesReceived", ctypes.c_uint32),
    ]


class Sim:
    """The simulator's control interface, typed."""

    def __init__(self, path: Path) -> None:
        lib = ctypes.CDLL(str(path), mode=ctypes.RTLD_GLOBAL)
        u8, u16, u32, i = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int
        for name, restype, argtypes in [
            ("OrvSim_Reset", None, []),
            ("OrvSim_Attach", i, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]),
            ("OrvSim_AttachInstrument", i, [ctypes.c_char_p, u8, ctypes.c_double, u16, ctypes.c_double, u16]),
            ("OrvSim_FailCall", None, [i, u32, i]),
            ("OrvSim_LimitNextWrite", None, [u32]),
            ("OrvSim_LimitNextRead", None, [u32]),
            ("OrvSim_LimitNextUserAreaRead", None, [u32]),
            ("OrvSim_OpenHandleCount", i, []),
            ("OrvSim_GetState", i, [i, ctypes.POINTER(SimInstrumentState)]),
            ("OrvSim_SetSignal", i, [i, ctypes.POINTER(SimSignal)]),
            ("OrvSim_SignalCode", u16, [i, u32]),
            ("OrvSim_SetSamplesPerRead", None, [i, u32]),
            ("OrvSim_SetRealtime", None, [i, i, ctypes.c_double]),
            ("OrvSim_ForceRegister", None, [i, u8, u32]),
        ]:
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        self.lib = lib

    def reset(self) -> None:
        self.lib.OrvSim_Reset()

    def attach(self, description: str, serial: str) -> int:
        return self.lib.OrvSim_Attach(description.encode(), serial.encode(), None)

    def attach_instrument(
        self,
        serial: str = "1001",
        device_type: int = 0,
        point1: "tuple[float, int]" = (-10.0, 0),
        point2: "tuple[float, int]" = (10.0, 65535),
    ) -> int:
        return self.lib.OrvSim_AttachInstrument(serial.encode(), device_type, point1[0], point1[1], point2[0], point2[1])

    def state(self, device: int) -> SimInstrumentState:
        state = SimInstrumentState()
        assert self.lib.OrvSim_GetState(device, ctypes.byref(state)) == 0
        return state

    def set_signal(self, device: int, kind: int, amplitude: float, offset: float, period: float) -> None:
        signal = SimSignal(kind, amplitude, offset, period, 0.0, 1)
        assert self.lib.OrvSim_SetSignal(device, ctypes.byref(signal)) == 0

    def __getattr__(self, name: str):  # OrvSim_X as sim.X
        return getattr(self.lib, "OrvSim_" + name)


def missing_build(reason: str) -> None:
    """Skips a test whose build is missing; under `make test`
    (ORV31T_REQUIRE_BUILDS=1) every build is there, so that is a failure."""
    if os.environ.get("ORV31T_REQUIRE_BUILDS") == "1":
        pytest.fail(reason)
    pytest.skip(reason)


def _library_path() -> Path:
    named = os.environ.get(orv31t.LIBRARY_ENV)
    return Path(named) if named else ROOT / "build" / "native" / "bin" / "libORV31T.so"


@pytest.fixture(scope="session")
def library_path() -> Path:
    path = _library_path()
    if not path.is_file():
        missing_build(f"no native build at {path} (run `make native`)")
    return path


@pytest.fixture(scope="session")
def _sim_session(library_path: Path) -> Sim:
    # Chosen explicitly, before the library loads, as users choose it.
    simulator = library_path.parent / "libftd2xx.so"
    orv31t.use_simulator(library=simulator)
    return Sim(simulator)


@pytest.fixture(scope="session")
def library(library_path: Path, _sim_session: Sim) -> orv31t.Library:
    return orv31t.load_library(library_path)


@pytest.fixture
def sim(_sim_session: Sim, library: orv31t.Library) -> Iterator[Sim]:
    """A simulator with nothing attached, reset again afterwards."""
    _sim_session.reset()
    yield _sim_session
    _sim_session.reset()


@pytest.fixture
def device(sim: Sim) -> int:
    """One type-0 instrument, serial 1001, calibrated -10..10 over codes 0..65535."""
    return sim.attach_instrument("1001")


@pytest.fixture
def instrument(device: int, library: orv31t.Library) -> Iterator[orv31t.Instrument]:
    with orv31t.Instrument(library=library) as opened:
        yield opened
