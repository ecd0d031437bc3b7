"""Discovery functions and the Instrument object."""

from __future__ import annotations

import datetime
import threading
import time
from types import TracebackType
from typing import List, Optional, Sequence, Tuple, Type, Union

from ._capture import Capture, check_sample_period, check_unit
from ._errors import CallError, Orv31tError, ResultCode
from ._library import Library, Samples, Status, StrPath, resolve
from ._limits import (
    CLOCK_MODES,
    LEVEL_TRIGGER_KINDS,
    MEMORY_SIZE,
    TRIGGER_KINDS,
    TRIGGER_SETTINGS,
    check_count,
    check_interval,
    check_level,
    check_setting,
    check_start_index,
)

LibraryArg = Union[Library, StrPath, None]

__all__ = ["Instrument", "device_count", "serial_numbers"]


def device_count(library: LibraryArg = None) -> int:
    """Number of attached ORV-31T instruments.

    ``library`` is a :class:`Library`, a path to one, or None for the default.
    Raises CallError (call ``ORV31T_GetNumberOfDevices``) when the USB driver
    cannot list devices, OSError when the library cannot be loaded.
    """
    return resolve(library).get_number_of_devices()


def serial_numbers(library: LibraryArg = None) -> List[int]:
    """Serial numbers of the attached instruments, in the driver's order.

    An instrument whose serial text is not a usable number is counted by
    :func:`device_count` but left out here (it cannot be opened by number).
    Raises CallError (call ``ORV31T_GetNumberOfDevices`` or
    ``ORV31T_GetSerialNumber``) when the USB driver cannot list devices,
    OSError when the library cannot be loaded.
    """
    lib = resolve(library)
    serials = []
    for index in range(lib.get_number_of_devices()):
        try:
            serials.append(lib.get_serial_number(index))
        except CallError as error:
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
            capture = instrument.record(5000)           # untriggered, interval 100
            capture = instrument.record(5000, trigger=0, level=1.0)

    or step by step::

            instrument.start(clock_mode=0, interval=100, count=5000)
            written = instrument.wait_until_done()
            samples = instrument.read(0, written)

    Threads: the library keeps the open instruments of each thread apart, so an
    Instrument works only on the thread that created it. A call from another
    thread raises CallError with INVALID_HANDLE and reaches no instrument.
    Open one Instrument per thread instead (the driver decides whether one
    instrument can be open twice).

    After :meth:`close` every method raises CallError with INVALID_HANDLE;
    the old handle number is never passed on, since a later open on the same
    thread may be given it again.
    """

    def __init__(self, serial: Optional[int] = None, *, library: LibraryArg = None) -> None:
        """Open an instrument: the first one found, or the one with ``serial``.

        Raises CallError (call ``ORV31T_Open`` or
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
        # The count and kind of the last recording started through this
        # object, for wait_until_done: (count, triggered).
        self._started: Optional[Tuple[int, bool]] = None
        if serial is None:
            handle = self.library.open()
        else:
            handle = self.library.open_by_serial_number(serial)
        self._handle = handle
        # The limits that arguments are checked against before any call.
        try:
            self._device_type: int = self.library.get_device_type(handle)
        except BaseException:
            self._handle = None
            self.library.close(handle)
            raise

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

        Raises CallError (INVALID_HANDLE) once closed.
        """
        return self._owned("ORV31T_Close")

    def close(self) -> None:
        """Close the instrument. Closing a closed Instrument does nothing.

        Raises CallError (call ``ORV31T_Close``) when called from another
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
            raise CallError(ResultCode.INVALID_HANDLE, call)
        return self._handle

    # Calls -----------------------------------------------------------------

    @property
    def device_type(self) -> int:
        """Device type, 0 or 1 (see :data:`MEMORY_SIZE` and :data:`MIN_INTERVAL`).

        Raises CallError (call ``ORV31T_GetDeviceType``): INVALID_HANDLE.
        """
        return self.library.get_device_type(self._owned("ORV31T_GetDeviceType"))

    def start(self, clock_mode: int, interval: int, count: int) -> None:
        """Start a recording of ``count`` samples without a trigger.

        ``clock_mode`` 0 to 2 (:data:`CLOCK_MODES`): 0 samples every
        ``interval`` (:data:`MIN_INTERVAL` of the device type to
        :data:`MAX_INTERVAL`); 1 and 2 send the device type's smallest interval
        and ignore ``interval``. ``count`` is 1 to the memory size
        (:data:`MEMORY_SIZE`).

        Raises ArgumentError (an Orv31tError and a ValueError) for an argument
        outside these ranges, before anything is called, with a message that
        names it, e.g. ``interval 5 is outside 10..2097152, the range of this
        type-0 instrument``; CallError (call ``ORV31T_Start``):
        INVALID_HANDLE; TRANSFER_INCOMPLETE or another code when the driver
        write fails.
        """
        self._start(clock_mode, interval, count)

    def _start(self, clock_mode: int, interval: int, count: int, names: Sequence[str] = ()) -> None:
        call = "ORV31T_Start"
        handle = self._owned(call)
        clock_mode, interval, count = self._check_common(call, clock_mode, interval, count, names)
        self.library.start(handle, clock_mode, interval, count)
        self._started = (count, False)

    def _check_common(
        self, call: str, clock_mode: int, interval: int, count: int, names: Sequence[str]
    ) -> Tuple[int, int, int]:
        """The arguments of both starts, checked; ``names`` are those the
        caller used, when not these."""
        mode_name, interval_name, count_name = tuple(names[:3]) or ("clock_mode", "interval", "count")
        device_type = self._device_type
        clock_mode = check_setting(clock_mode, CLOCK_MODES, mode_name, call)
        interval = check_interval(device_type, clock_mode, interval, interval_name, call)
        count = check_count(device_type, count, count_name, call)
        return clock_mode, interval, count

    def trigger_start(
        self,
        clock_mode: int,
        interval: int,
        count: int,
        trigger_kind: int,
        trigger_level: float = 0.0,
        trigger_setting: int = 1,
    ) -> None:
        """Start a recording armed with a trigger condition.

        ``clock_mode``, ``interval`` and ``count`` as for :meth:`start`;
        ``count`` samples are recorded from the trigger sample on, after the
        history that the instrument keeps from before it.
        ``trigger_kind`` 0 to 5 (:data:`TRIGGER_KINDS`): for kinds 0 to 3
        (:data:`LEVEL_TRIGGER_KINDS`) the library converts ``trigger_level``
        (calibrated units, as :meth:`read` returns) to a 16-bit sample code
        with the instrument's calibration and sends it; kinds 4 and 5 send the
        code of 0.0. ``trigger_setting`` 1 to 65536 (default 1, the smallest),
        sent as it stands. What each kind and setting makes the instrument do
        is the instrument's own.

        A level outside the instrument's range is not refused: its code wraps,
        as the library defines. The calibration is not exposed, so this
        package cannot check it. Example: ``trigger_kind=0,
        trigger_level=18.0`` on a -10..10 V instrument reaches it as a level of
        about -2.0 V.

        A level that is not a finite number is refused: it would never
        trigger.

        Raises ArgumentError (an Orv31tError and a ValueError) for an argument
        out of range or a level that is not finite, before anything is called,
        with a message that names it, as :meth:`start` does; CallError (call
        ``ORV31T_TriggerStart``): INVALID_HANDLE; TRANSFER_INCOMPLETE or
        another code when the driver write fails.
        """
        self._trigger_start(clock_mode, interval, count, trigger_kind, trigger_level, trigger_setting)

    def _trigger_start(
        self,
        clock_mode: int,
        interval: int,
        count: int,
        trigger_kind: int,
        trigger_level: float,
        trigger_setting: int,
        names: Sequence[str] = (),
    ) -> None:
        call = "ORV31T_TriggerStart"
        handle = self._owned(call)
        clock_mode, interval, count = self._check_common(call, clock_mode, interval, count, names)
        kind_name, level_name, setting_name = tuple(names[3:]) or ("trigger_kind", "trigger_level", "trigger_setting")
        trigger_kind = check_setting(trigger_kind, TRIGGER_KINDS, kind_name, call)
        trigger_level = check_level(trigger_level, level_name, call)
        trigger_setting = check_setting(trigger_setting, TRIGGER_SETTINGS, setting_name, call)
        self.library.trigger_start(
            handle, clock_mode, interval, count, trigger_kind, trigger_level, trigger_setting
        )
        self._started = (count, True)

    def stop(self) -> None:
        """Stop the instrument (also when no recording runs).

        Raises CallError (call ``ORV31T_Stop``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or another code when the driver write fails.
        """
        self.library.stop(self._owned("ORV31T_Stop"))

    def status(self) -> Status:
        """The four status flags (see :class:`Status`).

        Raises CallError (call ``ORV31T_GetStatus``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or another code for a driver failure.
        """
        return self.library.get_status(self._owned("ORV31T_GetStatus"))

    def write_count(self) -> int:
        """Samples of the current recording written so far.

        For a triggered recording: 0 until the trigger, then the trigger's
        index plus the samples written since.

        Raises CallError (call ``ORV31T_GetMemoryWriteCount``):
        INVALID_HANDLE, TRANSFER_INCOMPLETE or another code.
        """
        return self.library.get_memory_write_count(self._owned("ORV31T_GetMemoryWriteCount"))

    def trigger_index(self) -> int:
        """Recording index of the trigger sample (0 while not triggered).

        Raises CallError (call ``ORV31T_GetTriggerAddr``): INVALID_HANDLE,
        TRANSFER_INCOMPLETE or another code.
        """
        return self.library.get_trigger_addr(self._owned("ORV31T_GetTriggerAddr"))

    def read(self, start: int, count: int) -> Samples:
        """``count`` calibrated samples of the recording from index ``start``.

        Returns a numpy float64 array. ``start`` is 0 to memory size - 1, ``count`` 1 to memory size; a run
        past the end of the recording continues round the sample memory.

        Raises ArgumentError for an argument outside these ranges, before
        anything is called; CallError (call ``ORV31T_ReadMemory``):
        INVALID_HANDLE; NO_MEMORY; TRANSFER_INCOMPLETE or another code for a
        driver failure.
        """
        call = "ORV31T_ReadMemory"
        handle = self._owned(call)
        start = check_start_index(self._device_type, start, "start", call)
        count = check_count(self._device_type, count, "count", call)
        return self.library.read_memory(handle, start, count)

    def wait_until_done(
        self,
        timeout: Optional[float] = 10.0,
        poll_interval: float = 0.01,
        *,
        count: Optional[int] = None,
        triggered: Optional[bool] = None,
        stop_on_timeout: bool = True,
    ) -> int:
        """Wait until the recording has all its samples; returns the write count.

        Completion is decided from the write count, which the library defines:
        an untriggered recording is done when :meth:`write_count` reaches
        ``count``; a triggered one when the trigger is valid and the samples
        from the trigger on (:meth:`write_count` minus :meth:`trigger_index`)
        reach ``count``. ``count`` and ``triggered`` default to those of the
        last :meth:`start` or :meth:`trigger_start` made through this object.
        No status bit is taken to mean "running".

        ``timeout`` in seconds (None waits for ever) is the backstop,
        ``poll_interval`` the pause between two polls. When the time is up,
        or the wait is interrupted (KeyboardInterrupt), the instrument is sent
        :meth:`stop` first if ``stop_on_timeout`` is true, so that it is not
        left recording or armed.

        Raises TimeoutError after ``timeout``; Orv31tError when a poll (or
        the stop) fails; ValueError for a negative ``poll_interval`` or when
        there is no count to wait for.
        """
        if poll_interval < 0:
            raise ValueError("poll_interval must not be negative")
        if count is None or triggered is None:
            if self._started is None:
                raise ValueError("no recording was started through this Instrument: pass count= and triggered=")
            count = self._started[0] if count is None else count
            triggered = self._started[1] if triggered is None else triggered
        deadline = None if timeout is None else time.monotonic() + timeout
        try:
            while True:
                written = self._samples_done(triggered)
                if written is not None and written[1] >= count:
                    return written[0]
                if deadline is not None:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        if stop_on_timeout:
                            self.stop()
                        done = 0 if written is None else written[1]
                        stopped = " (stopped)" if stop_on_timeout else " (not stopped)"
                        raise TimeoutError(f"{done} of {count} samples after {timeout} s{stopped}")
                    time.sleep(min(poll_interval, left))
                else:
                    time.sleep(poll_interval)
        except KeyboardInterrupt:
            if stop_on_timeout:
                self.stop()
            raise

    def _samples_done(self, triggered: bool) -> Optional[Tuple[int, int]]:
        """(write count, samples counted towards the requested count), or None
        while a triggered recording has no valid trigger yet."""
        if not triggered:
            written = self.write_count()
            return written, written
        if not self.status().trigger_valid:
            return None
        written = self.write_count()
        return written, written - self.trigger_index()

    def record(
        self,
        count: int,
        trigger: Optional[int] = None,
        level: float = 0.0,
        setting: int = 1,
        timeout: Optional[float] = 10.0,
        *,
        clock_mode: int = 0,
        interval: int = 100,
        poll_interval: float = 0.01,
        stop_on_timeout: bool = True,
        sample_period: Optional[float] = None,
        unit: Optional[str] = None,
    ) -> Capture:
        """Record ``count`` samples and read them back, in one call.

        Without ``trigger`` the recording starts at once (:meth:`start`);
        with a trigger kind it is armed (:meth:`trigger_start` with ``level``
        and ``setting``), and the capture holds the history before the
        trigger followed by ``count`` samples from the trigger on. ``clock_mode``
        and ``interval`` as for :meth:`start` (default: clock mode 0,
        interval 100, as ``orv31t record``). Waits with
        :meth:`wait_until_done`: when ``timeout`` passes the instrument is
        stopped unless ``stop_on_timeout`` is false. Then reads the whole
        recording back, at most the instrument's sample memory.

        ``sample_period`` (seconds between two samples) and ``unit`` (of the
        values) are what you know of the instrument's set-up; they go into the
        capture as given, and nothing is derived from the interval.

        Returns a :class:`Capture`. Every argument is checked before the
        instrument is touched: ArgumentError for one outside the limits (named
        as here: ``trigger``, ``level``, ``setting``, ...), ValueError for a
        sample period that is not a finite number above 0 or a unit that
        cannot stand in a capture file's header. Then raises what
        :meth:`wait_until_done` and :meth:`read` raise, and Orv31tError when
        the instrument recorded no samples.
        """
        sample_period = check_sample_period(sample_period)
        check_unit(unit)
        names = ("clock_mode", "interval", "count", "trigger", "level", "setting")
        if trigger is None:
            self._check_common("ORV31T_Start", clock_mode, interval, count, names)
        else:
            self._check_common("ORV31T_TriggerStart", clock_mode, interval, count, names)
            check_setting(trigger, TRIGGER_KINDS, "trigger", "ORV31T_TriggerStart")
            check_level(level, "level", "ORV31T_TriggerStart")
            check_setting(setting, TRIGGER_SETTINGS, "setting", "ORV31T_TriggerStart")
        device_type = self.device_type
        serial = self.serial if self.serial is not None else self._only_serial()
        started_utc = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        if trigger is None:
            self._start(clock_mode, interval, count, names)
        else:
            self._trigger_start(clock_mode, interval, count, trigger, level, setting, names)
        written = self.wait_until_done(timeout, poll_interval, stop_on_timeout=stop_on_timeout)
        trigger_index = None if trigger is None else self.trigger_index()
        if written == 0:
            raise Orv31tError("the instrument recorded no samples")
        values = self.read(0, min(written, MEMORY_SIZE[device_type]))
        return Capture(
            values=values,
            trigger_index=trigger_index,
            serial=serial,
            device_type=device_type,
            clock_mode=clock_mode,
            interval=interval,
            count=count,
            trigger_kind=trigger,
            trigger_level=float(level) if trigger in LEVEL_TRIGGER_KINDS else None,
            trigger_setting=None if trigger is None else setting,
            recorded_utc=started_utc,
            sample_period=sample_period,
            unit=unit,
        )

    def _only_serial(self) -> Optional[int]:
        """The serial number of an Instrument opened as "the first one found",
        when it is the only instrument attached (which one the driver opens
        among several is its own choice); else None."""
        try:
            if self.library.get_number_of_devices() == 1:
                return self.library.get_serial_number(0)
        except CallError:
            pass
        return None
