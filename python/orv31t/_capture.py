"""A finished recording with the settings that made it, as a CSV file or an
HTML page."""

from __future__ import annotations

import datetime
import os
from dataclasses import dataclass, field
from typing import List, Optional, Tuple, Union

import numpy

from ._html import write_html
from ._version import __version__

StrPath = Union[str, "os.PathLike[str]"]

__all__ = ["Capture"]


def _number(value: Union[int, float, None]) -> str:
    """Integers as plain decimals, floats in the shortest form that reads back
    to the same double, and "none" for a setting that does not apply."""
    if value is None:
        return "none"
    if isinstance(value, (bool, numpy.bool_)):
        raise TypeError("not a number")
    if isinstance(value, (int, numpy.integer)):
        return str(int(value))
    return repr(float(value))


@dataclass(frozen=True)
class Capture:
    """What :meth:`Instrument.record` returns.

    ``values`` holds every sample of the recording in recording order; for a
    triggered capture that includes the history before the trigger, and
    ``values[trigger_index]`` is the trigger sample. The other fields are the
    settings the recording was started with: ``trigger_kind``,
    ``trigger_level`` and ``trigger_setting`` are None for an untriggered
    recording, and ``trigger_level`` is the level as it was given (a level
    outside the instrument's range wraps, see :meth:`Instrument.trigger_start`).
    ``serial`` is None when the instrument was opened as the first one found.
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
    recorded_utc: datetime.datetime = field(
        default_factory=lambda: datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    )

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

    def _settings(self, sample_period: Optional[float]) -> List[Tuple[str, str]]:
        """The header fields, in file order, shared by the CSV and the page."""
        if sample_period is not None and not float(sample_period) > 0:
            raise ValueError("sample_period must be a positive number of seconds")
        return [
            ("serial", "unknown" if self.serial is None else _number(self.serial)),
            ("device_type", _number(self.device_type)),
            ("clock_mode", _number(self.clock_mode)),
            ("interval", _number(self.interval)),
            ("count", _number(self.count)),
            ("trigger_kind", _number(self.trigger_kind)),
            ("trigger_level", _number(self.trigger_level)),
            ("trigger_setting", _number(self.trigger_setting)),
            ("trigger_index", _number(self.trigger_index)),
            ("sample_period", _number(sample_period)),
            ("recorded_utc", self.recorded_utc.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")),
            ("library_version", __version__),
            ("writer", f"orv31t-python {__version__}"),
        ]

    def to_html(self, path: StrPath, sample_period: Optional[float] = None) -> None:
        """Write the capture to ``path`` as one self-contained HTML page, as
        ``orv31t record --html`` does: a chart to zoom and pan with the mouse,
        the trigger marked, a readout of index, time (when ``sample_period``,
        in seconds, is given) and value, minimum, maximum and mean, and the
        same header fields as :meth:`to_csv`. The page holds the values
        exactly and loads nothing from the network (``docs/viewer.md``).
        """
        write_html(path, self._settings(sample_period), self.values)

    def to_csv(self, path: StrPath, sample_period: Optional[float] = None) -> None:
        """Write the capture to ``path`` in the format ``orv31t record`` writes
        (``docs/capture-format.md``).

        Comment lines starting with ``# `` give the settings; then a header
        row and one row per value: ``index``, ``from_trigger`` (triggered
        captures only), ``time`` (only when ``sample_period``, in seconds, is
        given: the interval's unit is the instrument's own) and ``value``.
        Values are written in the shortest form that reads back to the same
        double. Reads back with ``numpy.loadtxt(path, delimiter=",",
        skiprows=...)`` or ``pandas.read_csv(path, comment="#")``.
        """
        settings = self._settings(sample_period)
        columns = ["index"]
        if self.trigger_index is not None:
            columns.append("from_trigger")
        if sample_period is not None:
            columns.append("time")
        columns.append("value")
        trigger = self.trigger_index
        period = None if sample_period is None else float(sample_period)
        with open(path, "w", encoding="ascii", newline="\n") as out:
            out.write("# ORV31T capture\n")
            out.writelines(f"# {key}: {value}\n" for key, value in settings)
            out.write(",".join(columns) + "\n")
            for index, value in enumerate(self.values.tolist()):
                row = [str(index)]
                if trigger is not None:
                    row.append(str(index - trigger))
                if period is not None:
                    row.append(repr(index * period))
                row.append(repr(value))
                out.write(",".join(row) + "\n")
