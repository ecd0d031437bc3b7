"""A finished recording with the settings that made it: the capture object
and its writers (CSV, HTML page, sigrok session)."""

from __future__ import annotations

import dataclasses
import datetime
import math
import operator
from dataclasses import dataclass, field
from typing import IO, List, Optional, Tuple, Union

import numpy

from ._csvfile import read_csv, write_csv
from ._files import Target
from ._header import WRITER, check_sample_period, check_unit, header_fields, integer_limits, is_header_text
from ._html import write_html
from ._limits import INTERVAL_CLOCK_MODE, LEVEL_TRIGGER_KINDS
from ._sigrok import write_sr
from ._version import __version__

__all__ = ["Capture", "WRITER", "check_sample_period", "check_unit", "load"]


def _utc_now() -> datetime.datetime:
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def _check_whole(name: str, value: int, low: int, high: int, whose: str = "") -> None:
    number = operator.index(value)
    if not low <= number <= high:
        raise ValueError(f"{name} {number} is outside {low}..{high}" + (f", {whose}" if whose else ""))


@dataclass(frozen=True, eq=False)
class Capture:
    """A recording: what :meth:`Instrument.record` returns and :func:`load`
    reads back, with the fields of a capture file's header.

    ``values`` holds every sample of the recording in recording order, as a
    numpy float64 array (any array-like of numbers is taken); for a triggered
    capture that includes the history before the trigger, and
    ``values[trigger_index]`` is the trigger sample. ``trigger_kind``,
    ``trigger_level``, ``trigger_setting`` and ``trigger_index`` are None for
    an untriggered recording; ``trigger_level`` also for the kinds that do not
    use it, and otherwise is the level as it was given (a level outside the
    instrument's range wraps, see :meth:`Instrument.trigger_start`).
    ``serial`` is None when it is not known (the instrument was opened as the
    first of several). ``sample_period`` is the time between two samples in
    seconds when the caller stated it, else None: the interval's unit is the
    instrument's own, so no time is derived from it. ``unit`` is the unit of
    the values as the caller stated it, else None. ``recorded_utc`` is when
    the recording was started. ``library_version`` and ``writer`` are those
    of the file a capture was loaded from (this package's own otherwise);
    every file written says ``orv31t-python`` as its writer.

    Three attributes are the host's and are in no file (:func:`load` leaves
    them None): ``started_utc``, when the host started the recording (UTC,
    to the microsecond; ``recorded_utc`` is the same to the second);
    ``sequence``, the capture's number in a series of
    :meth:`Instrument.captures` (1 for the first); ``gap``, the seconds from
    the poll that found the previous capture of the series complete to the
    start of this one (None for the first): the longest time the instrument
    was not recording between the two, as the host measured it.

    The constructor checks that there is a sample and that ``trigger_index``
    names one, every field against the range a capture file allows (the
    integers, ``unit`` as :func:`check_unit`, ``sample_period`` finite and
    above 0 and each sample's time finite, ``trigger_level`` finite and given
    exactly for the kinds that use a level, the trigger fields all given or
    all None), and raises ValueError: every capture can be written, and
    loads back.
    """

    values: numpy.ndarray
    trigger_index: Optional[int]
    serial: Optional[int]
    device_type: int
    clock_mode: int
    interval: int
    count: int
    trigger_kind: Optional[int] = None
    trigger_level: Optional[float] = None
    trigger_setting: Optional[int] = None
    recorded_utc: datetime.datetime = field(default_factory=_utc_now)
    sample_period: Optional[float] = None
    unit: Optional[str] = None
    library_version: str = __version__
    writer: str = WRITER
    started_utc: Optional[datetime.datetime] = None
    sequence: Optional[int] = None
    gap: Optional[float] = None

    def __post_init__(self) -> None:
        values = numpy.asarray(self.values, dtype=numpy.float64)
        if values.ndim != 1 or len(values) == 0:
            raise ValueError(f"values must be one-dimensional and hold a sample, not of shape {values.shape}")
        if self.trigger_index is not None and not 0 <= self.trigger_index < len(values):
            raise ValueError(f"trigger_index {self.trigger_index} names no sample of the {len(values)}")
        object.__setattr__(self, "values", values)
        object.__setattr__(self, "sample_period", check_sample_period(self.sample_period))
        check_unit(self.unit)
        period = self.sample_period
        if period is not None and not math.isfinite((len(values) - 1) * period):
            raise ValueError(f"sample_period {period!r} gives the last of {len(values)} samples a time beyond any double")
        version = self.library_version
        if not (isinstance(version, str) and is_header_text(version)):
            raise ValueError(f"library_version {version!r} must be printable ASCII text without a space at either end")
        self._check_settings()
        if self.trigger_level is not None:
            level = float(self.trigger_level)
            if not math.isfinite(level):
                raise ValueError(f"trigger_level {level!r} is not a finite number")
            object.__setattr__(self, "trigger_level", level)

    def _check_settings(self) -> None:
        """The integer fields and the trigger's, in the ranges a capture file's reader takes."""
        if self.serial is not None:
            _check_whole("serial", self.serial, *integer_limits("serial", 0, 0))
        _check_whole("device_type", self.device_type, *integer_limits("device_type", 0, 0))
        _check_whole("clock_mode", self.clock_mode, *integer_limits("clock_mode", 0, 0))

        def check(key: str, value: int, whose: str = "") -> None:
            _check_whole(key, value, *integer_limits(key, self.device_type, self.clock_mode), whose)

        if self.clock_mode == INTERVAL_CLOCK_MODE:
            check("interval", self.interval, f"the range of clock mode {INTERVAL_CLOCK_MODE} on device type {self.device_type}")
        else:
            check("interval", self.interval)
        whose = f"the sample memory of device type {self.device_type}"
        check("count", self.count, whose)
        trigger = (self.trigger_kind, self.trigger_setting, self.trigger_index)
        if any(part is None for part in trigger) and any(part is not None for part in trigger):
            raise ValueError("trigger_kind, trigger_setting and trigger_index must all be None or all be given")
        if self.trigger_kind is not None:
            check("trigger_kind", self.trigger_kind)
            check("trigger_setting", self.trigger_setting)  # type: ignore[arg-type]
            check("trigger_index", self.trigger_index, whose)  # type: ignore[arg-type]
        uses_level = self.trigger_kind is not None and self.trigger_kind in LEVEL_TRIGGER_KINDS
        if (self.trigger_level is not None) != uses_level:
            raise ValueError(
                f"trigger_level {self.trigger_level!r} does not fit trigger_kind {self.trigger_kind}: "
                f"a level is given exactly for trigger kinds {LEVEL_TRIGGER_KINDS.start} to {LEVEL_TRIGGER_KINDS.stop - 1}"
            )

    def __len__(self) -> int:
        return len(self.values)

    @property
    def triggered(self) -> bool:
        """True for a recording started with a trigger."""
        return self.trigger_index is not None

    @property
    def indexes(self) -> numpy.ndarray:
        """The recording index of each value: 0, 1, 2, ..."""
        return numpy.arange(len(self.values), dtype=numpy.int64)

    @property
    def from_trigger(self) -> Optional[numpy.ndarray]:
        """Each value's index relative to the trigger sample (negative before
        it), or None for an untriggered capture."""
        if self.trigger_index is None:
            return None
        return self.indexes - self.trigger_index

    @property
    def times(self) -> Optional[numpy.ndarray]:
        """Each value's time in seconds from the first, index × sample_period
        (the file's ``time`` column), or None when the period is not known."""
        if self.sample_period is None:
            return None
        return numpy.arange(len(self.values), dtype=numpy.float64) * self.sample_period

    def header(self) -> List[Tuple[str, str]]:
        """The file header's (key, text) pairs in file order, as :meth:`to_csv`
        writes them (the first line, ``ORV31T capture``, aside)."""
        return header_fields(self)

    def to_csv(self, target: Target, sample_period: Optional[float] = None) -> None:
        """Write the capture as the CSV file that ``orv31t record`` writes
        (``docs/capture-format.md``).

        ``target`` is a path or a text stream. A file is written whole or not
        at all: a temporary file in the same folder replaces it once complete,
        and an existing file stays as it was when the write fails; a device,
        a FIFO and an open descriptor (``/dev/stdout``, ``/dev/fd/N``) are
        written in place (the whole rule: ``docs/python.md``).
        ``sample_period`` given here stands in for the capture's own.

        Comment lines starting with ``# `` give the settings; then a header
        row and one row per value: ``index``, ``from_trigger`` (triggered
        captures only), ``time`` (only when the sample period is known) and
        ``value``. Numbers are written as the orv31t tool writes them, each
        double in the shortest form that reads back to the same double.
        """
        write_csv(self._for_writing(sample_period), target)

    def to_html(self, target: Target, sample_period: Optional[float] = None) -> None:
        """Write the capture as one self-contained HTML page, as ``orv31t
        record --html`` does: a chart to zoom and pan with the mouse, the
        trigger marked, a readout of index, time (when the sample period is
        known) and value, minimum, maximum and mean, and the same header fields
        as :meth:`to_csv`. The page holds the values exactly and loads nothing
        from the network (``docs/viewer.md``). ``target`` and ``sample_period``
        as for :meth:`to_csv`.
        """
        capture = self._for_writing(sample_period)
        write_html(target, capture.header(), capture.values)

    def _repr_html_(self) -> str:
        """The capture page of :meth:`to_html`, for Jupyter and other
        notebooks: the same interactive chart, in a frame of its own whose
        sandbox allows scripts but no access to the notebook (no same-origin
        rights), so that the page's scripts and styles touch nothing outside."""
        import html
        import io

        page = io.StringIO()
        self.to_html(page)
        return (
            '<iframe title="ORV31T capture" sandbox="allow-scripts" style="width: 100%; height: 660px; border: 0" '
            'srcdoc="' + html.escape(page.getvalue(), quote=True) + '"></iframe>'
        )

    def to_sr(self, target: Target, sample_period: Optional[float] = None) -> None:
        """Write the capture as a sigrok session file (srzip), for sigrok-cli
        and PulseView: one analog channel named ``value`` holding the values
        as 32-bit floats (sigrok's sample type, so they are rounded to float),
        and the sample rate when the sample period is known.

        ``target`` is a path or a binary stream; files are written as
        :meth:`to_csv` writes them. What the format has no place for (the
        unit, the trigger, the other header fields) is not in the file
        (``docs/capture-format.md``).
        """
        write_sr(self._for_writing(sample_period), target)

    def _for_writing(self, sample_period: Optional[float]) -> "Capture":
        if sample_period is None:
            return self
        return dataclasses.replace(self, sample_period=sample_period)


def load(source: Union[Target, IO]) -> Capture:
    """Read a capture file back: any file that ``orv31t record``, this
    package or the .NET binding wrote, with or without the trigger and time
    columns, with the 15-line header or the earlier 14-line one without the
    ``unit`` line. ``source`` is a path or a stream (text or binary).

    Returns a :class:`Capture` with every header field and every value bit
    for bit. Raises CaptureFormatError (a ValueError) naming the line that
    does not follow the format, OSError when the file cannot be read.
    """
    values, fields = read_csv(source)
    return Capture(values=values, **fields)
