"""Finding, loading and binding the ORV31T shared library.

On Windows the library is ``ORV31T.dll``, loaded with :class:`ctypes.WinDLL`
(its exports use the stdcall convention on 32-bit Windows), in the build that
matches the interpreter: the x86 DLL in a 32-bit Python, the x64 DLL in a
64-bit one. Elsewhere it is ``libORV31T.so``, loaded with
:class:`ctypes.CDLL`. Where it is looked for: :func:`library_candidates`. Every export is declared with its exact argument and
result types; :class:`Library` wraps each in a method that turns a failing
result code into :class:`Orv31tError`.
"""

from __future__ import annotations

import ctypes
import operator
import os
import struct
import sys
import threading
from pathlib import Path
from typing import TYPE_CHECKING, Any, Dict, List, NamedTuple, Optional, Tuple, Union

import numpy

from ._errors import Orv31tError, ResultCode
from ._limits import MAX_MEMORY_SIZE

__all__ = [
    "EXPORTS",
    "LIBRARY_ENV",
    "Library",
    "Samples",
    "Status",
    "library_candidates",
    "load_library",
]

StrPath = Union[str, "os.PathLike[str]"]
if TYPE_CHECKING:
    import numpy.typing

    #: Samples read back: a float64 array.
    Samples = numpy.typing.NDArray[numpy.float64]
else:
    Samples = numpy.ndarray

#: Environment variable naming the library file to load by default.
LIBRARY_ENV = "ORV31T_LIBRARY"

IS_WINDOWS = sys.platform == "win32"
LIBRARY_FILE = "ORV31T.dll" if IS_WINDOWS else "libORV31T.so"
SIM_FILE = "ftd2xx.dll" if IS_WINDOWS else "libftd2xx.so"

_u8 = ctypes.c_uint8
_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_p_i32 = ctypes.POINTER(ctypes.c_int32)
_p_u8 = ctypes.POINTER(ctypes.c_uint8)
_p_u32 = ctypes.POINTER(ctypes.c_uint32)
_p_f64 = ctypes.POINTER(ctypes.c_double)


class Export(NamedTuple):
    """One exported function: its ordinal in ORV31T.dll and its parameters."""

    ordinal: int
    argtypes: Tuple[Any, ...]


#: The thirteen exports, by name, with their Windows ordinals and C types.
EXPORTS: Dict[str, Export] = {
    "ORV31T_GetNumberOfDevices": Export(1, (_p_i32,)),
    "ORV31T_GetSerialNumber": Export(2, (_i32, _p_i32)),
    "ORV31T_Open": Export(3, (_p_u8,)),
    "ORV31T_OpenBySerialNumber": Export(4, (_i32, _p_u8)),
    "ORV31T_Close": Export(5, (_u8,)),
    "ORV31T_GetDeviceType": Export(6, (_u8, _p_u8)),
    "ORV31T_Start": Export(7, (_u8, _u8, _i32, _i32)),
    "ORV31T_TriggerStart": Export(8, (_u8, _u8, _i32, _i32, _u8, ctypes.c_double, _u32)),
    "ORV31T_Stop": Export(9, (_u8,)),
    "ORV31T_GetStatus": Export(10, (_u8, _p_u8, _p_u8, _p_u8, _p_u8)),
    "ORV31T_GetMemoryWriteCount": Export(11, (_u8, _p_u32)),
    "ORV31T_GetTriggerAddr": Export(12, (_u8, _p_u32)),
    "ORV31T_ReadMemory": Export(13, (_u8, _p_f64, _i32, _i32)),
}

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


class Status(NamedTuple):
    """The four flags of the instrument's status register.

    ``trigger_valid`` is set once the trigger position is known. Status bits
    0, 6 and 7 are passed on under their neutral names: what they mean is the
    instrument's own, and nothing in this package depends on them (see
    :meth:`Instrument.wait_until_done` for how completion is decided). The
    simulator's meanings are in its documentation.
    """

    status_bit0: bool
    trigger_valid: bool
    status_bit6: bool
    status_bit7: bool


def _int_arg(value: int, low: int, high: int, code: ResultCode, call: str) -> int:
    """``value`` as an int within low..high, else Orv31tError(code, call).

    ctypes silently keeps the low bits of an integer that does not fit its C
    type (a handle of 256 would reach the library as 0), so every integer is
    checked here first. Non-integers raise TypeError.
    """
    number = operator.index(value)
    if not low <= number <= high:
        raise Orv31tError(code, call)
    return number


def windows_architecture() -> str:
    """``"x64"`` in a 64-bit Python, ``"x86"`` in a 32-bit one.

    A process loads only a DLL of its own architecture, so this names the
    ORV31T.dll to use (in the SDK: ``bin/x64``, or ``bin`` for x86), whatever
    the architecture of Windows itself.
    """
    return "x64" if struct.calcsize("P") == 8 else "x86"


def library_candidates() -> List[str]:
    """Where the library is looked for when no path is given, in order.

    1. the file named by the ``ORV31T_LIBRARY`` environment variable (only it,
       when set; on any system);
    2. Windows: ``ORV31T.dll`` inside the ``orv31t`` package folder (where a
       win32 or win_amd64 wheel puts it), then in the folder that holds the
       package; in each first in the subfolder named by
       :func:`windows_architecture` (``x64/ORV31T.dll``), then in the folder
       itself. Linux: ``libORV31T.so`` inside the package folder (where a
       linux_x86_64 wheel puts it);
    3. the plain file name, for the system loader: on Windows the DLL search
       path (the application's folder, the system folders and folders added
       with ``os.add_dll_directory``; not ``PATH`` from Python 3.8 on); on
       Linux ``LD_LIBRARY_PATH``, the ``ldconfig`` cache and the standard
       library folders.

    Entries of steps 1 and 2 are file paths, tried when the file exists; the
    last entry is the plain name.
    """
    named = os.environ.get(LIBRARY_ENV)
    if named:
        return [named]
    candidates = []
    here = Path(__file__).resolve().parent
    if IS_WINDOWS:
        arch = windows_architecture()
        for place in (here, here.parent):
            candidates += [str(place / arch / LIBRARY_FILE), str(place / LIBRARY_FILE)]
    else:
        candidates.append(str(here / LIBRARY_FILE))
    candidates.append(LIBRARY_FILE)
    return candidates


class Library:
    """The loaded ORV31T library, one method per export.

    Each method returns what the export writes through its pointer arguments
    and raises :class:`Orv31tError` (with the export's name as ``call``) when
    the export returns anything but ``OK``. Handles are the library's raw 8-bit
    device handles; :class:`orv31t.Instrument` manages them for you.

    Handles belong to the thread that opened them: the library keeps one table
    of open instruments per thread, and a handle used on another thread names
    nothing (``INVALID_HANDLE``) or that thread's own instrument.
    """

    def __init__(self, path: Optional[StrPath] = None) -> None:
        """Load the library from ``path``, or from the default places.

        Raises OSError when the file cannot be loaded (on Windows also when
        Python is 64-bit: ORV31T.dll is a 32-bit library) and AttributeError
        when it lacks one of the thirteen exports.
        """
        if path is None:
            candidates = library_candidates()
            named = os.environ.get(LIBRARY_ENV)
            if named and not Path(named).is_file():
                raise OSError(f"{LIBRARY_ENV} names {named!r}, which does not exist")
            target = next((c for c in candidates[:-1] if Path(c).is_file()), candidates[-1])
            try:
                raw = _load(target)
            except OSError as error:
                if target != LIBRARY_FILE:
                    raise
                raise OSError(
                    f"cannot load {LIBRARY_FILE} from the system loader's search path ({error}); "
                    f"install the library there, or name the file in {LIBRARY_ENV}"
                ) from error
        else:
            target = os.fspath(path)
            if not Path(target).is_file():
                raise OSError(f"no ORV31T library at {target!r}")
            raw = _load(target)
        self.path: str = target
        self.raw: ctypes.CDLL = raw
        for name, export in EXPORTS.items():
            function = getattr(self.raw, name)
            function.argtypes = export.argtypes
            function.restype = _i32

    def __repr__(self) -> str:
        return f"Library({self.path!r})"

    def _call(self, name: str, *args: Any) -> None:
        result = getattr(self.raw, name)(*args)
        if result != ResultCode.OK:
            raise Orv31tError(result, name)

    # Discovery -----------------------------------------------------------

    def get_number_of_devices(self) -> int:
        """Number of attached ORV-31T instruments.

        Raises Orv31tError (call ``ORV31T_GetNumberOfDevices``) when the USB
        driver cannot list devices.
        """
        number = ctypes.c_int32(0)
        self._call("ORV31T_GetNumberOfDevices", ctypes.byref(number))
        return number.value

    def get_serial_number(self, index: int) -> int:
        """Serial number of the instrument at position ``index`` of the list.

        Raises Orv31tError (call ``ORV31T_GetSerialNumber``): DEVICE_NOT_FOUND
        for an index outside the list or a serial text that is not a usable
        number; a mapped driver error when the list cannot be read.
        """
        call = "ORV31T_GetSerialNumber"
        index = _int_arg(index, INT32_MIN, INT32_MAX, ResultCode.DEVICE_NOT_FOUND, call)
        serial = ctypes.c_int32(0)
        self._call(call, index, ctypes.byref(serial))
        return serial.value

    # Opening and closing -------------------------------------------------

    def open(self) -> int:
        """Open the first instrument the driver finds; returns the handle.

        Raises Orv31tError (call ``ORV31T_Open``): DEVICE_NOT_FOUND when none
        is attached, DEVICE_NOT_OPENED when its EEPROM cannot be read or names
        an unknown device type or the thread has 128 instruments open, or a
        mapped driver error.
        """
        handle = ctypes.c_uint8(0)
        self._call("ORV31T_Open", ctypes.byref(handle))
        return handle.value

    def open_by_serial_number(self, serial: int) -> int:
        """Open the instrument with this serial number; returns the handle.

        Raises Orv31tError (call ``ORV31T_OpenBySerialNumber``) with the codes
        of :meth:`open`; DEVICE_NOT_FOUND for a serial beyond 32 bits.
        """
        call = "ORV31T_OpenBySerialNumber"
        serial = _int_arg(serial, INT32_MIN, INT32_MAX, ResultCode.DEVICE_NOT_FOUND, call)
        handle = ctypes.c_uint8(0)
        self._call(call, serial, ctypes.byref(handle))
        return handle.value

    def close(self, handle: int) -> None:
        """Close an open handle; the handle is invalid afterwards in any case.

        Raises Orv31tError (call ``ORV31T_Close``): INVALID_HANDLE for a handle
        that is not open on this thread, or a mapped driver error.
        """
        call = "ORV31T_Close"
        self._call(call, _handle(handle, call))

    def get_device_type(self, handle: int) -> int:
        """Device type (0 or 1) of an open instrument.

        Raises Orv31tError (call ``ORV31T_GetDeviceType``): INVALID_HANDLE.
        """
        call = "ORV31T_GetDeviceType"
        device_type = ctypes.c_uint8(0)
        self._call(call, _handle(handle, call), ctypes.byref(device_type))
        return device_type.value

    # Acquisition control -------------------------------------------------

    def start(self, handle: int, clock_mode: int, interval: int, count: int) -> None:
        """Start a recording of ``count`` samples without a trigger.

        ``clock_mode`` 0 samples every ``interval``; 1 and 2 use the device's
        fastest interval and ignore ``interval``.

        Raises Orv31tError (call ``ORV31T_Start``): INVALID_HANDLE;
        INVALID_PARAMETER for a clock mode above 2, an interval outside the
        device's range (clock mode 0) or a count outside 1..memory size;
        TRANSFER_INCOMPLETE or a mapped driver error when the write fails.
        """
        call = "ORV31T_Start"
        bad = ResultCode.INVALID_PARAMETER
        h = _handle(handle, call)
        mode = _int_arg(clock_mode, 0, 255, bad, call)
        interval = _int_arg(interval, INT32_MIN, INT32_MAX, bad, call)
        count = _int_arg(count, INT32_MIN, INT32_MAX, bad, call)
        self._call(call, h, mode, interval, count)

    def trigger_start(
        self,
        handle: int,
        clock_mode: int,
        interval: int,
        count: int,
        trigger_kind: int,
        trigger_level: float,
        trigger_setting: int,
    ) -> None:
        """Start a recording armed with a trigger condition.

        ``trigger_kind`` 0..5 (kinds 0 to 3 compare with ``trigger_level``, in
        calibrated units; 4 and 5 ignore it); ``trigger_setting`` 1..65536.

        Raises Orv31tError (call ``ORV31T_TriggerStart``) with the codes of
        :meth:`start`; also INVALID_PARAMETER for a trigger kind above 5 or a
        trigger setting outside 1..65536.
        """
        call = "ORV31T_TriggerStart"
        bad = ResultCode.INVALID_PARAMETER
        h = _handle(handle, call)
        mode = _int_arg(clock_mode, 0, 255, bad, call)
        interval = _int_arg(interval, INT32_MIN, INT32_MAX, bad, call)
        count = _int_arg(count, INT32_MIN, INT32_MAX, bad, call)
        kind = _int_arg(trigger_kind, 0, 255, bad, call)
        setting = _int_arg(trigger_setting, 0, 2**32 - 1, bad, call)
        self._call(call, h, mode, interval, count, kind, float(trigger_level), setting)

    def stop(self, handle: int) -> None:
        """Stop the instrument.

        Raises Orv31tError (call ``ORV31T_Stop``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or a mapped driver error.
        """
        call = "ORV31T_Stop"
        self._call(call, _handle(handle, call))

    # Status and memory pointers -----------------------------------------

    def get_status(self, handle: int) -> Status:
        """The four status flags.

        Raises Orv31tError (call ``ORV31T_GetStatus``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or a mapped driver error.
        """
        call = "ORV31T_GetStatus"
        flags = [ctypes.c_uint8(0) for _ in range(4)]
        self._call(call, _handle(handle, call), *(ctypes.byref(flag) for flag in flags))
        return Status(*(bool(flag.value) for flag in flags))

    def get_memory_write_count(self, handle: int) -> int:
        """Samples of the current recording written so far.

        Raises Orv31tError (call ``ORV31T_GetMemoryWriteCount``):
        INVALID_HANDLE, TRANSFER_INCOMPLETE or a mapped driver error.
        """
        call = "ORV31T_GetMemoryWriteCount"
        count = ctypes.c_uint32(0)
        self._call(call, _handle(handle, call), ctypes.byref(count))
        return count.value

    def get_trigger_addr(self, handle: int) -> int:
        """Recording index of the trigger sample (0 before the trigger).

        Raises Orv31tError (call ``ORV31T_GetTriggerAddr``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or a mapped driver error.
        """
        call = "ORV31T_GetTriggerAddr"
        index = ctypes.c_uint32(0)
        self._call(call, _handle(handle, call), ctypes.byref(index))
        return index.value

    # Data ------------------------------------------------------------------

    def read_memory(self, handle: int, start: int, count: int) -> Samples:
        """``count`` calibrated samples of the recording from index ``start``.

        Returns a numpy float64 array; the library writes straight into its
        memory.

        Raises Orv31tError (call ``ORV31T_ReadMemory``): INVALID_HANDLE;
        INVALID_PARAMETER for a start outside 0..memory size - 1 or a count
        outside 1..memory size; NO_MEMORY; TRANSFER_INCOMPLETE or a mapped
        driver error.
        """
        call = "ORV31T_ReadMemory"
        bad = ResultCode.INVALID_PARAMETER
        h = _handle(handle, call)
        start = _int_arg(start, INT32_MIN, INT32_MAX, bad, call)
        count = _int_arg(count, INT32_MIN, INT32_MAX, bad, call)
        if count > MAX_MEMORY_SIZE:  # refused by the library too; spare the allocation
            raise Orv31tError(bad, call)
        size = max(count, 1)  # the library refuses count < 1 itself, before writing
        values = numpy.empty(size, dtype=numpy.float64)
        self._call(call, h, values.ctypes.data_as(_p_f64), start, count)
        return values


def _handle(handle: int, call: str) -> int:
    return _int_arg(handle, 0, 255, ResultCode.INVALID_HANDLE, call)


def _load(target: str) -> ctypes.CDLL:
    if IS_WINDOWS:
        try:
            return ctypes.WinDLL(target)  # type: ignore[attr-defined]
        except OSError as error:
            arch = windows_architecture()
            folder = "bin/x64" if arch == "x64" else "bin"
            raise OSError(
                f"cannot load {target!r}: {error}. A {struct.calcsize('P') * 8}-bit Python needs the {arch} "
                f"ORV31T.dll ({folder} in the SDK) and an ftd2xx.dll of the same architecture"
            ) from error
    # A D2XX library beside ORV31T is the one ORV31T was built against (the
    # simulator in a build tree); load it first so that it is found even
    # where the library carries no search path.
    beside = Path(target).parent / SIM_FILE
    if os.path.dirname(target) and beside.is_file():
        ctypes.CDLL(str(beside), mode=ctypes.RTLD_GLOBAL)
    return ctypes.CDLL(target)


_loaded: Dict[str, Library] = {}
_loaded_lock = threading.Lock()


def load_library(path: Optional[StrPath] = None) -> Library:
    """The :class:`Library` at ``path`` (default: see :func:`library_candidates`).

    Libraries are loaded once per path and shared; the default one is looked
    for once, at its first use. Raises OSError when the library cannot be
    found or loaded.
    """
    key = "" if path is None else os.fspath(path)
    with _loaded_lock:
        library = _loaded.get(key)
        if library is None:
            library = Library(path)
            _loaded[key] = library
        return library


def resolve(library: Union[Library, StrPath, None]) -> Library:
    """A Library given as itself, as a path, or None for the default one."""
    if isinstance(library, Library):
        return library
    return load_library(library)
