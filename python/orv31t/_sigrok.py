"""The capture as a sigrok session file (srzip, format version 2), which
sigrok-cli and PulseView open: a zip archive of ``version``, ``metadata`` (an
ini text naming the device's channels and its sample rate) and the samples of
the one analog channel as little-endian 32-bit floats in ``analog-1-1-1``."""

from __future__ import annotations

import datetime
import io
import zipfile
from typing import Optional

import numpy

from ._capture import Capture
from ._files import Target, open_output

__all__ = ["sample_rate", "write_sr"]

CHANNEL = "value"


def sample_rate(sample_period: Optional[float]) -> Optional[int]:
    """The session's sample rate: 1 / sample_period in whole hertz (sigrok
    keeps it as an integer), or None when the period is unknown or the rate
    rounds to 0 Hz."""
    if sample_period is None:
        return None
    rate = round(1.0 / sample_period)
    return rate if rate >= 1 else None


def metadata_text(capture: Capture) -> str:
    rate = sample_rate(capture.sample_period)
    lines = ["[global]", "sigrok version=0.5.2", "", "[device 1]"]
    if rate is not None:
        lines.append(f"samplerate={rate} Hz")
    lines += ["total analog=1", f"analog1={CHANNEL}", ""]
    return "\n".join(lines)


def write_sr(capture: Capture, target: Target) -> None:
    """Writes ``capture`` to ``target`` (a path or a binary stream)."""
    with numpy.errstate(over="ignore"):  # beyond the range of float: infinity, as a C cast gives
        samples = capture.values.astype("<f4").tobytes()
    metadata = metadata_text(capture).encode("ascii")
    # The members are dated when the recording was started: the same capture
    # gives the same file.
    stamp = capture.recorded_utc.astimezone(datetime.timezone.utc).timetuple()[:6]
    members = [
        ("version", b"2", zipfile.ZIP_STORED),
        ("metadata", metadata, zipfile.ZIP_DEFLATED),
        ("analog-1-1-1", samples, zipfile.ZIP_STORED),
    ]
    # Built in memory: a device or a pipe cannot be sought in, and the file
    # is opened only once everything is ready.
    archive_bytes = io.BytesIO()
    with zipfile.ZipFile(archive_bytes, "w") as archive:
        for name, data, compression in members:
            member = zipfile.ZipInfo(name, date_time=stamp)
            member.compress_type = compression
            member.external_attr = 0o644 << 16
            archive.writestr(member, data)
    with open_output(target, binary=True) as out:
        out.write(archive_bytes.getbuffer())
