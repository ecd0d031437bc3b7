"""Capture.to_sr checked with Debian's sigrok-cli: it opens the session and
reports rate, channel and count; the floats it reads are ours; the layout is
the one sigrok-cli writes itself."""

from __future__ import annotations

import re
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


@pytest.mark.parametrize("sample_period, rate", [(1e-6, 1000000), (1 / 44100, 44100), (None, None)])
def test_sigrok_cli_reads_the_session(tmp_path: Path, sample_period, rate) -> None:
    rng = numpy.random.default_rng(3)
    values = numpy.concatenate([[1e39, -1e-46, 0.1, -0.0], rng.normal(0.0, 3.0, 100_000)])
    capture = orv31t.Capture(values, 500, 1001, 0, 0, 100, 99_504, 0, 0.5, 1, sample_period=sample_period, unit="V")
    ours = tmp_path / "ours.sr"
    capture.to_sr(ours)

    shown = sigrok_cli("-i", str(ours), "--show")
    assert ("Samplerate: %d" % rate in shown.splitlines()) if rate else "Samplerate" not in shown
    assert "- value: analog" in shown.splitlines()
    assert f"Analog sample count: {len(values)}" in shown.splitlines()

    # sigrok-cli reads every sample and saves them again: the same floats.
    copy = tmp_path / "copy.sr"
    sigrok_cli("-i", str(ours), "-o", str(copy))
    with numpy.errstate(over="ignore"):  # 1e39 is beyond float: infinity
        floats = values.astype("<f4").tobytes()
    assert analog_data(copy) == floats == analog_data(ours)

    # The layout of a session sigrok-cli makes from the same capture's CSV.
    capture.to_csv(tmp_path / "c.csv")
    options = "csv:column_formats=-,-," + ("-," if rate else "") + "a15:comment_leader=#"
    reference = tmp_path / "reference.sr"
    sigrok_cli("-I", options + (f":samplerate={rate}" if rate else ""), "-i", str(tmp_path / "c.csv"), "-o", str(reference))
    with zipfile.ZipFile(ours) as mine, zipfile.ZipFile(reference) as theirs:
        assert mine.namelist() == [name for name in theirs.namelist() if not re.fullmatch(r"analog-1-1-[2-9]\d*", name)]
        assert mine.read("version") == theirs.read("version")
        # Without a rate sigrok-cli writes "samplerate=0 Hz", which it then
        # warns that it cannot set; the line is left out instead.
        assert mine.read("metadata") == theirs.read("metadata").replace(b"samplerate=0 Hz\n", b"")


def test_rates_as_sigrok_writes_them() -> None:
    # sigrok-cli -I csv:...:samplerate=R writes these texts.
    for rate, text in [(1, "1 Hz"), (999, "999 Hz"), (1000, "1 kHz"), (44100, "44.1 kHz"), (3333333, "3.333333 MHz"),
                       (123456789, "123.456789 MHz"), (2500000000, "2.5 GHz")]:  # fmt: skip
        assert rate_text(rate) == text
    assert [sample_rate(p) for p in (None, 3e-7, 2.0, 3.0, 5e-324)] == [None, 3333333, None, None, None]
