"""What the library defines about its arguments, as in ORV31T.h.

Only ranges and which arguments the library uses are named here. What a
trigger kind, clock mode 1 or 2, or a trigger setting makes the instrument do
is the instrument's own, so none of them has a name in this package.
"""

from __future__ import annotations

import math
import operator

from ._errors import ArgumentError

__all__ = [
    "CLOCK_MODES",
    "INTERVAL_CLOCK_MODE",
    "LEVEL_TRIGGER_KINDS",
    "MAX_INTERVAL",
    "MAX_MEMORY_SIZE",
    "MEMORY_SIZE",
    "MIN_COUNT",
    "MIN_INTERVAL",
    "TRIGGER_KINDS",
    "TRIGGER_SETTINGS",
]

#: Sample memory per device type, in samples: the largest count accepted.
MEMORY_SIZE = {0: 0x200000, 1: 0x80000}
#: The largest sample memory of any device type.
MAX_MEMORY_SIZE = max(MEMORY_SIZE.values())
#: Smallest count accepted.
MIN_COUNT = 1
#: Smallest sampling interval per device type (clock mode 0).
MIN_INTERVAL = {0: 10, 1: 40}
#: Largest sampling interval, for every device type (clock mode 0).
MAX_INTERVAL = 0x200000
#: Clock modes accepted. Mode 0 samples at the given interval; 1 and 2 send the
#: device type's smallest interval and ignore the argument.
CLOCK_MODES = range(0, 3)
#: The clock mode that uses the interval argument.
INTERVAL_CLOCK_MODE = 0
#: Trigger kinds accepted.
TRIGGER_KINDS = range(0, 6)
#: Trigger kinds whose level the library converts and sends; the others send
#: the code of 0.0 whatever the level.
LEVEL_TRIGGER_KINDS = range(0, 4)
#: Trigger settings accepted (sent as they stand).
TRIGGER_SETTINGS = range(1, 65537)


# Checks of the arguments against these limits. Each raises ArgumentError
# before anything is called, with a message naming the argument (as the caller
# named it), its value and the range, worded like the orv31t tool's.


def _within(value: int, low: int, high: int, argument: str, call: str, whose: str = "") -> int:
    number = operator.index(value)
    if not low <= number <= high:
        message = f"{argument} {number} is outside {low}..{high}" + (f", {whose}" if whose else "")
        raise ArgumentError(message, argument, number, call)
    return number


def check_setting(value: int, allowed: range, argument: str, call: str) -> int:
    """A clock mode, trigger kind or trigger setting: the same for every instrument."""
    return _within(value, allowed.start, allowed.stop - 1, argument, call)


def check_interval(device_type: int, clock_mode: int, interval: int, argument: str, call: str) -> int:
    """The interval, checked in the clock mode that uses it; any integer otherwise."""
    if operator.index(clock_mode) != INTERVAL_CLOCK_MODE:
        return operator.index(interval)
    whose = f"the range of this type-{device_type} instrument"
    return _within(interval, MIN_INTERVAL[device_type], MAX_INTERVAL, argument, call, whose)


def check_count(device_type: int, count: int, argument: str, call: str) -> int:
    """A sample count: 1 to the instrument's sample memory."""
    whose = f"the sample memory of this type-{device_type} instrument"
    return _within(count, MIN_COUNT, MEMORY_SIZE[device_type], argument, call, whose)


def check_start_index(device_type: int, start: int, argument: str, call: str) -> int:
    """A recording index to read from: 0 to the sample memory minus one."""
    whose = f"the sample memory of this type-{device_type} instrument"
    return _within(start, 0, MEMORY_SIZE[device_type] - 1, argument, call, whose)


def check_level(level: float, argument: str, call: str) -> float:
    """A trigger level: any finite number (one outside the instrument's range
    wraps, which the package cannot see; a NaN or an infinity never triggers)."""
    number = float(level)
    if not math.isfinite(number):
        raise ArgumentError(f"{argument} {number!r} is not a finite number", argument, number, call)
    return number

