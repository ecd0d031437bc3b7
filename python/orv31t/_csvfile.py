"""The capture file (docs/capture-format.md): writing it, and reading back any
capture file that the orv31t tool, this package or the .NET binding wrote."""

from __future__ import annotations

import datetime
import math
import os
import re
from typing import IO, Callable, Dict, List, Optional, Tuple, Union

import numpy

from ._capture import WRITER, Capture, check_unit
from ._errors import CaptureFormatError
from ._files import Target, open_output
from ._limits import LEVEL_TRIGGER_KINDS
from ._numbers import format_double, format_integer

__all__ = ["header_fields", "load", "write_csv"]

TITLE = "# ORV31T capture"
UTC_FORMAT = "%Y-%m-%dT%H:%M:%SZ"
# The header's keys in file order. "unit" came later: a file without it
# (14 lines in all) has no unit.
KEYS = (
    "serial", "device_type", "clock_mode", "interval", "count", "trigger_kind", "trigger_level",
    "trigger_setting", "trigger_index", "sample_period", "unit", "recorded_utc", "library_version", "writer",
)  # fmt: skip
_ROWS_PER_WRITE = 8192


def _optional(value: Optional[object], text: Callable[[object], str]) -> str:
    return "none" if value is None else text(value)


def header_fields(capture: Capture) -> List[Tuple[str, str]]:
    """The header's (key, text) pairs in file order, as this package writes them."""
    return [
        ("serial", "unknown" if capture.serial is None else format_integer(capture.serial)),
        ("device_type", format_integer(capture.device_type)),
        ("clock_mode", format_integer(capture.clock_mode)),
        ("interval", format_integer(capture.interval)),
        ("count", format_integer(capture.count)),
        ("trigger_kind", _optional(capture.trigger_kind, format_integer)),  # type: ignore[arg-type]
        ("trigger_level", _optional(capture.trigger_level, format_double)),  # type: ignore[arg-type]
        ("trigger_setting", _optional(capture.trigger_setting, format_integer)),  # type: ignore[arg-type]
        ("trigger_index", _optional(capture.trigger_index, format_integer)),  # type: ignore[arg-type]
        ("sample_period", _optional(capture.sample_period, format_double)),  # type: ignore[arg-type]
        ("unit", _optional(capture.unit, str)),
        ("recorded_utc", capture.recorded_utc.astimezone(datetime.timezone.utc).strftime(UTC_FORMAT)),
        ("library_version", capture.library_version),
        ("writer", WRITER),
    ]


def _value_texts(values: numpy.ndarray) -> List[str]:
    """Each value's text. A recording holds at most 65,536 distinct values (one
    per sample code), so each distinct bit pattern is formatted once."""
    patterns, positions = numpy.unique(values.view(numpy.uint64), return_inverse=True)
    texts = [format_double(value) for value in patterns.view(numpy.float64).tolist()]
    return [texts[position] for position in positions.tolist()]


def write_csv(capture: Capture, target: Target) -> None:
    """Writes ``capture`` to ``target`` (a path or a text stream)."""
    trigger = capture.trigger_index
    columns = ["index"]
    if capture.trigger_index is not None:
        columns.append("from_trigger")
    if capture.sample_period is not None:
        columns.append("time")
    columns.append("value")
    header = TITLE + "\n" + "".join(f"# {key}: {text}\n" for key, text in capture.header()) + ",".join(columns) + "\n"
    # Everything is formatted before the file is opened: a failure here leaves
    # no trace.
    values = _value_texts(capture.values)
    times = None if capture.times is None else [format_double(time) for time in capture.times.tolist()]
    with open_output(target, encoding="ascii") as out:
        out.write(header)
        for start in range(0, len(values), _ROWS_PER_WRITE):
            rows = []
            for index in range(start, min(start + _ROWS_PER_WRITE, len(values))):
                row = str(index)
                if trigger is not None:
                    row += "," + str(index - trigger)
                if times is not None:
                    row += "," + times[index]
                rows.append(row + "," + values[index] + "\n")
            out.write("".join(rows))


# Reading -------------------------------------------------------------------

_INTEGER = r"0|-?[1-9][0-9]*"  # plain decimal: no sign but minus, no leading zero
_DOUBLE = r"-?[0-9]+(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?"
# Values are what the library returned; a capture made from other numbers may
# hold the texts std::to_chars gives the values that are not finite.
_VALUE = _DOUBLE + r"|-?nan|-?inf"
_INTEGER_RE = re.compile(_INTEGER)
_DOUBLE_RE = re.compile(_DOUBLE)


class _Lines:
    """The file's lines with their numbers, for messages that name the line."""

    def __init__(self, source: str, text: str) -> None:
        self.source = source
        self.lines = text.replace("\r\n", "\n").split("\n")  # a copy with CRLF line ends reads too
        if self.lines[-1] != "":
            self.fail(len(self.lines), "the last line has no line end (the file may have been cut short)")
        self.lines.pop()

    def fail(self, number: int, problem: str) -> None:
        raise CaptureFormatError(self.source, number, problem)


def _parse_integer(text: str) -> Optional[int]:
    return int(text) if _INTEGER_RE.fullmatch(text) else None


def _parse_double(text: str) -> Optional[float]:
    if not _DOUBLE_RE.fullmatch(text):
        return None
    value = float(text)
    return value if math.isfinite(value) else None


def _parse_header_value(key: str, text: str) -> Tuple[bool, object, str]:
    """(good, value, what was expected) for one header line's text."""
    if text == "none" and key in ("trigger_kind", "trigger_level", "trigger_setting", "trigger_index",
                                  "sample_period", "unit"):  # fmt: skip
        return True, None, ""
    if key == "serial":
        if text == "unknown":
            return True, None, ""
        value = _parse_integer(text)
        return value is not None, value, "a whole number or 'unknown'"
    if key in ("device_type", "clock_mode", "interval", "count", "trigger_kind", "trigger_setting", "trigger_index"):
        value = _parse_integer(text)
        good = value is not None and (key in ("serial", "interval") or value >= 0)
        return good, value, "a whole number" + (" or 'none'" if key.startswith("trigger") else "")
    if key == "trigger_level":
        value = _parse_double(text)
        return value is not None, value, "a finite number or 'none'"
    if key == "sample_period":
        value = _parse_double(text)
        return value is not None and value > 0, value, "a number of seconds above 0 or 'none'"
    if key == "unit":
        try:
            return True, check_unit(text), ""
        except ValueError as error:
            return False, None, str(error)
    if key == "recorded_utc":
        try:
            stamp = datetime.datetime.strptime(text, UTC_FORMAT).replace(tzinfo=datetime.timezone.utc)
        except ValueError:
            return False, None, "a time as YYYY-MM-DDTHH:MM:SSZ"
        return True, stamp, ""
    return text != "" and all(" " <= c <= "~" for c in text), text, "printable text"


def _read_text(source: Union[Target, IO]) -> Tuple[str, str]:
    """(the name for messages, the whole text)."""
    if hasattr(source, "read"):
        name = str(getattr(source, "name", "<stream>"))
        data = source.read()  # type: ignore[union-attr]
    else:
        name = os.fspath(source)  # type: ignore[arg-type]
        with open(name, "rb") as stream:
            data = stream.read()
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    try:
        return name, data.decode("ascii")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise CaptureFormatError(name, line, "the file is not ASCII text") from None


def load(source: Union[Target, IO]) -> Capture:
    """Read a capture file back: any file that ``orv31t record``, this
    package or the .NET binding wrote, with or without the trigger and time
    columns, with the 15-line header or the earlier 14-line one without the
    ``unit`` line. ``source`` is a path or a stream.

    Returns a :class:`Capture` with every header field and every value bit
    for bit. Raises CaptureFormatError (a ValueError) naming the line that
    does not follow the format, OSError when the file cannot be read.
    """
    name, text = _read_text(source)
    lines = _Lines(name, text)
    if not lines.lines or lines.lines[0] != TITLE:
        lines.fail(1, f"not a capture file: the first line is not {TITLE!r}")
    fields: Dict[str, object] = {}
    line_of: Dict[str, int] = {}
    number = 1
    for key in KEYS:
        line = lines.lines[number] if number < len(lines.lines) else None
        if key == "unit" and (line is None or not line.startswith("# unit: ")):
            fields[key] = None  # the header of the time before units
            continue
        prefix = f"# {key}: "
        if line is None or not line.startswith(prefix):
            lines.fail(number + 1, f"expected the header line '{prefix}...'")
        good, value, expected = _parse_header_value(key, line[len(prefix) :])  # type: ignore[index]
        if not good:
            lines.fail(number + 1, f"{key}: {line[len(prefix):]!r} is not {expected}".rstrip())  # type: ignore[index]
        fields[key] = value
        line_of[key] = number + 1
        number += 1

    triggered = [fields[key] is not None for key in ("trigger_kind", "trigger_setting", "trigger_index")]
    if any(triggered) and not all(triggered):
        lines.fail(line_of["trigger_index"], "trigger_kind, trigger_setting and trigger_index must all be 'none' or all be given")
    kind = fields["trigger_kind"]
    if (fields["trigger_level"] is None) == (kind is not None and kind in LEVEL_TRIGGER_KINDS):
        uses = "uses a level" if fields["trigger_level"] is None else "has no level"
        lines.fail(line_of["trigger_level"], f"trigger_level does not fit trigger_kind {kind}: that kind {uses}")
    trigger_index: Optional[int] = fields["trigger_index"]  # type: ignore[assignment]
    period: Optional[float] = fields["sample_period"]  # type: ignore[assignment]

    columns = ["index"] + (["from_trigger"] if trigger_index is not None else [])
    columns += (["time"] if period is not None else []) + ["value"]
    if number >= len(lines.lines) or lines.lines[number] != ",".join(columns):
        lines.fail(number + 1, f"expected the column row {','.join(columns)!r} for this header")
    number += 1
    values = _read_rows(lines, number, trigger_index, period)
    if len(values) == 0:
        lines.fail(number, "the capture holds no sample")
    if trigger_index is not None and trigger_index >= len(values):
        lines.fail(line_of["trigger_index"], f"trigger_index {trigger_index} names no sample of the {len(values)}")
    return Capture(
        values=values,
        trigger_index=trigger_index,
        serial=fields["serial"],  # type: ignore[arg-type]
        device_type=fields["device_type"],  # type: ignore[arg-type]
        clock_mode=fields["clock_mode"],  # type: ignore[arg-type]
        interval=fields["interval"],  # type: ignore[arg-type]
        count=fields["count"],  # type: ignore[arg-type]
        trigger_kind=fields["trigger_kind"],  # type: ignore[arg-type]
        trigger_level=fields["trigger_level"],  # type: ignore[arg-type]
        trigger_setting=fields["trigger_setting"],  # type: ignore[arg-type]
        recorded_utc=fields["recorded_utc"],  # type: ignore[arg-type]
        sample_period=period,
        unit=fields["unit"],  # type: ignore[arg-type]
        library_version=fields["library_version"],  # type: ignore[arg-type]
        writer=fields["writer"],  # type: ignore[arg-type]
    )


def _read_rows(lines: _Lines, first: int, trigger_index: Optional[int], period: Optional[float]) -> numpy.ndarray:
    """The value column, every other column checked against the header."""
    pattern = f"({_INTEGER})" + (f",({_INTEGER})" if trigger_index is not None else "")
    pattern += f",({_DOUBLE})" if period is not None else ""
    row_re = re.compile(pattern + f",({_VALUE})")
    width = 2 + (trigger_index is not None) + (period is not None)
    rows = lines.lines[first:]
    values = numpy.empty(len(rows), dtype=numpy.float64)
    for index, row in enumerate(rows):
        match = row_re.fullmatch(row)
        number = first + index + 1
        if match is None:
            lines.fail(number, f"expected a row of {width} numbers, found {row!r}")
        parts = match.groups()  # type: ignore[union-attr]
        if int(parts[0]) != index:
            lines.fail(number, f"index {parts[0]} where {index} was due")
        column = 1
        if trigger_index is not None:
            if int(parts[column]) != index - trigger_index:
                lines.fail(number, f"from_trigger {parts[column]} is not index {index} - trigger_index {trigger_index}")
            column += 1
        if period is not None:
            if float(parts[column]) != index * period:
                lines.fail(number, f"time {parts[column]} is not index {index} * sample_period")
            column += 1
        values[index] = float(parts[column])
    return values

