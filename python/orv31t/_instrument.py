"""Discovery functions and the Instrument object."""

from __future__ import annotations

import asyncio
import concurrent.futures
import datetime
import functools
import threading
import time
from types import TracebackType
from typing import Callable, Iterator, List, Optional, Tuple, Type, TypeVar, Union

from ._capture import Capture
from ._errors import CallError, Orv31tError, ResultCode
from ._library import Library, Samples, Status, StrPath, resolve
from ._limits import MEMORY_SIZE, check_count, check_start_index
from ._recording import RecordingSettings, check_recording

LibraryArg = Union[Library, StrPath, None]
T = TypeVar("T")

__all__ = ["AsyncSeries", "Instrument", "device_count", "serial_numbers"]

# The arguments' names in start and trigger_start, as messages name them.
_START_NAMES = ("count", "trigger_kind", "trigger_level", "trigger_setting", "clock_mode", "interval")


class _Cancelled(Exception):
    """An async caller was cancelled: the instrument was stopped."""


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
        # The thread of an instrument of open_async, which runs its calls.
        self._worker: Optional[concurrent.futures.ThreadPoolExecutor] = None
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
        self._owned("ORV31T_Start")
        settings = check_recording(
            self._device_type, count, None, 0.0, 1, clock_mode, interval, None, None, _START_NAMES
        )
        self._begin(settings)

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
        self._owned("ORV31T_TriggerStart")
        settings = check_recording(
            self._device_type, count, trigger_kind, trigger_level, trigger_setting, clock_mode, interval, None,
            None, _START_NAMES,
        )
        self._begin(settings)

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
        return self._wait(count, triggered, timeout, poll_interval, stop_on_timeout)

    def _wait(
        self,
        count: int,
        triggered: bool,
        timeout: Optional[float],
        poll_interval: float,
        stop_on_timeout: bool,
        cancel: Optional[threading.Event] = None,
    ) -> int:
        """wait_until_done's loop; ``cancel``, set by another thread, ends
        the wait as an interrupt does, with _Cancelled."""
        deadline = None if timeout is None else time.monotonic() + timeout
        try:
            while True:
                written = self._samples_done(triggered)
                if written is not None and written[1] >= count:
                    return written[0]
                pause = poll_interval
                if deadline is not None:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        if stop_on_timeout:
                            self.stop()
                        done = 0 if written is None else written[1]
                        stopped = " (stopped)" if stop_on_timeout else " (not stopped)"
                        raise TimeoutError(f"{done} of {count} samples after {timeout} s{stopped}")
                    pause = min(poll_interval, left)
                if cancel is None:
                    time.sleep(pause)
                elif cancel.wait(pause):
                    raise _Cancelled
        except KeyboardInterrupt:
            if stop_on_timeout:
                self.stop()
            raise
        except _Cancelled:
            self.stop()  # an async caller gave up: nothing is left running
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
        settings = self._checked(count, trigger, level, setting, clock_mode, interval, sample_period, unit)
        if poll_interval < 0:
            raise ValueError("poll_interval must not be negative")
        return self._record_checked(settings, timeout, poll_interval, stop_on_timeout)

    def _checked(
        self,
        count: int,
        trigger: Optional[int],
        level: float,
        setting: int,
        clock_mode: int,
        interval: int,
        sample_period: Optional[float],
        unit: Optional[str],
    ) -> RecordingSettings:
        return check_recording(
            self._device_type, count, trigger, level, setting, clock_mode, interval, sample_period, unit
        )

    def _record_checked(
        self,
        settings: RecordingSettings,
        timeout: Optional[float],
        poll_interval: float,
        stop_on_timeout: bool,
        cancel: Optional[threading.Event] = None,
    ) -> Capture:
        device_type = self.device_type
        serial = self.serial if self.serial is not None else self._only_serial()
        started_utc = self._begin(settings)
        written = self._wait(
            settings.count, settings.trigger is not None, timeout, poll_interval, stop_on_timeout, cancel
        )
        values, trigger_index = self._read_recording(settings, written)
        return settings.capture(values, trigger_index, serial, device_type, started_utc)

    def _begin(self, settings: RecordingSettings) -> datetime.datetime:
        """Starts a recording with checked settings; returns when, in UTC."""
        handle = self._owned(settings.call)
        started_utc = datetime.datetime.now(datetime.timezone.utc)
        if settings.trigger is None:
            self.library.start(handle, settings.clock_mode, settings.interval, settings.count)
        else:
            self.library.trigger_start(
                handle, settings.clock_mode, settings.interval, settings.count, settings.trigger, settings.level,
                settings.setting,
            )
        self._started = (settings.count, settings.trigger is not None)
        return started_utc

    def _read_recording(self, settings: RecordingSettings, written: int) -> Tuple[Samples, Optional[int]]:
        """The values and trigger index of the recording that has just
        finished with ``written`` as its write count."""
        trigger_index = None if settings.trigger is None else self.trigger_index()
        if written == 0:
            raise Orv31tError("the instrument recorded no samples")
        return self.read(0, min(written, MEMORY_SIZE[self._device_type])), trigger_index

    # Series ------------------------------------------------------------------

    def captures(
        self,
        count: int,
        trigger: Optional[int] = None,
        level: float = 0.0,
        setting: int = 1,
        timeout: Optional[float] = 10.0,
        *,
        n: Optional[int] = None,
        clock_mode: int = 0,
        interval: int = 100,
        poll_interval: float = 0.01,
        sample_period: Optional[float] = None,
        unit: Optional[str] = None,
    ) -> Iterator[Capture]:
        """Capture after capture: an iterator of ``n`` captures (None: until
        the loop is left), each recorded as :meth:`record` records one, with
        its :attr:`Capture.sequence`, :attr:`Capture.started_utc` and
        :attr:`Capture.gap`::

            for capture in instrument.captures(4096, n=100):
                capture.to_csv(f"run-{capture.sequence:04}.csv")

        The next recording is started as soon as the previous one is read
        back, so the instrument records while your loop handles a capture.
        Leaving the loop (``break``, an exception, Ctrl-C) stops the
        instrument; so does a time-out (``timeout`` is per capture) or a
        failure, which is raised where the loop asks for the next capture,
        after the captures finished before it. A loop that keeps the iterator
        in a variable stops the instrument when the iterator is closed or
        collected on this thread: use ``contextlib.closing`` to be sure.

        The arguments are checked here, before anything reaches the
        instrument, as :meth:`record` checks them; ValueError for an ``n``
        below 1.
        """
        settings = self._checked(count, trigger, level, setting, clock_mode, interval, sample_period, unit)
        if n is not None and n < 1:
            raise ValueError(f"n {n} is below 1 (None records until the loop is left)")
        if poll_interval < 0:
            raise ValueError("poll_interval must not be negative")
        self._owned(settings.call)
        return self._series(settings, n, timeout, poll_interval)

    def _series(
        self,
        settings: RecordingSettings,
        n: Optional[int],
        timeout: Optional[float],
        poll_interval: float,
        cancel: Optional[threading.Event] = None,
    ) -> Iterator[Capture]:
        device_type = self._device_type
        serial = self.serial if self.serial is not None else self._only_serial()
        triggered = settings.trigger is not None
        gap: Optional[float] = None
        sequence = 1  # numbered as orv31t record numbers its files
        try:
            started_utc = self._begin(settings)
            while True:
                written = self._wait(settings.count, triggered, timeout, poll_interval, True, cancel)
                done = time.monotonic()
                values, trigger_index = self._read_recording(settings, written)
                last = n is not None and sequence >= n
                if not last:
                    # Read back first: a start clears the instrument's memory
                    # pointers. Then the instrument records while the caller
                    # handles this capture.
                    next_utc = self._begin(settings)
                    next_gap = time.monotonic() - done
                yield settings.capture(values, trigger_index, serial, device_type, started_utc, sequence, gap)
                if last:
                    return
                sequence += 1
                started_utc, gap = next_utc, next_gap
        except GeneratorExit:
            # Left early: the next recording is running. Only the owning
            # thread can stop it (a collection elsewhere cannot).
            if self._handle is not None and threading.get_ident() == self._thread:
                self.stop()
            raise
        except BaseException:
            self._stop_quietly()
            raise

    def _stop_quietly(self) -> None:
        """Stops the instrument while another error is on its way, which
        stays the one raised."""
        try:
            if self._handle is not None and threading.get_ident() == self._thread:
                self.stop()
        except Orv31tError:
            pass

    # Async -------------------------------------------------------------------

    @classmethod
    async def open_async(cls, serial: Optional[int] = None, *, library: LibraryArg = None) -> "Instrument":
        """Opens an instrument on a thread of its own, for asyncio programs::

            async with await orv31t.Instrument.open_async(1001) as instrument:
                capture = await instrument.record_async(5000)
                async for capture in instrument.captures_async(4096, n=10):
                    ...

        The library's device handles belong to the thread that opened them,
        so every call of this instrument runs on that thread and none on the
        event loop's; the ``*_async`` methods hand their work to it. The
        plain methods raise CallError (INVALID_HANDLE) on any other thread,
        the event loop's included. Close with ``async with`` or
        :meth:`aclose`. Raises what ``Instrument(serial)`` raises.
        """
        worker = concurrent.futures.ThreadPoolExecutor(max_workers=1, thread_name_prefix="orv31t-instrument")
        opening = asyncio.get_running_loop().run_in_executor(worker, functools.partial(cls, serial, library=library))
        try:
            instrument = await _finish(opening)
        except BaseException:
            if opening.done() and not opening.cancelled() and opening.exception() is None:
                worker.submit(opening.result().close)  # cancelled while opening
            worker.shutdown(wait=False)
            raise
        instrument._worker = worker
        return instrument

    async def record_async(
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
        """:meth:`record` on the instrument's own thread (see
        :meth:`open_async`). Cancelling the awaiting task stops the
        instrument (whatever ``stop_on_timeout`` says) before CancelledError
        reaches the caller. The arguments are checked at once, as
        :meth:`record` checks them."""
        settings = self._checked(count, trigger, level, setting, clock_mode, interval, sample_period, unit)
        if poll_interval < 0:
            raise ValueError("poll_interval must not be negative")
        cancel = threading.Event()
        record = functools.partial(self._record_checked, settings, timeout, poll_interval, stop_on_timeout, cancel)
        return await self._on_own_thread(record, cancel)

    def captures_async(
        self,
        count: int,
        trigger: Optional[int] = None,
        level: float = 0.0,
        setting: int = 1,
        timeout: Optional[float] = 10.0,
        *,
        n: Optional[int] = None,
        clock_mode: int = 0,
        interval: int = 100,
        poll_interval: float = 0.01,
        sample_period: Optional[float] = None,
        unit: Optional[str] = None,
    ) -> "AsyncSeries":
        """:meth:`captures` for ``async for``, on the instrument's own thread
        (see :meth:`open_async`). Cancelling the task that waits for the next
        capture stops the instrument before CancelledError reaches it.
        Leaving the loop early stops the instrument too, once the series is
        closed: at once with ``async with instrument.captures_async(...) as
        series`` or ``await series.aclose()``; else when it is collected
        (before any later call of this instrument)."""
        settings = self._checked(count, trigger, level, setting, clock_mode, interval, sample_period, unit)
        if n is not None and n < 1:
            raise ValueError(f"n {n} is below 1 (None records until the loop is left)")
        if poll_interval < 0:
            raise ValueError("poll_interval must not be negative")
        cancel = threading.Event()
        return AsyncSeries(self, self._series(settings, n, timeout, poll_interval, cancel), cancel)

    async def aclose(self) -> None:
        """Closes an instrument of :meth:`open_async` on its own thread and
        ends that thread. Closing a closed instrument does nothing."""
        worker = self._worker
        if worker is None:
            self.close()
            return
        try:
            await _finish(asyncio.get_running_loop().run_in_executor(worker, self.close))
        finally:
            self._worker = None
            worker.shutdown(wait=False)

    async def __aenter__(self) -> "Instrument":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()

    async def _on_own_thread(self, work: Callable[[], T], cancel: Optional[threading.Event] = None) -> T:
        worker = self._worker
        if worker is None:
            raise RuntimeError(
                "the async methods need an instrument with a thread of its own: open it with "
                "`await Instrument.open_async(...)`"
            )
        running = asyncio.get_running_loop().run_in_executor(worker, work)
        try:
            return await _finish(running, cancel)
        except _Cancelled:
            raise asyncio.CancelledError from None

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


async def _finish(running: "asyncio.Future[T]", cancel: Optional[threading.Event] = None) -> T:
    """The result of work on an instrument's thread. When the caller is
    cancelled, ``cancel`` asks the work to stop, and the caller waits until
    it has (the instrument is stopped) before CancelledError goes on."""
    try:
        return await asyncio.shield(running)
    except asyncio.CancelledError:
        if cancel is not None:
            cancel.set()
        while not running.done():
            try:
                await asyncio.shield(running)
            except asyncio.CancelledError:
                continue
            except BaseException:
                break
        raise


class AsyncSeries:
    """What :meth:`Instrument.captures_async` returns: an async iterator of
    captures, and an async context manager that closes it (stopping the
    instrument when the series is left early)."""

    def __init__(self, instrument: Instrument, series: Iterator[Capture], cancel: threading.Event) -> None:
        self._instrument = instrument
        self._series = series
        self._cancel = cancel
        self._closed = False

    def __aiter__(self) -> "AsyncSeries":
        return self

    async def __anext__(self) -> Capture:
        if self._closed:
            raise StopAsyncIteration
        try:
            # The work holds the generator, not this object, so that a loop
            # left with break collects it at once.
            capture = await self._instrument._on_own_thread(functools.partial(next, self._series, None), self._cancel)
        except BaseException:
            self._closed = True
            raise
        if capture is None:
            self._closed = True
            raise StopAsyncIteration
        return capture

    async def aclose(self) -> None:
        """Ends the series; a recording still running is stopped."""
        if self._closed:
            return
        self._closed = True
        await self._instrument._on_own_thread(self._series.close)

    async def __aenter__(self) -> "AsyncSeries":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()

    def __del__(self) -> None:
        # Collected while open (a loop left with break): the series is closed
        # on the instrument's thread, ahead of whatever that thread does next.
        worker = getattr(self, "_instrument", None) and self._instrument._worker
        if not getattr(self, "_closed", True) and worker is not None:
            try:
                worker.submit(self._series.close)
            except RuntimeError:  # that thread has ended
                pass
