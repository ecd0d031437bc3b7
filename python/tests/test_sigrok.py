"""Capture.to_sr checked with Debian's sigrok-cli: it opens the session and
reports rate, channel and count; the floats it reads are ours; the layout is
the one sigrok-cli writes itself."""

from __future__ import annotations

import dataclasses
import datetime
import shutil
import subprocess
import zipfile
from pathlib import Path

import numpy
import pytest

import orv31t
from orv31t._sigrok import rate_text, sample_rate


def sigrok_cli(*arguments: str) -> str:
    tool = shutil.which("sigrok-cli")
    assert tool, "sigrok-cli is needed (Debian package sigrok-cli; scripts/ensure-deps installs it)"
    run = subprocess.run([tool, *arguments], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout


def analog_data(path: Path) -> bytes:
    """The channel's samples: sigrok splits them over analog-1-1-1, -2, ..."""
    with zipfile.ZipFile(path) as archive:
        parts = [name for name in archive.namelist() if name.startswith("analog-1-1-")]
        parts.sort(key=lambda name: int(name.rsplit("-", 1)[1]))
        return b"".join(archive.read(name) for name in parts)


@pytest.mark.parametrize("sample_period, rate", [(1e-6, 1000000), (4e-6, 250000), (None, None)])
def test_sigrok_cli_reads_the_session(tmp_path: Path, sample_period, rate) -> None:
    rng = numpy.random.default_rng(3)
    # Over a million samples: the channel takes two entries.
    values = numpy.concatenate([[1e39, 3.4028235e38, -1e-46, 0.1, -0.0], rng.normal(0.0, 3.0, (1 << 20) + 10)])
    recorded = datetime.datetime(2026, 12, 17, 2, 30, 41, tzinfo=datetime.timezone.utc)
    capture = orv31t.Capture(values, 500, 1001, 0, 0, 100, 99_504, 0, 0.5, 1, recorded, sample_period, unit="V")
    ours = tmp_path / "ours.sr"
    capture.to_sr(ours)

    shown = sigrok_cli("-i", str(ours), "--show").splitlines()
    assert (f"Samplerate: {rate}" in shown) if rate else not any(line.startswith("Samplerate") for line in shown)
    assert "- value: analog" in shown and f"Analog sample count: {len(values)}" in shown

    # sigrok-cli reads every sample and saves them again: the same floats,
    # each the double rounded to the nearest float.
    copy = tmp_path / "copy.sr"
    sigrok_cli("-i", str(ours), "-o", str(copy))
    with numpy.errstate(over="ignore"):
        floats = values.astype("<f4")
    assert floats[0] == numpy.inf and floats[1] == numpy.finfo(numpy.float32).max
    assert analog_data(copy) == floats.tobytes() == analog_data(ours)

    with zipfile.ZipFile(ours) as archive:
        entries = archive.infolist()
        assert [e.filename for e in entries] == ["version", "metadata", "analog-1-1-1", "analog-1-1-2"]
        assert [e.file_size for e in entries[2:]] == [4 << 20, 4 * (len(values) - (1 << 20))]
        for entry in entries:
            assert (entry.compress_type, entry.extract_version, entry.create_version, entry.create_system) == (0, 10, 20, 0)
            assert (entry.flag_bits, entry.external_attr, entry.extra, entry.date_time) == (0, 0, b"", (2026, 12, 17, 2, 30, 40))

    # The rest of the layout as in a session sigrok-cli makes from the same
    # capture's CSV (of its first samples: sigrok's CSV import is slow).
    small = dataclasses.replace(capture, values=values[:100], count=100, trigger_index=50)
    small.to_sr(ours)
    small.to_csv(tmp_path / "c.csv")
    options = "csv:column_formats=-,-," + ("-," if rate else "") + "a15:comment_leader=#"
    reference = tmp_path / "reference.sr"
    sigrok_cli("-I", options + (f":samplerate={rate}" if rate else ""), "-i", str(tmp_path / "c.csv"), "-o", str(reference))
    with zipfile.ZipFile(ours) as mine, zipfile.ZipFile(reference) as theirs:
        assert mine.read("version") == theirs.read("version")
        # Without a rate sigrok-cli writes "samplerate=0 Hz", which it then
        # warns that it cannot set; the line is left out instead.
        assert mine.read("metadata") == theirs.read("metadata").replace(b"samplerate=0 Hz\n", b"")


@pytest.mark.parametrize(
    "sample_period, text",
    [(1e-6, "1 MHz"), (4e-6, "250 kHz"), (3e-7, "3333333 Hz"), (1e-9, "1 GHz"), (1.0, "1 Hz"), (0.5, "2 Hz"),
     (1 / 44100, "44100 Hz"), (0.7, None), (2.0, None), (1e-19, None), (5e-324, None), (None, None)],
)  # fmt: skip
def test_the_rate_line(sample_period, text) -> None:
    rate = sample_rate(sample_period)
    assert (None if rate is None else rate_text(rate)) == text
