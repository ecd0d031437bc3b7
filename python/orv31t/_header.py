"""The capture file's header: its keys and first line, the checks of the
texts a header line can hold, and the (key, text) pairs of a capture. Every
format (CSV, page, sigrok session) describes a capture with these; nothing
here knows a format."""

from __future__ import annotations

import datetime
import math
from typing import TYPE_CHECKING, Callable, List, Optional, Tuple

from ._library import INT32_MAX, INT32_MIN
from ._limits import (
    CLOCK_MODES,
    INTERVAL_CLOCK_MODE,
    MAX_INTERVAL,
    MEMORY_SIZE,
    MIN_COUNT,
    MIN_INTERVAL,
    TRIGGER_KINDS,
    TRIGGER_SETTINGS,
)
from ._numbers import format_double, format_integer
from ._version import __version__

if TYPE_CHECKING:
    from ._capture import Capture

__all__ = ["KEYS", "TITLE", "WRITER", "check_sample_period", "check_unit", "header_fields", "integer_limits", "is_header_text"]

#: What the ``writer`` header line of a file written by this package says.
WRITER = f"orv31t-python {__version__}"

TITLE = "# ORV31T capture"
# The header's keys in file order. "unit" came later: a file without it
# (14 lines in all) has no unit.
KEYS = (
    "serial", "device_type", "clock_mode", "interval", "count", "trigger_kind", "trigger_level",
    "trigger_setting", "trigger_index", "sample_period", "unit", "recorded_utc", "library_version", "writer",
)  # fmt: skip


def integer_limits(key: str, device_type: int, clock_mode: int) -> Tuple[int, int]:
    """The lowest and highest value of a header integer: the library's own
    limits. The interval, the count and the trigger index depend on the
    device type (the interval on the clock mode too), which come before them."""
    if key == "device_type":
        return min(MEMORY_SIZE), max(MEMORY_SIZE)
    if key == "clock_mode":
        return CLOCK_MODES.start, CLOCK_MODES.stop - 1
    if key == "interval" and clock_mode == INTERVAL_CLOCK_MODE:
        return MIN_INTERVAL[device_type], MAX_INTERVAL
    if key == "count":
        return MIN_COUNT, MEMORY_SIZE[device_type]
    if key == "trigger_kind":
        return TRIGGER_KINDS.start, TRIGGER_KINDS.stop - 1
    if key == "trigger_setting":
        return TRIGGER_SETTINGS.start, TRIGGER_SETTINGS.stop - 1
    if key == "trigger_index":
        return 0, MEMORY_SIZE[device_type] - 1
    return INT32_MIN, INT32_MAX  # serial; the interval in the clock modes that ignore it


def is_header_text(text: str) -> bool:
    """Whether ``text`` may stand as library_version or writer: printable
    ASCII, not empty, no space at either end."""
    return text != "" and all(" " <= c <= "~" for c in text) and text == text.strip(" ")


def check_unit(unit: Optional[str]) -> Optional[str]:
    """``unit`` if it can stand in the header's ``# unit:`` line, else ValueError.

    A unit is one line of printable ASCII text without a leading or trailing
    space; it cannot be empty, nor ``none``, which the line holds when no unit
    was stated.
    """
    if unit is None:
        return None
    if not isinstance(unit, str):
        raise TypeError(f"unit must be a text, not {type(unit).__name__}")
    if unit == "":
        raise ValueError("unit must not be empty (leave it out, or None, when there is none)")
    if not all(" " <= character <= "~" for character in unit):
        raise ValueError(f"unit {unit!r} must be printable ASCII text on one line")
    if unit != unit.strip(" "):
        raise ValueError(f"unit {unit!r} must not begin or end with a space")
    if unit == "none":
        raise ValueError("unit 'none' would read as no unit stated")
    return unit


def check_sample_period(period: Optional[float]) -> Optional[float]:
    """``period`` as a float if it is None or a finite number of seconds above
    0, else ValueError (a NaN or infinite period is refused, as the orv31t
    tool refuses it)."""
    if period is None:
        return None
    number = float(period)
    if not (math.isfinite(number) and number > 0):
        raise ValueError(f"sample_period {number!r} must be a finite number of seconds above 0")
    return number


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
