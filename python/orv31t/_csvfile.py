"""The capture file (docs/capture-format.md): writing it, and reading back any
capture file that the orv31t tool, this package or the .NET binding wrote."""

from __future__ import annotations

import array
import datetime
import math
import os
import re
import struct
from typing import IO, Any, Callable, Dict, Iterator, List, NoReturn, Optional, Tuple, Union

import numpy

from ._capture import WRITER, Capture, check_unit
from ._errors import CaptureFormatError
from ._files import Target, open_output
from ._library import INT32_MAX, INT32_MIN
from ._limits import (
    CLOCK_MODES,
    INTERVAL_CLOCK_MODE,
    LEVEL_TRIGGER_KINDS,
    MAX_INTERVAL,
    MEMORY_SIZE,
    MIN_COUNT,
    MIN_INTERVAL,
    TRIGGER_KINDS,
    TRIGGER_SETTINGS,
)
from ._numbers import format_double, format_integer

__all__ = ["header_fields", "load", "write_csv"]

TITLE = "# ORV31T capture"
# The header's keys in file order. "unit" came later: a file without it
# (14 lines in all) has no unit.
KEYS = (
    "serial", "device_type", "clock_mode", "interval", "count", "trigger_kind", "trigger_level",
    "trigger_setting", "trigger_index", "sample_period", "unit", "recorded_utc", "library_version", "writer",
)  # fmt: skip
_ROWS_PER_WRITE = 8192


def _optional(value: Optional[object], text: Callable[[object], str]) -> str:
    return "none" if value is None else text(value)


def _utc_text(stamp: datetime.datetime) -> str:
    # Not strftime: its %Y gives years below 1000 fewer than four digits on
    # some systems.
    t = stamp.astimezone(datetime.timezone.utc)
    return f"{t.year:04d}-{t.month:02d}-{t.day:02d}T{t.hour:02d}:{t.minute:02d}:{t.second:02d}Z"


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
        ("recorded_utc", _utc_text(capture.recorded_utc)),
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

#: The longest line a reader takes, its line end not counted: far above any
#: line a writer makes, and a bound on what a reader holds of a line that
#: never ends.
MAX_LINE_LENGTH = 65536
_CHUNK = 65536

_INTEGER_RE = re.compile(r"0|-?[1-9][0-9]*")  # plain decimal: no sign but minus, no leading zero
# Every integer of the header fits in 11 characters (-2147483648); a longer
# text is out of range, and int() would refuse thousands of digits by itself.
_INTEGER_LENGTH = 11
_DOUBLE_RE = re.compile(r"-?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")
_NONZERO_DIGIT_RE = re.compile(r"[1-9]")
_NOT_ASCII_RE = re.compile(rb"[\x80-\xff]")
_UTC_RE = re.compile(r"([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z")
# The texts std::to_chars writes for the doubles that are not finite; the
# value column takes them (a writer may have been handed such values).
_NOT_FINITE = {"nan": math.nan, "-nan": math.copysign(math.nan, -1.0), "inf": math.inf, "-inf": -math.inf}
_ALL_OR_NONE = "trigger_kind, trigger_setting and trigger_index must all be 'none' or all be given"
_double_bits = struct.Struct("<d").pack


def _shown(text: str) -> str:
    """``text`` quoted for a message, cut to 40 characters."""
    return repr(text) if len(text) <= 40 else repr(text[:40]) + "..."


def _plain(text: str) -> str:
    """``text`` unquoted for a message (a cell, which holds no comma), cut to 40 characters."""
    return text if len(text) <= 40 else text[:40] + "..."


def _parse_integer(text: str, low: int, high: int) -> Optional[int]:
    if len(text) > _INTEGER_LENGTH or not _INTEGER_RE.fullmatch(text):
        return None
    value = int(text)
    return value if low <= value <= high else None


def _parse_double(text: str) -> Optional[float]:
    """The nearest double to a decimal number's text; None for any other text,
    and for one whose value overflows, or rounds to zero from a nonzero digit."""
    if not _DOUBLE_RE.fullmatch(text):
        return None
    value = float(text)  # correctly rounded for any number of digits
    if math.isinf(value):
        return None
    if value == 0.0 and _NONZERO_DIGIT_RE.search(text.lower().partition("e")[0]):
        return None
    return value


class _Refused(Exception):
    """A header line's value that does not follow the format; the message is the problem."""


def _integer_field(key: str, text: str, low: int, high: int, whose: str = "", words: str = "") -> int:
    value = _parse_integer(text, low, high)
    if value is None:
        raise _Refused(f"{key}: {_shown(text)} is not a whole number {low}..{high}{whose}{words}")
    return value


def _printable(text: str) -> bool:
    return text != "" and all(" " <= c <= "~" for c in text) and text == text.strip(" ")


def _header_value(key: str, text: str, fields: Dict[str, Any]) -> object:
    """The value of one header line, checked against the lines before it."""
    kind = fields.get("trigger_kind")
    device_type = fields.get("device_type")
    if key == "serial":
        return None if text == "unknown" else _integer_field(key, text, INT32_MIN, INT32_MAX, words=" or 'unknown'")
    if key == "device_type":
        return _integer_field(key, text, min(MEMORY_SIZE), max(MEMORY_SIZE))
    if key == "clock_mode":
        return _integer_field(key, text, CLOCK_MODES.start, CLOCK_MODES.stop - 1)
    if key == "interval":
        if fields["clock_mode"] != INTERVAL_CLOCK_MODE:
            return _integer_field(key, text, INT32_MIN, INT32_MAX)
        whose = f" (clock mode {INTERVAL_CLOCK_MODE} of device type {device_type})"
        return _integer_field(key, text, MIN_INTERVAL[device_type], MAX_INTERVAL, whose)
    if key == "count":
        whose = f" (the sample memory of device type {device_type})"
        return _integer_field(key, text, MIN_COUNT, MEMORY_SIZE[device_type], whose)
    if key == "trigger_kind":
        if text == "none":
            return None
        return _integer_field(key, text, TRIGGER_KINDS.start, TRIGGER_KINDS.stop - 1, words=" or 'none'")
    if key == "trigger_level":
        if kind is None or kind not in LEVEL_TRIGGER_KINDS:
            if text != "none":
                uses = "an untriggered capture has" if kind is None else "that kind has"
                raise _Refused(f"trigger_level does not fit trigger_kind {_optional(kind, str)}: {uses} no level")
            return None
        if text == "none":
            raise _Refused(f"trigger_level does not fit trigger_kind {kind}: that kind uses a level")
        level = _parse_double(text)
        if level is None:
            raise _Refused(f"trigger_level: {_shown(text)} is not a finite number")
        return level
    if key in ("trigger_setting", "trigger_index"):
        if (text == "none") != (kind is None):
            raise _Refused(f"{key}: {_shown(text)} does not fit trigger_kind {_optional(kind, str)}: {_ALL_OR_NONE}")
        if kind is None:
            return None
        if key == "trigger_setting":
            return _integer_field(key, text, TRIGGER_SETTINGS.start, TRIGGER_SETTINGS.stop - 1)
        whose = f" (the sample memory of device type {device_type})"
        return _integer_field(key, text, 0, MEMORY_SIZE[device_type] - 1, whose)
    if key == "sample_period":
        if text == "none":
            return None
        period = _parse_double(text)
        if period is None or not period > 0:
            raise _Refused(f"sample_period: {_shown(text)} is not a number of seconds above 0 or 'none'")
        return period
    if key == "unit":
        if text == "none":
            return None
        try:
            return check_unit(text)
        except ValueError as error:
            raise _Refused(str(error)) from None
    if key == "recorded_utc":
        match = _UTC_RE.fullmatch(text)
        try:
            if match is None:
                raise ValueError(text)
            stamp = datetime.datetime(*(int(part) for part in match.groups()), tzinfo=datetime.timezone.utc)
        except ValueError:
            raise _Refused(f"recorded_utc: {_shown(text)} is not a UTC time as YYYY-MM-DDTHH:MM:SSZ") from None
        return stamp
    if not _printable(text):
        raise _Refused(f"{key}: {_shown(text)} is not printable text without a space at either end")
    return text


def _read_lines(name: str, read: Callable[[int], Union[bytes, str]]) -> Iterator[str]:
    """The file's lines without their line ends, each checked as a line: ASCII,
    not empty, at most MAX_LINE_LENGTH characters, ended by a line end. Read
    in chunks, so that a line that never ends costs no more memory than one
    line beyond the limit."""
    pending = bytearray()
    number = 0
    while True:
        chunk = read(_CHUNK)
        if not chunk:
            break
        pending += chunk.encode("utf-8", "surrogatepass") if isinstance(chunk, str) else chunk
        end = pending.rfind(b"\n") + 1
        if end:
            block = bytes(pending[:end])
            del pending[:end]
            wrong = None if block.isascii() else _NOT_ASCII_RE.search(block)
            not_ascii = 0 if wrong is None else number + 1 + block.count(b"\n", 0, wrong.start())
            for line in block.decode("latin-1").split("\n")[:-1]:
                number += 1
                if number == not_ascii:
                    raise CaptureFormatError(name, number, "the line is not ASCII text (a byte above 127)")
                if line.endswith("\r"):
                    line = line[:-1]  # a copy with CRLF line ends reads the same
                if len(line) > MAX_LINE_LENGTH:
                    raise CaptureFormatError(name, number, f"the line is longer than {MAX_LINE_LENGTH} characters")
                if not line:
                    raise CaptureFormatError(name, number, "empty line")
                yield line
        if len(pending) > MAX_LINE_LENGTH + 1:  # + 1: the "\r" of a CRLF line end
            raise CaptureFormatError(name, number + 1, f"the line is longer than {MAX_LINE_LENGTH} characters")
    if pending:
        raise CaptureFormatError(name, number + 1, "the last line has no line end (the file may have been cut short)")
    if number == 0:
        raise CaptureFormatError(name, 1, "the file is empty")


class _Lines:
    """The checked lines one at a time, with the number of the last one given."""

    def __init__(self, name: str, read: Callable[[int], Union[bytes, str]]) -> None:
        self.name = name
        self.number = 0
        self._lines = _read_lines(name, read)

    def next(self) -> Optional[str]:
        """The next line, or None after the last."""
        line = next(self._lines, None)
        if line is not None:
            self.number += 1
        return line

    def rest(self) -> Iterator[str]:
        """The lines not given yet; the caller keeps count of them."""
        return self._lines

    def fail(self, number: int, problem: str) -> NoReturn:
        raise CaptureFormatError(self.name, number, problem)


def load(source: Union[Target, IO]) -> Capture:
    """Read a capture file back: any file that ``orv31t record``, this
    package or the .NET binding wrote, with or without the trigger and time
    columns, with the 15-line header or the earlier 14-line one without the
    ``unit`` line. ``source`` is a path or a stream (text or binary).

    Returns a :class:`Capture` with every header field and every value bit
    for bit. Raises CaptureFormatError (a ValueError) naming the line that
    does not follow the format, OSError when the file cannot be read.
    """
    if hasattr(source, "read"):
        return _load(str(getattr(source, "name", "<stream>")), source.read)  # type: ignore[union-attr]
    name = os.fspath(source)  # type: ignore[arg-type]
    with open(name, "rb") as stream:
        return _load(name, stream.read)


def _load(name: str, read: Callable[[int], Union[bytes, str]]) -> Capture:
    lines = _Lines(name, read)
    if lines.next() != TITLE:
        lines.fail(1, f"not a capture file: the first line is not {TITLE!r}")
    fields: Dict[str, Any] = {}
    line = lines.next()
    for key in KEYS:
        prefix = f"# {key}: "
        if key == "unit" and line is not None and line.startswith("# recorded_utc: "):
            fields[key] = None  # the header of the time before units
            continue
        or_else = " (or '# recorded_utc: ...' in a header without a unit line)" if key == "unit" else ""
        if line is None:
            lines.fail(lines.number + 1, f"the file ends inside the header, before '{prefix}...'{or_else}")
        if not line.startswith(prefix):
            lines.fail(lines.number, f"expected the header line '{prefix}...'{or_else}, found {_shown(line)}")
        try:
            fields[key] = _header_value(key, line[len(prefix) :], fields)
        except _Refused as refused:
            lines.fail(lines.number, str(refused))
        line = lines.next()

    trigger_index: Optional[int] = fields["trigger_index"]
    period: Optional[float] = fields["sample_period"]
    columns = ",".join(["index"] + (["from_trigger"] if trigger_index is not None else [])
                       + (["time"] if period is not None else []) + ["value"])  # fmt: skip
    if line is None:
        lines.fail(lines.number + 1, f"the file ends before the column row {columns!r}")
    if line != columns:
        lines.fail(lines.number, f"expected the column row {columns!r} for this header, found {_shown(line)}")
    values = _read_rows(lines, columns, trigger_index, period)
    if trigger_index is not None and trigger_index >= len(values):
        lines.fail(lines.number + 1, f"trigger_index {trigger_index} names no sample of the {len(values)}")
    return Capture(values=values, **fields)


def _read_rows(lines: _Lines, columns: str, trigger_index: Optional[int], period: Optional[float]) -> numpy.ndarray:
    """The value column, every other column checked against the header."""
    column_line = lines.number
    width = columns.count(",") + 1
    values = array.array("d")
    index = 0
    for line in lines.rest():
        lines.number += 1
        cells = line.split(",", width)
        if len(cells) != width:
            lines.fail(lines.number, f"expected a row of {width} cells ({columns}), found {len(cells)}")
        if cells[0] != str(index):
            lines.fail(lines.number, f"index {_plain(cells[0])} where {index} was due")
        if trigger_index is not None and cells[1] != str(index - trigger_index):
            lines.fail(lines.number, f"from_trigger {_plain(cells[1])} is not index {index} - trigger_index {trigger_index}")
        if period is not None:
            time = _parse_double(cells[-2])
            # index x sample_period as one IEEE multiplication, bit for bit (-0 is not 0)
            if time is None or _double_bits(time) != _double_bits(float(index) * period):
                lines.fail(lines.number, f"time {_plain(cells[-2])} is not index {index} * sample_period")
        value = _NOT_FINITE.get(cells[-1])
        if value is None:
            value = _parse_double(cells[-1])
            if value is None:
                lines.fail(lines.number, f"value {_shown(cells[-1])} is not a number")
        values.append(value)
        index += 1
    if index == 0:
        lines.fail(column_line + 1, "the capture holds no sample")
    return numpy.frombuffer(values, dtype=numpy.float64).copy()
