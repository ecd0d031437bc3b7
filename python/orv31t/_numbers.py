"""Numbers as the capture files write them, the same text as the orv31t tool.

A double is written as C++ ``std::to_chars(first, last, value)`` writes it
without a format or a precision: the shortest digits that read back to the
same double, laid out in fixed or scientific notation, whichever is shorter (a
tie goes to fixed). Python's ``repr`` finds the same shortest digits but lays
them out by other rules (``1.0``, ``0.0001``, ``1e+16`` against ``1``,
``1e-04``, ``1e+16``), so only its digits are used here.
"""

from __future__ import annotations

import math
from typing import Dict, List, Tuple, Union

import numpy
from numpy.lib.stride_tricks import sliding_window_view

__all__ = ["format_double", "format_integer"]


def _shortest_digits(magnitude: float) -> Tuple[str, int]:
    """(digits, exponent) of a positive finite double: the shortest digits
    that round-trip, without leading or trailing zeros, and the decimal
    exponent of the first digit (value = d.ddd x 10**exponent)."""
    text = repr(magnitude)
    mantissa, _, exponent_text = text.partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = whole + fraction
    exponent = (int(exponent_text) if exponent_text else 0) + len(whole) - 1
    stripped = digits.lstrip("0")
    exponent -= len(digits) - len(stripped)
    return stripped.rstrip("0"), exponent


def format_double(value: float) -> str:
    """``value`` as ``std::to_chars`` writes it: ``1``, ``0.5``, ``0.001``,
    ``1e-04``, ``2.5e-07``, ``123456789012``, ``1e+16``, ``-0``; ``nan``,
    ``-nan``, ``inf`` and ``-inf`` for the values that are not finite."""
    value = float(value)
    text = repr(value)
    if "e" not in text and "n" not in text:
        # repr's fixed form (10**-4 <= |value| < 10**16, or zero) has the
        # shortest digits already; only the layout may differ.
        fixed = text[:-2] if text.endswith(".0") else text
        if fixed in ("0", "-0"):
            return fixed
        body = fixed.lstrip("-")
        whole, _, fraction = body.partition(".")
        if whole != "0":
            digits = len(whole.rstrip("0")) if not fraction else len(whole) + len(fraction)
        else:
            digits = len(fraction.lstrip("0"))
        if len(body) <= digits + (digits > 1) + 4:  # the scientific form: d.ddde+XX
            return fixed
    return _format_slowly(value)


def _format_slowly(value: float) -> str:
    sign = "-" if math.copysign(1.0, value) < 0 else ""
    if math.isnan(value):
        return sign + "nan"
    if math.isinf(value):
        return sign + "inf"
    if value == 0:
        return sign + "0"
    digits, exponent = _shortest_digits(abs(value))
    scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    scientific += "e" + ("-" if exponent < 0 else "+") + f"{abs(exponent):02d}"
    if exponent >= len(digits) - 1:
        # A whole number. Of the fixed forms of this length, the one nearest
        # the value is its exact decimal expansion (beyond 2**53 that differs
        # from the shortest digits padded with zeros).
        fixed = str(int(abs(value)))
    elif exponent >= 0:
        fixed = digits[: exponent + 1] + "." + digits[exponent + 1 :]
    else:
        fixed = "0." + "0" * (-exponent - 1) + digits
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


def format_integer(value: int) -> str:
    """An integer as plain decimal (numpy integers too; booleans refused)."""
    if isinstance(value, bool):
        raise TypeError("a boolean is not a number here")
    return str(int(value))


# Many numbers at once, for the capture file's columns -----------------------
#
# Texts are rows of a uint8 matrix, left-aligned, NUL after the text, with
# each text's length beside it.

#: The widest text format_double gives ("-2.2250738585072014e-308").
DOUBLE_WIDTH = 24
#: The widest integer text of a row's index column read in bulk.
INTEGER_WIDTH = 8
_POWERS = [10**power for power in range(20)]
_EXACT_POWERS = numpy.array([float(10**power) for power in range(23)])
# m < 2**53 with at most this many digits: the shortest digits of the double
# nearest m x 10**e are m's own (ulp/value < 10**-15, so no shorter or other
# decimal of that many digits lies within the double's rounding interval).
_SURE_DIGITS = 14


def integer_texts(values: "numpy.ndarray") -> Tuple["numpy.ndarray", "numpy.ndarray"]:
    """Plain decimal texts of int64 ``values`` above -10**7 and below 10**8,
    packed as INTEGER_WIDTH bytes in a uint64 each (little-endian: the first
    character in the low byte), and their lengths."""
    negative = values < 0
    magnitude = numpy.abs(values)
    lengths = numpy.ones(len(values), dtype=numpy.int64)
    for power in _POWERS[1:INTEGER_WIDTH]:
        lengths += magnitude >= power
    lengths += negative
    packed = numpy.where(negative, numpy.uint64(ord("-")), numpy.uint64(0))
    place = (lengths - 1).astype(numpy.uint64) * numpy.uint64(8)  # the last digit's byte
    rest = magnitude.copy()
    for _ in range(INTEGER_WIDTH):
        digit = (rest % 10).astype(numpy.uint64) + numpy.uint64(ord("0"))
        packed |= numpy.where(rest > 0, digit << place, numpy.uint64(0))
        rest //= 10
        place -= numpy.uint64(8)
    packed[magnitude == 0] = ord("0")  # "0": the loop wrote no digit
    return packed, lengths


def texts_matrix(texts: List[str]) -> Tuple["numpy.ndarray", "numpy.ndarray"]:
    """``texts`` (ASCII, at most DOUBLE_WIDTH characters) as a matrix and lengths."""
    matrix = numpy.array([text.encode("ascii") for text in texts], dtype=f"S{DOUBLE_WIDTH}")
    lengths = numpy.fromiter(map(len, texts), dtype=numpy.int64, count=len(texts))
    return matrix.view(numpy.uint8).reshape(len(texts), DOUBLE_WIDTH), lengths


def _layout(length: int, zeros: int, exponent: int) -> List[Union[int, str]]:
    """What format_double writes for an integer m of ``length`` digits, the
    last ``zeros`` of them 0, times 10**exponent: digit j of m (counted from
    the first) as j, every other character as itself."""
    count = length - zeros
    point = length - 1 + exponent  # the decimal exponent of the first digit
    digits: List[Union[int, str]] = list(range(count))
    scientific = digits[:1] + (["."] + digits[1:] if count > 1 else [])
    scientific += list("e" + ("-" if point < 0 else "+") + f"{abs(point):02d}")
    if point >= count - 1:
        fixed = digits + ["0"] * (point - count + 1)
    elif point >= 0:
        fixed = digits[: point + 1] + ["."] + digits[point + 1 :]
    else:
        fixed = ["0", "."] + ["0"] * (-point - 1) + digits
    return fixed if len(fixed) <= len(scientific) else scientific


_layouts: Dict[int, Tuple["numpy.ndarray", "numpy.ndarray", "numpy.ndarray"]] = {}


def _layout_tables(exponent: int) -> Tuple["numpy.ndarray", "numpy.ndarray", "numpy.ndarray"]:
    """For each (length, zeros) as length * 17 + zeros: the digit matrix
    column of each text column (-1 for a fixed character), the fixed
    characters, the text length."""
    if exponent not in _layouts:
        count = 17 * 17
        columns = numpy.full((count, DOUBLE_WIDTH), -1, dtype=numpy.int64)
        characters = numpy.zeros((count, DOUBLE_WIDTH), dtype=numpy.uint8)
        lengths = numpy.zeros(count, dtype=numpy.int64)
        for length in range(1, 17):
            for zeros in range(length):
                layout = _layout(length, zeros, exponent)
                if len(layout) > DOUBLE_WIDTH:
                    continue
                row = length * 17 + zeros
                lengths[row] = len(layout)
                for place, item in enumerate(layout):
                    if isinstance(item, int):
                        columns[row, place] = 16 - length + item
                    else:
                        characters[row, place] = ord(item)
        _layouts[exponent] = (columns, characters, lengths)
    return _layouts[exponent]


def product_texts(first: int, count: int, factor: float, others: bool = True) -> Tuple["numpy.ndarray", "numpy.ndarray"]:
    """format_double(float(i) * factor) for i = first .. first + count - 1 (i
    >= 0, factor > 0 finite) as a matrix and lengths. Each i x factor whose
    double is also the nearest one to i times factor's shortest digits has
    those digits, at most _SURE_DIGITS of them, laid out here in bulk; the
    rest go through repr and format_double (or, without ``others``, are left
    out: length 0)."""
    index = numpy.arange(first, first + count, dtype=numpy.int64)
    products = index.astype(numpy.float64) * factor
    digits, exponent = _shortest_digits(factor)
    mantissa = int(digits)
    exponent -= len(digits) - 1  # factor = mantissa x 10**exponent
    matrix = numpy.zeros((count, DOUBLE_WIDTH), dtype=numpy.uint8)
    lengths = numpy.zeros(count, dtype=numpy.int64)
    sure = numpy.zeros(count, dtype=bool)
    if -22 <= exponent <= 0 and (first + count) * mantissa < 2**53:
        wholes = index * mantissa
        # One division of two exact doubles: the nearest double to wholes x 10**exponent.
        sure = (wholes.astype(numpy.float64) / float(10**-exponent)).view(numpy.uint64) == products.view(numpy.uint64)
        sure &= wholes > 0
        digit_matrix = numpy.zeros((count, 16), dtype=numpy.uint8)
        rest = wholes.copy()
        for column in range(15, 15 - len(str(int(wholes[-1]))), -1):  # the largest has the most digits
            digit_matrix[:, column] = rest % 10
            rest //= 10
        nonzero = digit_matrix != 0
        length = 16 - numpy.argmax(nonzero, axis=1)
        zeros = numpy.argmax(nonzero[:, ::-1], axis=1)
        sure &= length - zeros <= _SURE_DIGITS
        columns, characters, text_lengths = _layout_tables(exponent)
        kind = length * 17 + zeros
        sure &= text_lengths[kind] > 0
        kind = kind[sure]
        column = columns[kind]
        laid = numpy.take_along_axis(digit_matrix[sure], numpy.maximum(column, 0), axis=1) + numpy.uint8(ord("0"))
        matrix[sure] = numpy.where(column >= 0, laid, characters[kind])
        lengths[sure] = text_lengths[kind]
    rest_rows = numpy.flatnonzero(~sure)
    if len(rest_rows) and others:
        texts, text_lengths = _repr_texts(products[rest_rows])
        matrix[rest_rows] = texts
        lengths[rest_rows] = text_lengths
    return matrix, lengths


def _repr_texts(values: "numpy.ndarray") -> Tuple["numpy.ndarray", "numpy.ndarray"]:
    """format_double of finite ``values`` >= 0 as a matrix and lengths: repr's
    text where it is format_double's (repr's fixed notation but for a "1.0"
    and the one digit "0.000d"), format_double's elsewhere."""
    joined = numpy.frombuffer(("\n".join(map(repr, values.tolist())) + "\n").encode("ascii"), dtype=numpy.uint8)
    ends = numpy.flatnonzero(joined == ord("\n"))
    starts = numpy.concatenate([[0], ends[:-1] + 1])
    lengths = ends - starts
    padded = numpy.concatenate([joined, numpy.zeros(DOUBLE_WIDTH, dtype=numpy.uint8)])
    matrix = sliding_window_view(padded, DOUBLE_WIDTH)[starts]
    matrix[numpy.arange(DOUBLE_WIDTH) >= lengths[:, None]] = 0
    rows = numpy.arange(len(values))
    other = (matrix == ord("e")).any(axis=1)
    other |= (matrix[rows, lengths - 1] == ord("0")) & (matrix[rows, lengths - 2] == ord("."))
    other |= (lengths == 6) & (matrix[:, 4] == ord("0")) & (matrix[:, 0] == ord("0"))
    other_rows = numpy.flatnonzero(other)
    if len(other_rows):
        fixed, fixed_lengths = texts_matrix([format_double(value) for value in values[other_rows].tolist()])
        matrix[other_rows] = fixed
        lengths[other_rows] = fixed_lengths
    return matrix, lengths


def _two_product(a: "numpy.ndarray", b: "numpy.ndarray") -> Tuple["numpy.ndarray", "numpy.ndarray"]:
    """a x b exactly as high + low (Dekker; no overflow or underflow here)."""
    split = 134217729.0  # 2**27 + 1
    a_high = a * split
    a_high = a_high - (a_high - a)
    a_low = a - a_high
    b_high = b * split
    b_high = b_high - (b_high - b)
    b_low = b - b_high
    high = a * b
    low = ((a_high * b_high - high) + a_high * b_low + a_low * b_high) + a_low * b_low
    return high, low


def fixed_texts_are(matrix: "numpy.ndarray", lengths: "numpy.ndarray", doubles: "numpy.ndarray") -> "numpy.ndarray":
    """Which texts (rows of ``matrix``, left-aligned) are plain digits with
    at most one decimal point, at most 18 digits, and lie well inside the
    rounding interval of their double >= 0, so that they read as it. False
    says nothing: such a text is checked on its own."""
    width = min(int(lengths.max()), matrix.shape[1]) if len(lengths) else 0
    matrix = matrix[:, :width]
    values = matrix - numpy.uint8(ord("0"))  # NUL after the text wraps above 9
    digit = values < 10
    point = matrix == ord(".")
    count = numpy.count_nonzero(digit, axis=1)
    points = numpy.count_nonzero(point, axis=1)
    sure = (count + points == lengths) & (points <= 1) & (count >= 1) & (count <= 18)
    sure &= (doubles == 0) | ((doubles > 1e-290) & (doubles < 1e290))
    at = numpy.where(points == 1, numpy.argmax(point, axis=1), lengths)  # the point's column
    after = lengths - 1 - numpy.minimum(at, lengths - 1)
    whole = numpy.zeros(len(lengths), dtype=numpy.int64)  # the digits without the point
    for column in range(width):
        whole = numpy.where(digit[:, column], whole * 10 + values[:, column], whole)
    sure &= after <= 22  # 10**places exact as a double
    rows = numpy.flatnonzero(sure)
    value = doubles[rows]
    scale = _EXACT_POWERS[after[rows]]
    with numpy.errstate(over="ignore", invalid="ignore"):  # an overflow does not fit
        high, low = _two_product(value, scale)  # the double x 10**places exactly
        high_whole = numpy.trunc(high)
        fits = numpy.abs(high_whole) < 2.0**62
    difference = (whole[rows] - numpy.where(fits, high_whole, 0).astype(numpy.int64)).astype(numpy.float64)
    difference = difference - (high - high_whole) - low
    above = (numpy.nextafter(value, numpy.inf) - value) * scale / 2
    below = (value - numpy.nextafter(value, 0.0)) * scale / 2
    # The arithmetic above errs by a few units in the last place of the
    # interval's width at most; a text nearer its end than this margin is
    # left to the exact check.
    inside = fits & (difference < above * (1 - 1e-6)) & (difference > -below * (1 - 1e-6))
    zero = value == 0
    inside[zero] = whole[rows][zero] == 0  # zero is read from zeros only
    result = numpy.zeros(len(lengths), dtype=bool)
    result[rows] = inside
    return result
