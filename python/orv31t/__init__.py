"""Python access to ORV-31T data-acquisition instruments through the ORV31T library.

    import orv31t

    print(orv31t.serial_numbers())
    with orv31t.Instrument() as instrument:
        capture = instrument.record(5000, trigger=0, level=1.0)
        print(capture.trigger_index, capture.values[capture.trigger_index])
        capture.to_csv("capture.csv")
    same = orv31t.load("capture.csv")

The library is ``ORV31T.dll`` on Windows (the x86 or the x64 build, matching
the Python) and ``libORV31T.so`` on Linux; :func:`library_candidates` says where
it is looked for. Pass ``library=`` a path or a :class:`Library` to choose
one. An :class:`Instrument` must be used from the thread that created it;
``Instrument.open_async`` gives one a thread of its own for asyncio programs,
and :func:`record_all` records from several instruments at once.
Samples come back as numpy arrays: the package needs numpy. To try it without
an instrument, call :func:`use_simulator` first.
"""

try:
    import numpy as _numpy  # noqa: F401
except ImportError as _error:  # pragma: no cover - depends on the installation
    raise ImportError(
        "the orv31t package needs numpy (samples are numpy arrays): "
        "install it, e.g. `pip install numpy` or Debian's python3-numpy"
    ) from _error

from ._capture import Capture, load
from ._errors import (
    ArgumentError,
    CallError,
    CaptureFormatError,
    LibraryError,
    MissingExportError,
    Orv31tError,
    ResultCode,
)
from ._instrument import AsyncSeries, Instrument, device_count, serial_numbers
from ._libloader import LIBRARY_ENV, SIM_CONFIG_ENV, library_candidates, simulator_candidates, use_simulator
from ._library import EXPORTS, Library, Status, load_library
from ._record_all import record_all
from ._limits import (
    CLOCK_MODES,
    INTERVAL_CLOCK_MODE,
    LEVEL_TRIGGER_KINDS,
    MAX_INTERVAL,
    MAX_MEMORY_SIZE,
    MEMORY_SIZE,
    MIN_COUNT,
    MIN_INTERVAL,
    TRIGGER_KINDS,
    TRIGGER_SETTINGS,
)
from ._version import __version__

__all__ = [
    "ArgumentError",
    "AsyncSeries",
    "CallError",
    "CaptureFormatError",
    "LibraryError",
    "MissingExportError",
    "SIM_CONFIG_ENV",
    "CLOCK_MODES",
    "EXPORTS",
    "INTERVAL_CLOCK_MODE",
    "LEVEL_TRIGGER_KINDS",
    "LIBRARY_ENV",
    "MAX_INTERVAL",
    "MAX_MEMORY_SIZE",
    "MEMORY_SIZE",
    "MIN_COUNT",
    "MIN_INTERVAL",
    "TRIGGER_KINDS",
    "TRIGGER_SETTINGS",
    "Capture",
    "Instrument",
    "Library",
    "Orv31tError",
    "ResultCode",
    "Status",
    "__version__",
    "device_count",
    "library_candidates",
    "load",
    "load_library",
    "record_all",
    "serial_numbers",
    "simulator_candidates",
    "use_simulator",
]
