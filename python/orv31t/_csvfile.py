"""The capture file (docs/capture-format.md): writing it, and reading back any
capture file that the orv31t tool, this package or the .NET binding wrote."""

from __future__ import annotations

import array
import datetime
import math
import os
import re
import struct
from typing import TYPE_CHECKING, IO, Any, Callable, Dict, Iterator, List, NoReturn, Optional, Tuple, Union

import numpy
from numpy.lib.stride_tricks import sliding_window_view

from ._errors import CaptureFormatError
from ._files import Target, open_output
from ._header import KEYS, TITLE, check_unit, integer_limits, is_header_text
from ._limits import INTERVAL_CLOCK_MODE, LEVEL_TRIGGER_KINDS
from ._numbers import (
    DOUBLE_WIDTH,
    INTEGER_WIDTH,
    fixed_texts_are,
    format_double,
    integer_texts,
    product_texts,
    texts_matrix,
)

__all__ = ["read_csv", "write_csv"]

if TYPE_CHECKING:
    from ._capture import Capture

_ROWS_PER_WRITE = 1 << 16


def _optional(value: Optional[object], text: Callable[[object], str]) -> str:
    return "none" if value is None else text(value)


def _value_texts(values: numpy.ndarray) -> Tuple[numpy.ndarray, numpy.ndarray, numpy.ndarray]:
    """Each distinct bit pattern (sorted) and its text as a matrix and
    lengths. A recording holds at most 65,536 distinct values (one per sample
    code), so each one is formatted once."""
    patterns = numpy.unique(values.view(numpy.uint64))
    texts, lengths = texts_matrix([format_double(value) for value in patterns.view(numpy.float64).tolist()])
    return patterns, texts, lengths


def write_csv(capture: Capture, target: Target) -> None:
    """Writes ``capture`` to ``target`` (a path or a text stream)."""
    trigger = capture.trigger_index
    period = capture.sample_period
    columns = ["index"]
    if trigger is not None:
        columns.append("from_trigger")
    if period is not None:
        columns.append("time")
    columns.append("value")
    header = TITLE + "\n" + "".join(f"# {key}: {text}\n" for key, text in capture.header()) + ",".join(columns) + "\n"
    # The values are formatted before the file is opened: a failure here
    # leaves no trace.
    patterns, texts, text_lengths = _value_texts(capture.values)
    bit_patterns = capture.values.view(numpy.uint64)
    with open_output(target, encoding="ascii") as out:
        out.write(header)
        for start in range(0, len(bit_patterns), _ROWS_PER_WRITE):
            stop = min(start + _ROWS_PER_WRITE, len(bit_patterns))
            index = numpy.arange(start, stop, dtype=numpy.int64)
            cells = [_integer_cells(index)]
            if trigger is not None:
                cells.append(_integer_cells(index - trigger))
            if period is not None:
                cells.append(product_texts(start, stop - start, period))
            rows = numpy.searchsorted(patterns, bit_patterns[start:stop])
            cells.append((texts[rows], text_lengths[rows]))
            out.write(_joined_rows(cells).decode("ascii"))


def _integer_cells(values: numpy.ndarray) -> Tuple[numpy.ndarray, numpy.ndarray]:
    packed, lengths = integer_texts(values)
    return packed.view(numpy.uint8).reshape(len(values), INTEGER_WIDTH), lengths


def _joined_rows(cells: List[Tuple[numpy.ndarray, numpy.ndarray]]) -> bytes:
    """Rows of the cells (matrices and lengths, column by column), each cell
    but the last followed by a comma, the last by a line end."""
    count = len(cells[0][1])
    parts, keep = [], []
    for number, (matrix, lengths) in enumerate(cells):
        parts.append(matrix)
        keep.append(numpy.arange(matrix.shape[1]) < lengths[:, None])
        parts.append(numpy.full((count, 1), ord("\n" if number == len(cells) - 1 else ","), dtype=numpy.uint8))
        keep.append(numpy.ones((count, 1), dtype=bool))
    return numpy.hstack(parts)[numpy.hstack(keep)].tobytes()


# Reading -------------------------------------------------------------------

#: The longest line a reader takes, its line end not counted: far above any
#: line a writer makes, and a bound on what a reader holds of a line that
#: never ends.
MAX_LINE_LENGTH = 65536
_CHUNK = 65536
# Rows are checked and read a block of whole lines at a time.
_BLOCK = 1 << 20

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


def _header_value(key: str, text: str, fields: Dict[str, Any]) -> object:
    """The value of one header line, checked against the lines before it."""
    kind = fields.get("trigger_kind")
    device_type = fields.get("device_type")
    if key == "serial":
        return None if text == "unknown" else _integer_field(key, text, *integer_limits(key, 0, 0), words=" or 'unknown'")
    if key == "device_type":
        return _integer_field(key, text, *integer_limits(key, 0, 0))
    if key == "clock_mode":
        return _integer_field(key, text, *integer_limits(key, 0, 0))
    if key == "interval":
        if fields["clock_mode"] != INTERVAL_CLOCK_MODE:
            return _integer_field(key, text, *integer_limits(key, device_type, fields["clock_mode"]))
        whose = f" (clock mode {INTERVAL_CLOCK_MODE} of device type {device_type})"
        return _integer_field(key, text, *integer_limits(key, device_type, INTERVAL_CLOCK_MODE), whose)
    if key == "count":
        whose = f" (the sample memory of device type {device_type})"
        return _integer_field(key, text, *integer_limits(key, device_type, 0), whose)
    if key == "trigger_kind":
        if text == "none":
            return None
        return _integer_field(key, text, *integer_limits(key, 0, 0), words=" or 'none'")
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
            return _integer_field(key, text, *integer_limits(key, 0, 0))
        whose = f" (the sample memory of device type {device_type})"
        return _integer_field(key, text, *integer_limits(key, device_type, 0), whose)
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
    if not is_header_text(text):
        raise _Refused(f"{key}: {_shown(text)} is not printable text without a space at either end")
    return text


class _Unended(Exception):
    """The line after the blocks given does not end: the message is the problem."""


def _read_blocks(read: Callable[[int], Union[bytes, str]]) -> Iterator[bytes]:
    """The file as blocks of whole lines, each about _BLOCK bytes, read in
    chunks of _CHUNK: a line that never ends costs no more memory than one
    line beyond the limit. Raises _Unended when the line after the last block
    is too long or the last line does not end; the caller, who counts the
    lines, names it."""
    pieces: List[bytes] = []
    held = 0  # bytes in pieces
    tail = 0  # bytes after the last line end
    while True:
        chunk = read(_CHUNK)
        if not chunk:
            break
        piece = chunk.encode("utf-8", "surrogatepass") if isinstance(chunk, str) else bytes(chunk)
        end = piece.rfind(b"\n") + 1
        tail = tail + len(piece) if not end else len(piece) - end
        pieces.append(piece)
        held += len(piece)
        if held - tail >= _BLOCK or tail > MAX_LINE_LENGTH + 1:  # + 1: the "\r" of a CRLF line end
            data = b"".join(pieces)
            cut = len(data) - tail
            pieces, held = [data[cut:]], tail
            if cut:
                yield data[:cut]
            if tail > MAX_LINE_LENGTH + 1:
                raise _Unended(f"the line is longer than {MAX_LINE_LENGTH} characters")
    data = b"".join(pieces)
    if len(data) > tail:
        yield data[: len(data) - tail]
    if tail:
        raise _Unended("the last line has no line end (the file may have been cut short)")


def _checked_lines(name: str, block: bytes, number: int) -> Iterator[str]:
    """The lines of ``block`` (whole lines; the first one is line ``number``
    + 1) without their line ends, each checked as a line: ASCII, not empty, at
    most MAX_LINE_LENGTH characters."""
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


class _Lines:
    """The header's lines one at a time, with the number of the last one
    given; then the rest of the file as blocks of whole lines."""

    def __init__(self, name: str, read: Callable[[int], Union[bytes, str]]) -> None:
        self.name = name
        self.number = 0
        self._blocks = _read_blocks(read)
        self._block = b""
        self._at = 0  # where the next line starts in _block

    def next(self) -> Optional[str]:
        """The next line, or None after the last."""
        while self._at == len(self._block):
            try:
                block = next(self._blocks, None)
            except _Unended as unended:
                self.fail(self.number + 1, str(unended))
            if block is None:
                if self.number == 0:
                    self.fail(1, "the file is empty")
                return None
            self._block, self._at = block, 0
        end = self._block.index(b"\n", self._at) + 1
        line = next(_checked_lines(self.name, self._block[self._at : end], self.number))
        self._at = end
        self.number += 1
        return line

    def blocks(self) -> Iterator[bytes]:
        """The blocks of the lines not given yet; the caller keeps count of the lines."""
        if self._at < len(self._block):
            yield self._block[self._at :]
        try:
            yield from self._blocks
        except _Unended as unended:
            self.fail(self.number + 1, str(unended))

    def fail(self, number: int, problem: str) -> NoReturn:
        raise CaptureFormatError(self.name, number, problem)


def read_csv(source: Union[Target, IO]) -> Tuple[numpy.ndarray, Dict[str, Any]]:
    """The values and the header fields (as the Capture's arguments) of the
    capture file ``source``, a path or a stream (text or binary); see
    orv31t.load."""
    if hasattr(source, "read"):
        return _load(str(getattr(source, "name", "<stream>")), source.read)  # type: ignore[union-attr]
    name = os.fspath(source)  # type: ignore[arg-type]
    with open(name, "rb") as stream:
        return _load(name, stream.read)


def _load(name: str, read: Callable[[int], Union[bytes, str]]) -> Tuple[numpy.ndarray, Dict[str, Any]]:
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
    return values, fields


def _read_rows(lines: _Lines, columns: str, trigger_index: Optional[int], period: Optional[float]) -> numpy.ndarray:
    """The value column, every other column checked against the header: a
    block of lines at a time in bulk, and a block that does not pass in bulk
    line by line, which names the first line at fault."""
    column_line = lines.number
    width = columns.count(",") + 1
    bulk = _Bulk(width, trigger_index, period)
    values = numpy.empty(0, dtype=numpy.float64)
    count = 0
    for block in lines.blocks():
        block_values = bulk.rows(block, count)
        if block_values is None:
            block_values = _rows_slowly(lines, block, count, columns, width, trigger_index, period)
        else:
            lines.number += len(block_values)
        if count + len(block_values) > len(values):
            values = numpy.resize(values, max(2 * len(values), count + len(block_values), 1 << 16))
        values[count : count + len(block_values)] = block_values
        count += len(block_values)
    if count == 0:
        lines.fail(column_line + 1, "the capture holds no sample")
    return values[:count] if count == len(values) else values[:count].copy()


def _rows_slowly(
    lines: _Lines, block: bytes, first: int, columns: str, width: int, trigger_index: Optional[int], period: Optional[float]
) -> "array.array[float]":
    """The values of ``block``'s rows, each line checked on its own."""
    values = array.array("d")
    index = first
    for line in _checked_lines(lines.name, block, lines.number):
        lines.number += 1
        cells = line.split(",", width)
        if len(cells) != width:
            lines.fail(lines.number, f"expected a row of {width} cells ({columns}), found {len(cells)}")
        if cells[0] != str(index):
            lines.fail(lines.number, f"index {_plain(cells[0])} where {index} was due")
        if trigger_index is not None and cells[1] != str(index - trigger_index):
            lines.fail(lines.number, f"from_trigger {_plain(cells[1])} is not index {index} - trigger_index {trigger_index}")
        if period is not None and not _is_time(cells[-2], index, period):
            lines.fail(lines.number, f"time {_plain(cells[-2])} is not index {index} * sample_period")
        value = _value(cells[-1])
        if value is None:
            lines.fail(lines.number, f"value {_shown(cells[-1])} is not a number")
        values.append(value)
        index += 1
    return values


def _is_time(text: str, index: int, period: float) -> bool:
    time = _parse_double(text)
    # index x sample_period as one IEEE multiplication, bit for bit (-0 is not 0)
    return time is not None and _double_bits(time) == _double_bits(float(index) * period)


def _value(text: str) -> Optional[float]:
    value = _NOT_FINITE.get(text)
    return _parse_double(text) if value is None else value


_WORDS = DOUBLE_WIDTH // 8
# For each length, the bytes of a text's words that are the text's.
_TEXT_MASKS = numpy.array(
    [[(1 << 8 * min(8, max(0, length - 8 * word))) - 1 for word in range(_WORDS)] for length in range(DOUBLE_WIDTH + 1)],
    dtype=numpy.uint64,
)
_HASH_FACTORS = numpy.array([0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9], dtype=numpy.uint64)[:_WORDS]


class _Bulk:
    """The rows of a block of whole lines checked and read with numpy. Gives
    up (None) on anything but the plain case, and leaves that block to
    _rows_slowly; so it only needs to be exact in what it accepts. Value texts
    are read once each: the distinct ones are kept, looked up by a hash of
    their bytes and compared in full."""

    def __init__(self, width: int, trigger_index: Optional[int], period: Optional[float]) -> None:
        self.width, self.trigger_index, self.period = width, trigger_index, period
        self.keys = numpy.empty(0, dtype=numpy.uint64)  # sorted
        self.words = numpy.empty((0, _WORDS), dtype=numpy.uint64)
        self.lengths = numpy.empty(0, dtype=numpy.int64)
        self.doubles = numpy.empty(0, dtype=numpy.float64)

    def rows(self, block: bytes, first: int) -> Optional[numpy.ndarray]:
        if not block.isascii():
            return None
        data = numpy.frombuffer(block + bytes(DOUBLE_WIDTH), dtype=numpy.uint8)
        size = len(block)
        ends = numpy.flatnonzero(data[:size] == ord("\n"))
        count = len(ends)
        starts = numpy.empty(count, dtype=numpy.int64)
        starts[0] = 0
        starts[1:] = ends[:-1] + 1
        if (ends == starts).any():
            return None  # an empty line
        ends = ends - (data[ends - 1] == ord("\r"))
        commas = numpy.flatnonzero(data[:size] == ord(","))
        if len(commas) != count * (self.width - 1):
            return None
        commas = commas.reshape(count, self.width - 1)
        # Each line's own commas: all of them, as the count is right.
        if (commas[:, 0] < starts).any() or (commas[:, -1] >= ends).any():
            return None
        if ((ends - starts) > MAX_LINE_LENGTH).any():
            return None
        index = numpy.arange(first, first + count, dtype=numpy.int64)
        if first + count >= 10**INTEGER_WIDTH:
            return None
        if not self._integers(data, starts, commas[:, 0], index):
            return None
        if self.trigger_index is not None and not self._integers(data, commas[:, 0] + 1, commas[:, 1], index - self.trigger_index):
            return None
        if self.period is not None and not self._times(block, data, commas[:, -2] + 1, commas[:, -1], first):
            return None
        return self._values(data, commas[:, -1] + 1, ends)

    @staticmethod
    def _integers(data: numpy.ndarray, starts: numpy.ndarray, ends: numpy.ndarray, expected: numpy.ndarray) -> bool:
        packed, lengths = integer_texts(expected)
        if not numpy.array_equal(ends - starts, lengths):
            return False
        cells = sliding_window_view(data, 8)[starts].view(numpy.uint64)[:, 0] & _TEXT_MASKS[lengths, 0]
        return numpy.array_equal(cells, packed)

    def _times(self, block: bytes, data: numpy.ndarray, starts: numpy.ndarray, ends: numpy.ndarray, first: int) -> bool:
        if ((ends - starts) > DOUBLE_WIDTH).any():
            return False
        cells = _words(data, starts, ends)
        times = numpy.arange(first, first + len(starts), dtype=numpy.int64).astype(numpy.float64) * self.period
        differ = numpy.flatnonzero(~fixed_texts_are(cells.view(numpy.uint8), ends - starts, times))
        # Another spelling of the same double (a hand-edited file): checked on its own.
        return all(
            _is_time(block[start:end].decode("ascii"), first + row, self.period)  # type: ignore[arg-type]
            for row, start, end in zip(differ.tolist(), starts[differ].tolist(), ends[differ].tolist())
        )

    def _values(self, data: numpy.ndarray, starts: numpy.ndarray, ends: numpy.ndarray) -> Optional[numpy.ndarray]:
        lengths = ends - starts
        if (lengths > DOUBLE_WIDTH).any():
            return None
        cells = _words(data, starts, ends)
        keys = (cells * _HASH_FACTORS).sum(axis=1, dtype=numpy.uint64) ^ lengths.astype(numpy.uint64)
        places = numpy.searchsorted(self.keys, keys)
        known = places < len(self.keys)
        known[known] = self.keys[places[known]] == keys[known]
        if not known.all():
            fresh_keys, rows = numpy.unique(keys[~known], return_index=True)
            rows = numpy.flatnonzero(~known)[rows]
            fresh = []
            for row in rows.tolist():
                value = _value(bytes(cells[row].view(numpy.uint8)[: lengths[row]]).decode("ascii"))
                if value is None:
                    return None
                fresh.append(value)
            keys_all = numpy.concatenate([self.keys, fresh_keys])
            order = numpy.argsort(keys_all, kind="stable")
            self.keys = keys_all[order]
            self.words = numpy.concatenate([self.words, cells[rows]])[order]
            self.lengths = numpy.concatenate([self.lengths, lengths[rows]])[order]
            self.doubles = numpy.concatenate([self.doubles, numpy.array(fresh, dtype=numpy.float64)])[order]
            places = numpy.searchsorted(self.keys, keys)
        # The hash only finds the text: each one is compared in full.
        if not (numpy.array_equal(self.words[places], cells) and numpy.array_equal(self.lengths[places], lengths)):
            return None
        return self.doubles[places]


def _words(data: numpy.ndarray, starts: numpy.ndarray, ends: numpy.ndarray) -> numpy.ndarray:
    """The cells from ``starts`` to ``ends`` (at most DOUBLE_WIDTH bytes) as
    rows of uint64 words, NUL after the text."""
    cells = sliding_window_view(data, DOUBLE_WIDTH)[starts].view(numpy.uint64)
    return cells & _TEXT_MASKS[ends - starts]
