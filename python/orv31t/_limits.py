"""What the library defines about its arguments, as in ORV31T.h.

Only ranges and which arguments the library uses are named here. What a
trigger kind, clock mode 1 or 2, or a trigger setting makes the instrument do
is the instrument's own, so none of them has a name in this package.
"""

from __future__ import annotations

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
