"""Recording from several instruments at once, one thread each."""

from __future__ import annotations

import threading
from typing import Iterable, List, Optional

from ._capture import Capture
from ._instrument import Instrument, LibraryArg, _Cancelled
from ._library import resolve

__all__ = ["record_all"]


def record_all(
    serials: Iterable[int],
    count: int,
    trigger: Optional[int] = None,
    level: float = 0.0,
    setting: int = 1,
    timeout: Optional[float] = 10.0,
    *,
    clock_mode: int = 0,
    interval: int = 100,
    poll_interval: float = 0.01,
    sample_period: Optional[float] = None,
    unit: Optional[str] = None,
    library: LibraryArg = None,
) -> List[Capture]:
    """One capture from each instrument of ``serials``, recorded at once::

        first, second = orv31t.record_all([1001, 1002], 5000, trigger=0, level=1.0)
        skew = second.started_utc - first.started_utc

    The library's device handles belong to the thread that opened them, so
    each instrument gets a thread of its own, which opens it, records as
    :meth:`Instrument.record` does (same arguments) and closes it. The
    recordings start together once every instrument is open and has accepted
    the arguments, as close together as the host's threads allow; nothing is
    claimed beyond that: each capture's :attr:`Capture.started_utc` says
    when the host started it.

    Returns the captures in the order of ``serials``. When an instrument
    fails to open or refuses the arguments, none is started. Otherwise the
    first error (in the order of ``serials``) is raised once every thread
    has finished; the instruments that timed out or failed are stopped.
    Ctrl-C stops every instrument before KeyboardInterrupt goes on.
    ValueError for no serial number or one given twice.
    """
    wanted = list(serials)
    if not wanted:
        raise ValueError("record_all needs at least one serial number")
    if len(set(wanted)) != len(wanted):
        raise ValueError(f"serial numbers given twice: {wanted}")
    if poll_interval < 0:
        raise ValueError("poll_interval must not be negative")
    lib = resolve(library)
    ready = threading.Barrier(len(wanted))
    cancel = threading.Event()
    captures: List[Optional[Capture]] = [None] * len(wanted)
    errors: List[Optional[BaseException]] = [None] * len(wanted)
    # Waited for instead of joining the threads: a join interrupted by
    # Ctrl-C may take a thread for finished while it still runs.
    finished = [threading.Event() for _ in wanted]

    def record_one(position: int, serial: int) -> None:
        try:
            with Instrument(serial, library=lib) as instrument:
                settings = instrument._checked(
                    count, trigger, level, setting, clock_mode, interval, sample_period, unit
                )
                try:
                    ready.wait()
                except threading.BrokenBarrierError:
                    return  # another instrument could not start: neither does this one
                captures[position] = instrument._record_checked(settings, timeout, poll_interval, True, cancel)
        except _Cancelled:
            pass
        except BaseException as error:
            errors[position] = error
            ready.abort()
        finally:
            finished[position].set()

    threads = [
        threading.Thread(target=record_one, args=(position, serial), name=f"orv31t-record-{serial}")
        for position, serial in enumerate(wanted)
    ]
    try:
        for thread in threads:
            thread.start()
        for done in finished:
            done.wait()
    except KeyboardInterrupt:
        cancel.set()
        ready.abort()
        for thread, done in zip(threads, finished):
            if thread.ident is not None:
                done.wait()
        raise
    for thread in threads:
        thread.join()
    for error in errors:
        if error is not None:
            raise error
    return [capture for capture in captures if capture is not None]
