"""The capture as a sigrok session file (srzip, format version 2), which
sigrok-cli and PulseView open, laid out as docs/capture-format.md describes
and as the orv31t tool writes it: a zip archive of ``version``, ``metadata``
(an ini text naming the channel and the sample rate) and the samples of the
one analog channel as little-endian 32-bit floats in ``analog-1-1-1``,
``analog-1-1-2``, ... Every entry is stored, dated when the recording was
started; the archive is written here rather than with :mod:`zipfile`, so that
each byte of it is the documented one."""

from __future__ import annotations

import datetime
import math
import struct
import zlib
from typing import TYPE_CHECKING, List, Optional, Tuple

import numpy

from ._files import Target, open_output

if TYPE_CHECKING:
    from ._capture import Capture

__all__ = ["rate_text", "sample_rate", "write_sr"]

CHANNEL = "value"
SAMPLES_PER_ENTRY = 1 << 20


def sample_rate(sample_period: Optional[float]) -> Optional[int]:
    """The session's sample rate in whole hertz, or None when there is none
    to write: the period is unknown, or 1 / period is not within one part in a
    million of a whole number of hertz (sigrok keeps whole hertz only, and a
    wrong time would be worse than sample numbers)."""
    if sample_period is None:
        return None
    rate = 1.0 / sample_period
    if not rate < 2.0**63:
        return None
    whole = math.floor(rate)
    nearest = whole + 1 if rate - whole >= 0.5 else whole
    if nearest < 1 or abs(nearest - rate) > rate * 1e-6:
        return None
    return int(nearest)


def rate_text(rate: int) -> str:
    """``N GHz``, ``N MHz`` or ``N kHz`` when the rate is a whole number of
    those, else ``N Hz``."""
    for factor, prefix in ((10**9, "G"), (10**6, "M"), (10**3, "k")):
        if rate % factor == 0:
            return f"{rate // factor} {prefix}Hz"
    return f"{rate} Hz"


def metadata_text(capture: Capture) -> str:
    # The lines and their order as sigrok-cli writes them itself; the version
    # names the sigrok release whose session layout this is.
    rate = sample_rate(capture.sample_period)
    lines = ["[global]", "sigrok version=0.5.2", "", "[device 1]"]
    if rate is not None:
        lines.append(f"samplerate={rate_text(rate)}")
    lines += ["total analog=1", f"analog1={CHANNEL}", ""]
    return "\n".join(lines)


def _dos_stamp(moment: datetime.datetime) -> Tuple[int, int]:
    """(time, date) of a zip entry, to the even second below; 1980-01-01
    00:00 when the year cannot be held."""
    utc = moment.astimezone(datetime.timezone.utc)
    if not 1980 <= utc.year <= 2107:
        return 0, (1 << 5) | 1
    return (utc.hour << 11) | (utc.minute << 5) | (utc.second // 2), ((utc.year - 1980) << 9) | (utc.month << 5) | utc.day


def _zip(entries: List[Tuple[str, bytes]], stamp: Tuple[int, int]) -> bytes:
    """A zip archive of stored entries: version needed 1.0, no flags, sizes and
    CRC in each local header, a central directory made by 2.0 (MS-DOS
    attributes 0), no comments, no zip64."""
    time, date = stamp
    parts: List[bytes] = []
    directory: List[bytes] = []
    offset = 0
    for name, data in entries:
        encoded = name.encode("ascii")
        crc = zlib.crc32(data)
        common = struct.pack("<HHHHHIIIHH", 10, 0, 0, time, date, crc, len(data), len(data), len(encoded), 0)
        local = b"PK\x03\x04" + common + encoded
        directory.append(b"PK\x01\x02" + struct.pack("<H", 20) + common + struct.pack("<HHHII", 0, 0, 0, 0, offset) + encoded)
        parts += [local, data]
        offset += len(local) + len(data)
    central = b"".join(directory)
    if offset + len(central) >= 2**32 or len(entries) >= 2**16:
        raise ValueError("the capture is too large for a sigrok session without zip64 (4 GiB)")
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), offset, 0)
    return b"".join(parts) + central + end


def write_sr(capture: Capture, target: Target) -> None:
    """Writes ``capture`` to ``target`` (a path or a binary stream)."""
    with numpy.errstate(over="ignore"):  # beyond the float range: as a C conversion rounds
        samples = capture.values.astype("<f4")
    entries = [("version", b"2"), ("metadata", metadata_text(capture).encode("ascii"))]
    for number, start in enumerate(range(0, len(samples), SAMPLES_PER_ENTRY), 1):
        entries.append((f"analog-1-1-{number}", samples[start : start + SAMPLES_PER_ENTRY].tobytes()))
    # Built whole before the file is opened: a device or a pipe cannot be
    # sought in, and a failure leaves no trace.
    archive = _zip(entries, _dos_stamp(capture.recorded_utc))
    with open_output(target, binary=True) as out:
        out.write(archive)
