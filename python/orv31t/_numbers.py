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
from typing import Tuple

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
