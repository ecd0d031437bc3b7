"""Python access to ORV-31T data-acquisition instruments through the ORV31T library.

    import orv31t

    print(orv31t.serial_numbers())
    with orv31t.Instrument() as instrument:
        instrument.trigger_start(clock_mode=0, interval=100, count=5000,
                                 trigger_kind=0, trigger_level=1.0, trigger_setting=1)
        instrument.wait_until_done(timeout=5.0)
        samples = instrument.read(0, instrument.write_count())

The library is ``ORV31T.dll`` on Windows (the x86 or the x64 build, matching
the Python) and ``libORV31T.so`` on Linux. Pass ``library=`` a path or a
:class:`Library`, set ``ORV31T_LIBRARY``, or put the library beside the package.
An :class:`Instrument` must be used from the thread that created it.
"""

from ._errors import Orv31tError, ResultCode
from ._instrument import Instrument, device_count, serial_numbers
from ._library import EXPORTS, LIBRARY_ENV, Library, Status, library_candidates, load_library

__all__ = [
    "EXPORTS",
    "LIBRARY_ENV",
    "Instrument",
    "Library",
    "Orv31tError",
    "ResultCode",
    "Status",
    "device_count",
    "library_candidates",
    "load_library",
    "serial_numbers",
]

__version__ = "1.0.0"
