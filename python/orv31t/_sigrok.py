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
_PREFIXES = ("", "k", "M", "G", "T", "P", "E")


def sample_rate(sample_period: Optional[float]) -> Optional[int]:
    """The session's sample rate: 1 / sample_period rounded to whole hertz
    (sigrok keeps it as a 64-bit unsigned integer), or None when the period is
    unknown or the rate rounds to 0 Hz or does not fit."""
    if sample_period is None:
        return None
    frequency = 1.0 / sample_period
    if not frequency < 2.0**64:
        return None
    rate = round(frequency)
    return rate if 1 <= rate < 2**64 else None


def rate_text(rate: int) -> str:
    """A rate in hertz as sigrok writes it: ``1 Hz``, ``44.1 kHz``, ``3.333333 MHz``."""
    step = 0
    while step < len(_PREFIXES) - 1 and rate >= 1000 ** (step + 1):
        step += 1
    whole, fraction = divmod(rate, 1000**step)
    digits = f"{fraction:0{3 * step}d}".rstrip("0") if step else ""
    return f"{whole}{'.' + digits if digits else ''} {_PREFIXES[step]}Hz"


def metadata_text(capture: Capture) -> str:
    rate = sample_rate(capture.sample_period)
    # The lines and their order as sigrok-cli writes them itself.
    lines = ["[global]", "sigrok version=0.5.2", "", "[device 1]"]
    if rate is not None:
        lines.append(f"samplerate={rate_text(rate)}")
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
