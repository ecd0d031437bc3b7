"""Discovery functions and the Instrument object."""

from __future__ import annotations

import threading
import time
from types import TracebackType
from typing import List, Optional, Type, Union

from ._errors import Orv31tError, ResultCode
from ._library import Library, Samples, Status, StrPath, resolve

LibraryArg = Union[Library, StrPath, None]

__all__ = ["Instrument", "device_count", "serial_numbers"]


def device_count(library: LibraryArg = None) -> int:
    """Number of attached ORV-31T instruments.

    ``library`` is a :class:`Library`, a path to one, or None for the default.
    Raises Orv31tError (call ``ORV31T_GetNumberOfDevices``) when the USB driver
    cannot list devices, OSError when the library cannot be loaded.
    """
    return resolve(library).get_number_of_devices()


def serial_numbers(library: LibraryArg = None) -> List[int]:
    """Serial numbers of the attached instruments, in the driver's order.

    An instrument whose serial text is not a usable number is counted by
    :func:`device_count` but left out here (it cannot be opened by number).
    Raises Orv31tError (call ``ORV31T_GetNumberOfDevices`` or
    ``ORV31T_GetSerialNumber``) when the USB driver cannot list devices,
    OSError when the library cannot be loaded.
    """
    lib = resolve(library)
    serials = []
    for index in range(lib.get_number_of_devices()):
        try:
            serials.append(lib.get_serial_number(index))
        except Orv31tError as error:
            # Unusable serial text, or the device went away since the count.
            if error.code != ResultCode.DEVICE_NOT_FOUND:
                raise
    return serials


class Instrument:
    """One open ORV-31T instrument.

    ``Instrument()`` opens the first instrument the driver finds,
    ``Instrument(serial)`` the one with that serial number. Use it as a context
    manager, or call :meth:`close`::

        with orv31t.Instrument(1001) as instrument:
            instrument.start(clock_mode=0, interval=100, count=5000)
            instrument.wait_until_done()
            samples = instrument.read(0, instrument.write_count())

    Threads: the library keeps the open instruments of each thread apart, so an
    Instrument works only on the thread that created it. A call from another
    thread raises Orv31tError with INVALID_HANDLE and reaches no instrument.
    Open one Instrument per thread instead (the driver decides whether one
    instrument can be open twice).

    After :meth:`close` every method raises Orv31tError with INVALID_HANDLE;
    the old handle number is never passed on, since a later open on the same
    thread may be given it again.
    """

    def __init__(self, serial: Optional[int] = None, *, library: LibraryArg = None) -> None:
        """Open an instrument: the first one found, or the one with ``serial``.

        Raises Orv31tError (call ``ORV31T_Open`` or
        ``ORV31T_OpenBySerialNumber``): DEVICE_NOT_FOUND when no such
        instrument is attached; DEVICE_NOT_OPENED when its EEPROM cannot be
        read, names an unknown device type, or this thread has 128 instruments
        open; another code for a driver failure. OSError when the library
        cannot be loaded.
        """
        self.library: Library = resolve(library)
        self.serial: Optional[int] = serial
        self._thread = threading.get_ident()
        self._handle: Optional[int] = None
        if serial is None:
            handle = self.library.open()
        else:
            handle = self.library.open_by_serial_number(serial)
        self._handle = handle

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else f"handle {self._handle}"
        which = "first found" if self.serial is None else f"serial {self.serial}"
        return f"<Instrument {which}, {state}>"

    # Lifetime ------------------------------------------------------------

    @property
    def closed(self) -> bool:
        """True once :meth:`close` has been called."""
        return self._handle is None

    @property
    def handle(self) -> int:
        """The library's device handle (valid on the creating thread only).

        Raises Orv31tError (INVALID_HANDLE) once closed.
        """
        return self._owned("ORV31T_Close")

    def close(self) -> None:
        """Close the instrument. Closing a closed Instrument does nothing.

        Raises Orv31tError (call ``ORV31T_Close``) when called from another
        thread (INVALID_HANDLE; the instrument stays open) or when the driver
        fails to close it (the Instrument is closed all the same).
        """
        if self._handle is None:
            return
        handle = self._owned("ORV31T_Close")
        self._handle = None
        self.library.close(handle)

    def __enter__(self) -> "Instrument":
        return self

    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __del__(self) -> None:
        # Only the creating thread can close it; the garbage collector may run
        # anywhere, so elsewhere the handle is left to the thread's end.
        try:
            if getattr(self, "_handle", None) is not None and threading.get_ident() == self._thread:
                self.close()
        except Exception:
            pass

    def _owned(self, call: str) -> int:
        """The handle, if this Instrument is open and on its own thread."""
        if self._handle is None or threading.get_ident() != self._thread:
            raise Orv31tError(ResultCode.INVALID_HANDLE, call)
        return self._handle

    # Calls -----------------------------------------------------------------

    @property
    def device_type(self) -> int:
        """Device type, 0 (2 Mi-sample memory) or 1 (512 Ki-sample memory).

        Raises Orv31tError (call ``ORV31T_GetDeviceType``): INVALID_HANDLE.
        """
        return self.library.get_device_type(self._owned("ORV31T_GetDeviceType"))

    def start(self, clock_mode: int, interval: int, count: int) -> None:
        """Start a recording of ``count`` samples without a trigger.

        ``clock_mode`` 0 samples every ``interval`` (device type 0: 10 to
        0x200000, type 1: 40 to 0x200000); 1 and 2 use the fastest interval and
        ignore ``interval``. ``count`` is 1 to the memory size.

        Raises Orv31tError (call ``ORV31T_Start``): INVALID_HANDLE;
        INVALID_PARAMETER for an argument out of range; TRANSFER_INCOMPLETE or
        another code when the driver write fails.
        """
        self.library.start(self._owned("ORV31T_Start"), clock_mode, interval, count)

    def trigger_start(
        self,
        clock_mode: int,
        interval: int,
        count: int,
        trigger_kind: int,
        trigger_level: float,
        trigger_setting: int,
    ) -> None:
        """Start a recording armed with a trigger condition.

        ``clock_mode``, ``interval`` and ``count`` as for :meth:`start`;
        ``count`` samples are recorded from the trigger sample on.
        ``trigger_kind`` 0 to 5: kinds 0 to 3 compare the signal with
        ``trigger_level`` (calibrated units, as :meth:`read` returns), 4 and 5
        do not use it. ``trigger_setting`` 1 to 65536.

        Raises Orv31tError (call ``ORV31T_TriggerStart``): INVALID_HANDLE;
        INVALID_PARAMETER for an argument out of range (the level never is);
        TRANSFER_INCOMPLETE or another code when the driver write fails.
        """
        self.library.trigger_start(
            self._owned("ORV31T_TriggerStart"),
            clock_mode,
            interval,
            count,
            trigger_kind,
            trigger_level,
            trigger_setting,
        )

    def stop(self) -> None:
        """Stop the instrument (also when no recording runs).

        Raises Orv31tError (call ``ORV31T_Stop``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or another code when the driver write fails.
        """
        self.library.stop(self._owned("ORV31T_Stop"))

    def status(self) -> Status:
        """The four status flags; ``status().running`` while a recording runs.

        Raises Orv31tError (call ``ORV31T_GetStatus``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or another code for a driver failure.
        """
        return self.library.get_status(self._owned("ORV31T_GetStatus"))

    def write_count(self) -> int:
        """Samples of the current recording written so far.

        For a triggered recording: 0 until the trigger, then the trigger's
        index plus the samples written since.

        Raises Orv31tError (call ``ORV31T_GetMemoryWriteCount``):
        INVALID_HANDLE, TRANSFER_INCOMPLETE or another code.
        """
        return self.library.get_memory_write_count(self._owned("ORV31T_GetMemoryWriteCount"))

    def trigger_index(self) -> int:
        """Recording index of the trigger sample (0 while not triggered).

        Raises Orv31tError (call ``ORV31T_GetTriggerAddr``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or another code.
        """
        return self.library.get_trigger_addr(self._owned("ORV31T_GetTriggerAddr"))

    def read(self, start: int, count: int) -> Samples:
        """``count`` calibrated samples of the recording from index ``start``.

        Returns a numpy float64 array (a list of floats without numpy).
        ``start`` is 0 to memory size - 1, ``count`` 1 to memory size; a run
        past the end of the recording continues round the sample memory.

        Raises Orv31tError (call ``ORV31T_ReadMemory``): INVALID_HANDLE;
        INVALID_PARAMETER for an argument out of range; NO_MEMORY;
        TRANSFER_INCOMPLETE or another code for a driver failure.
        """
        return self.library.read_memory(self._owned("ORV31T_ReadMemory"), start, count)

    def wait_until_done(self, timeout: Optional[float] = 10.0, poll_interval: float = 0.01) -> Status:
        """Poll the status until the recording no longer runs; returns it.

        ``timeout`` in seconds (None waits for ever), ``poll_interval`` the
        pause between two polls. Returns the first status whose
        ``running`` flag is clear.

        Raises TimeoutError when the recording still runs after ``timeout``
        (it is not stopped), Orv31tError (call ``ORV31T_GetStatus``) when a
        poll fails, ValueError for a negative ``poll_interval``.
        """
        if poll_interval < 0:
            raise ValueError("poll_interval must not be negative")
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            status = self.status()
            if not status.running:
                return status
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"recording still running after {timeout} s")
                time.sleep(min(poll_interval, left))
            else:
                time.sleep(poll_interval)
