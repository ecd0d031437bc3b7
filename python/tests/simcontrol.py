"""The simulator's control interface (OrvSim_*, simulator/include/orv31t_sim.h)
bound with ctypes, for the package's tests and the live view's harnesses
(viewer/tests, viewer/bench): attach instruments, set their signals, inject
faults, and look at what reached the instrument. It imports nothing of the
package: the caller chooses the simulator (orv31t.use_simulator) and passes
its path.
"""

from __future__ import annotations

import ctypes
from pathlib import Path
from typing import List, Union

# D2XX calls as numbered by the simulator (SimCall).
FT_LIST_DEVICES, FT_OPEN_EX, FT_RESET_DEVICE, FT_PURGE, FT_SET_TIMEOUTS = range(5)
FT_SET_LATENCY_TIMER, FT_EE_UA_READ, FT_WRITE, FT_READ, FT_CLOSE = range(5, 10)

SIGNAL_CONSTANT, SIGNAL_SINE, SIGNAL_SQUARE, SIGNAL_RAMP, SIGNAL_NOISE = range(5)

FRAME_BYTES = 5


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


class SimLogEntry(ctypes.Structure):
    _fields_ = [
        ("call", ctypes.c_int),
        ("status", ctypes.c_uint32),
        ("handle", ctypes.c_uint32),
        ("device", ctypes.c_int),
        ("args", ctypes.c_uint32 * 3),
        ("transferred", ctypes.c_uint32),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("dataLength", ctypes.c_uint32),
    ]


class Sim:
    """The simulator's control interface, typed; ``sim.X`` is ``OrvSim_X``."""

    def __init__(self, path: Union[str, Path]) -> None:
        # RTLD_GLOBAL: the same copy that the library loads as its D2XX layer.
        lib = ctypes.CDLL(str(Path(path).resolve()), mode=ctypes.RTLD_GLOBAL)
        u8, u16, u32, i, size = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int, ctypes.c_size_t
        for name, restype, argtypes in [
            ("OrvSim_Reset", None, []),
            ("OrvSim_Attach", i, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]),
            ("OrvSim_AttachInstrument", i, [ctypes.c_char_p, u8, ctypes.c_double, u16, ctypes.c_double, u16]),
            ("OrvSim_FailCall", None, [i, u32, i]),
            ("OrvSim_FailCallAfter", None, [i, u32, i, i]),
            ("OrvSim_LogEntryThread", ctypes.c_uint64, [size]),
            ("OrvSim_ThreadTag", ctypes.c_uint64, []),
            ("OrvSim_LimitNextWrite", None, [u32]),
            ("OrvSim_LimitNextRead", None, [u32]),
            ("OrvSim_LimitNextUserAreaRead", None, [u32]),
            ("OrvSim_LogSize", size, []),
            ("OrvSim_LogEntry", i, [size, ctypes.POINTER(SimLogEntry)]),
            ("OrvSim_ClearLog", None, []),
            ("OrvSim_SetLogging", None, [i]),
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
        if self.lib.OrvSim_GetState(device, ctypes.byref(state)) != 0:
            raise ValueError(f"the simulator has no instrument {device}")
        return state

    def set_signal(
        self, device: int, kind: int, amplitude: float, offset: float, period: float, phase: float = 0.0
    ) -> None:
        signal = SimSignal(kind, amplitude, offset, period, phase, 1)
        if self.lib.OrvSim_SetSignal(device, ctypes.byref(signal)) != 0:
            raise ValueError(f"the simulator has no instrument {device}")

    def written_frames(self) -> List[bytes]:
        """Every 5-byte frame the instruments were sent since the log was cleared."""
        frames = []
        entry = SimLogEntry()
        for index in range(self.lib.OrvSim_LogSize()):
            if self.lib.OrvSim_LogEntry(index, ctypes.byref(entry)) == 0 and entry.call == FT_WRITE:
                data = bytes(entry.data[: entry.transferred])
                frames += [data[at : at + FRAME_BYTES] for at in range(0, len(data) - FRAME_BYTES + 1, FRAME_BYTES)]
        return frames

    def log(self) -> List["tuple[int, int, int]"]:
        """(call, device, calling thread's tag) of every logged call."""
        entries = []
        entry = SimLogEntry()
        for index in range(self.lib.OrvSim_LogSize()):
            if self.lib.OrvSim_LogEntry(index, ctypes.byref(entry)) == 0:
                entries.append((entry.call, entry.device, self.lib.OrvSim_LogEntryThread(index)))
        return entries

    def __getattr__(self, name: str):  # OrvSim_X as sim.X
        return getattr(self.lib, "OrvSim_" + name)
